/*
 * Routes every message box and question of the program through one replaceable handler.
 * MessageDialog builds a MessageRequest from the text, the kind and the button set, then picks the
 * caption and the default button. It hands the request to the handler installed by
 * SetMessageBoxHandler. Until one is installed, or after nullptr is passed, a handler that prints
 * to standard error answers with the default button. The two captions are shared state, set by
 * SetMessageCaptions and read on each call. ShowInfo, AskYesNo and AskYesNoCancel are fixed forms
 * of MessageDialog, and the printf-style helpers format through FormatV first.
 */
#include "app/message_box.h"

#include "platform/errors.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <vector>

namespace tw {

namespace {

class StderrHandler : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override {
        std::cerr << (request.caption.empty() ? std::string() : request.caption + ": ")
                  << request.text << std::endl;
        // Answering with the default keeps a run without a window going: AskYesNo gets true here
        // only when Yes is the default.
        return request.defaultButton;
    }
};

StderrHandler stderrHandler;
// Never null: SetMessageBoxHandler replaces nullptr with the standard-error handler, so
// MessageDialog calls through it unchecked.
MessageBoxHandler* currentHandler = &stderrHandler;
std::string informationCaption;
std::string confirmationCaption;

std::string FormatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // A first pass with no buffer measures the length. It works on a copy because vsnprintf
    // consumes the list, and args is still needed for the second pass.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(size));
}

} // namespace

void SetMessageBoxHandler(MessageBoxHandler* handler) {
    currentHandler = handler ? handler : &stderrHandler;
}

void SetMessageCaptions(std::string information, std::string confirmation) {
    informationCaption = std::move(information);
    confirmationCaption = std::move(confirmation);
}

const std::string& InformationCaption() { return informationCaption; }
const std::string& ConfirmationCaption() { return confirmationCaption; }

int MessageDialog(std::string_view text, int kind, MsgButtons buttons, int defaultIndex) {
    MessageRequest request;
    request.text = std::string(text);
    request.buttons = buttons;
    request.question = kind == kMsgQuestion;
    // The captions are read on each call, so new captions apply to the next box.
    request.caption = request.question ? confirmationCaption : informationCaption;
    std::vector<int> order;
    switch (buttons) {
    case MsgButtons::Ok: order = {mbOk}; break;
    case MsgButtons::YesNo: order = {mbYes, mbNo}; break;
    case MsgButtons::YesNoCancel: order = {mbYes, mbNo, mbCancel}; break;
    }
    // Example: YesNoCancel with defaultIndex 3 on a question gives mbCancel. With YesNo, index 3
    // fails the size check and Yes stays the default. Information boxes ignore the index.
    request.defaultButton = order.front();
    if (request.question && (defaultIndex == 2 || defaultIndex == 3) &&
        static_cast<size_t>(defaultIndex) <= order.size())
        request.defaultButton = order[static_cast<size_t>(defaultIndex) - 1];
    return currentHandler->Show(request);
}

void ShowInfo(std::string_view text) { MessageDialog(text, 2, MsgButtons::Ok); }

void ShowInfoAndAbort(std::string_view text) {
    ShowInfo(text);
    throw SilentAbort();
}

bool AskYesNo(std::string_view text, int defaultIndex) {
    return MessageDialog(text, kMsgQuestion, MsgButtons::YesNo, defaultIndex) == mbYes;
}

int AskYesNoCancel(std::string_view text, int defaultIndex) {
    return MessageDialog(text, kMsgQuestion, MsgButtons::YesNoCancel, defaultIndex);
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return text;
}

void ShowInfoFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    ShowInfo(text);
}

} // namespace tw
