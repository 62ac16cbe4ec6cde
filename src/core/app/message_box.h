// The program's message boxes. The engine asks through these functions; what shows them is
// a handler installed by the front end (the Qt window shows dialogs, the command-line tool
// prints to standard error). Without a handler, messages go to standard error and
// questions take their default answer.
#pragma once

#include <string>
#include <string_view>

namespace tw {

// Button identifiers, as the results of MessageDialog.
enum MsgButton : int { mbOk = 1, mbCancel = 2, mbYes = 6, mbNo = 7 };

// Buttons offered.
enum class MsgButtons { Ok, YesNo, YesNoCancel };

// Kind 3 is a question (question icon, confirmation caption); any other kind is information.
inline constexpr int kMsgQuestion = 3;

struct MessageRequest {
    std::string text;
    std::string caption;        // the information or the confirmation caption
    bool question = false;      // question icon instead of information icon
    MsgButtons buttons = MsgButtons::Ok;
    int defaultButton = mbOk;   // the button chosen by Enter
};

class MessageBoxHandler {
public:
    virtual ~MessageBoxHandler() = default;
    // Shows the box modally and returns the pressed button.
    virtual int Show(const MessageRequest& request) = 0;
};

// Installs the handler (nullptr restores the standard-error one). Not owned.
void SetMessageBoxHandler(MessageBoxHandler* handler);

// Captions of the boxes; empty until the interface language sets them.
void SetMessageCaptions(std::string information, std::string confirmation);
const std::string& InformationCaption();
const std::string& ConfirmationCaption();

// `defaultIndex` 2 or 3 makes the second or third button the default of a question.
int MessageDialog(std::string_view text, int kind, MsgButtons buttons, int defaultIndex = 0);
void ShowInfo(std::string_view text);
// ShowInfo, then throws tw::SilentAbort.
[[noreturn]] void ShowInfoAndAbort(std::string_view text);
bool AskYesNo(std::string_view text, int defaultIndex = 0);
int AskYesNoCancel(std::string_view text, int defaultIndex = 0);

// printf-style formatting into a std::string ("%s" takes const char*).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowInfoFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tw
