// TAccountForm: the small dialog of a sync account. For a new account it asks the kind, the
// service's address, the user name, the password (masked) and an optional title; for an
// account's properties it shows the kind, address, user and last sync, and takes a new title
// or a new password. Its Test button and its OK run work over the network, which the dialog
// does not do itself: the account commands run it in the background and report back here
// (SetBusy, ShowResult), so the dialog never waits.
#pragma once

#include "sync/accounts.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class TAccountForm : public QDialog {
    Q_OBJECT
public:
    enum class TMode { Add, Properties };
    // `account` is shown in Properties mode; ignored for Add.
    TAccountForm(QWidget* owner, TMode mode, const TAccount& account = {});

    TMode Mode() const { return mode_; }
    // What the fields hold: kind, address, user, password and title as typed (trimmed, but
    // the password as it is).
    TNewAccount Request() const;

    // Test and OK pressed with the fields complete; the commands start the work.
    std::function<void()> onTest;
    std::function<void()> onOk;

    // While work runs the fields and buttons are held and the result line says `text`.
    void SetBusy(bool busy, const QString& text = {});
    // The result line: a check that passed, or why something failed.
    void ShowResult(const QString& text, bool failure);
    QString ResultText() const;

    QComboBox* KindCombo() const { return kindCombo_; }
    QLineEdit* UrlEdit() const { return urlEdit_; }
    QLabel* AddressHint() const { return addressHint_; }
    QLineEdit* UserEdit() const { return userEdit_; }
    QLineEdit* PasswordEdit() const { return passwordEdit_; }
    QLineEdit* TitleEdit() const { return titleEdit_; }
    QPushButton* TestButton() const { return testButton_; }
    QPushButton* OkButton() const;

private:
    // Empty when the fields are complete; else what is missing, for the result line.
    QString MissingField() const;
    void TestClicked();
    void OkClicked();
    // The address's example and the line under it follow the chosen kind.
    void ShowKindHints();

    TMode mode_;
    QComboBox* kindCombo_ = nullptr;
    QLineEdit* urlEdit_ = nullptr;
    QLabel* addressHint_ = nullptr;
    QLineEdit* userEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* titleEdit_ = nullptr;
    QLabel* resultLabel_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// The last sync for people: the local date and time, or "never".
QString LastSyncText(TDateTime lastSync);

} // namespace tw
