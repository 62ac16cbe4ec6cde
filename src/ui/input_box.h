// The one-line input box with which the user names new groups and renames groups and
// favorites folders. Created for one use, shown modally by the caller.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class TInputBoxForm : public QDialog {
    Q_OBJECT
public:
    TInputBoxForm(QWidget* owner, const QString& text, const QString& prompt,
                  const QString& caption);

    // The input, trimmed.
    QString InputBoxText() const;
    // The "Root" box is hidden unless the caller shows it (new groups).
    void ShowRootCheck(bool show);
    bool RootChecked() const;

    QLineEdit* edit() const { return inputEdit_; }
    QCheckBox* rootCheck() const { return rootCheck_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    QLabel* promptLabel_;
    QLineEdit* inputEdit_;
    QCheckBox* rootCheck_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    bool rootShown_ = false;
};

} // namespace tw
