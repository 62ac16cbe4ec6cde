// Shows MessageRequest as a QMessageBox. Called on a worker thread, the box is shown on the
// UI thread and the worker waits for the answer.
#include "qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace tw {

namespace {

// Builds a modal box from the request, runs it and turns Qt's answer into the program's mb codes.
// It must run on the UI thread, and Show calls it directly only there. An empty caption falls back
// to the program's own name.
int ShowOnUiThread(QWidget* parent, const MessageRequest& request) {
    QMessageBox box(parent);
    box.setWindowTitle(QString::fromStdString(
        request.caption.empty() ? std::string("Tidewire Reader") : request.caption));
    box.setText(QString::fromStdString(request.text));
    box.setIcon(request.question ? QMessageBox::Question : QMessageBox::Information);
    // Ok stays the default only for an Ok box; the Yes/No kinds switch it to Yes below.
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    switch (request.buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        defaultButton = QMessageBox::Yes;
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        defaultButton = QMessageBox::Yes;
        break;
    }
    // The caller's choice wins over Yes. For example, a YesNoCancel request with default mbCancel
    // ends with Cancel as the default. mbCancel is honoured only when the box has a Cancel button.
    if (request.defaultButton == mbNo)
        defaultButton = QMessageBox::No;
    else if (request.defaultButton == mbCancel && request.buttons == MsgButtons::YesNoCancel)
        defaultButton = QMessageBox::Cancel;
    box.setDefaultButton(defaultButton);
    // exec runs a nested event loop until the box closes.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return mbYes;
    case QMessageBox::No:
        return mbNo;
    case QMessageBox::Cancel:
        return mbCancel;
    // An Ok box has no Ok case above, so its OK button lands here too and gives mbOk.
    default:
        // Escape on a Yes/No box closes it: that is a No.
        return request.buttons == MsgButtons::Ok      ? mbOk
               : request.buttons == MsgButtons::YesNo ? mbNo
                                                      : mbCancel;
    }
}

} // namespace

// Off the UI thread, the box is shown through a blocking queued call on the application's thread.
// The worker waits there until the user answers.
int QtMessageBoxHandler::Show(const MessageRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ShowOnUiThread(parent_, request);
    // mbCancel is what the caller gets if the blocking call does not set result.
    int result = mbCancel;
    // If the parent window is destroyed before the queued call runs, data() is null and the box
    // opens without a parent.
    QPointer<QWidget> parent(parent_);
    QMetaObject::invokeMethod(
        app, [&] { result = ShowOnUiThread(parent.data(), request); },
        Qt::BlockingQueuedConnection);
    return result;
}

} // namespace tw
