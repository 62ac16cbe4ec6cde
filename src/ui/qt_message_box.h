// The program's message boxes as Qt dialogs: information with an OK button, questions with
// Yes/No or Yes/No/Cancel and the default button the caller chose. Installed by the reader
// window for the life of the program.
#pragma once

#include "app/message_box.h"

class QWidget;

namespace tw {

class QtMessageBoxHandler : public MessageBoxHandler {
public:
    // Boxes are centred on `parent` when one is given (the main window).
    explicit QtMessageBoxHandler(QWidget* parent = nullptr) : parent_(parent) {}
    void SetParent(QWidget* parent) { parent_ = parent; }
    int Show(const MessageRequest& request) override;

private:
    QWidget* parent_;
};

} // namespace tw
