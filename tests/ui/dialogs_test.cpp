// The input box, the shared progress window and the message boxes as Qt dialogs.
#include "input_box.h"
#include "progress_form.h"
#include "qt_message_box.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tw;

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void inputBoxTrimsAndHidesRoot() {
        TInputBoxForm box(nullptr, "  old name ", "Please input new name:", "Rename...");
        QCOMPARE(box.windowTitle(), QString("Rename..."));
        QCOMPARE(box.edit()->selectedText(), QString("  old name "));
        QCOMPARE(box.InputBoxText(), QString("old name"));
        QVERIFY(!box.rootCheck()->isVisibleTo(&box));
        QVERIFY(!box.RootChecked());
        box.ShowRootCheck(true);
        box.rootCheck()->setChecked(true);
        QVERIFY(box.RootChecked());
        QCOMPARE(box.okButton()->text(), QString("&OK"));
        QCOMPARE(box.cancelButton()->text(), QString("&Cancel"));
    }

    void inputBoxEnterAcceptsEscapeCancels() {
        for (auto [key, expected] : {std::pair{Qt::Key_Return, int(QDialog::Accepted)},
                                     std::pair{Qt::Key_Escape, int(QDialog::Rejected)}}) {
            TInputBoxForm box(nullptr, "x", "p", "c");
            QTimer::singleShot(0, &box, [&box, key = key] { QTest::keyClick(box.edit(), key); });
            QCOMPARE(box.exec(), expected);
        }
    }

    void progressStepsUntilCancelled() {
        ProgressOpen(nullptr, 30, kProgressAnimateDeleteFile, true, "Deleting...");
        TProgressForm* window = ProgressWindow();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Deleting..."));
        QVERIFY(window->bar()->isVisible());
        ProgressStep(10);
        ProgressStep(0);
        QCOMPARE(window->bar()->value(), 11);
        ProgressSetText("half");
        QCOMPARE(window->label()->text(), QString("half"));
        window->cancelButton()->click();
        QVERIFY(ProgressCancelled());
        QVERIFY(!window->cancelButton()->isEnabled());
        window->hide();
        ProgressStep(5);
        ProgressSetPosition(25);
        QCOMPARE(window->bar()->value(), 11);
        QVERIFY(!window->isVisible());
        ProgressClose();
        QVERIFY(!ProgressWindow());
        // A new window starts uncancelled.
        ProgressOpen(nullptr, 5, 0, true, "again");
        QVERIFY(!ProgressCancelled());
        ProgressClose();
    }

    void progressWithoutMaximumOrCancel() {
        ProgressOpen(nullptr, 0, kProgressAnimateCopyFiles, false, "Counting...");
        TProgressForm* window = ProgressWindow();
        QVERIFY(!window->bar()->isVisibleTo(window));
        QVERIFY(!window->cancelButton()->isVisibleTo(window));
        QVERIFY(window->animation()->isVisibleTo(window));
        QCOMPARE(window->windowTitle(), QString("Counting..."));
        // Closing the window counts as Cancel.
        window->close();
        QVERIFY(ProgressCancelled());
        ProgressClose();
    }

    void messageBoxesAnswerWithTheChosenButton() {
        QtMessageBoxHandler handler;
        SetMessageBoxHandler(&handler);
        SetMessageCaptions("Information", "Confirm");
        auto press = [](QMessageBox::StandardButton button) {
            QTimer::singleShot(0, [button] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                        QCOMPARE(box->windowTitle(), box->icon() == QMessageBox::Question
                                                         ? QString("Confirm")
                                                         : QString("Information"));
                        box->button(button)->click();
                    }
                }
            });
        };
        press(QMessageBox::No);
        QVERIFY(!AskYesNo("Delete?"));
        press(QMessageBox::Yes);
        QVERIFY(AskYesNo("Delete?"));
        press(QMessageBox::Cancel);
        QCOMPARE(AskYesNoCancel("Save?"), int(mbCancel));
        press(QMessageBox::Ok);
        ShowInfo("Done");
        SetMessageBoxHandler(nullptr);
    }
};

int main(int argc, char** argv) {
    test::PrepareTestEnvironment();
    QApplication app(argc, argv);
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
