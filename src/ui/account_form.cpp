// The dialog of a sync account: its fields, their checks and the result line.
#include "account_form.h"

#include "qt_text.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

// A LastSync of zero or below counts as never synced. Any other value is turned into local Unix
// seconds and shown in the user's locale in its short date and time format.
QString LastSyncText(TDateTime lastSync) {
    if (lastSync <= 0)
        return Lang("Accounts", "T3010", "never");
    const QDateTime at = QDateTime::fromSecsSinceEpoch(ToUnixTimeLocal(lastSync));
    return QLocale().toString(at, QLocale::ShortFormat);
}

// In Add mode every field is open. In the other mode the kind, address and user come from
// `account` and are locked, the password box starts empty, and an extra row shows the last sync.
// Test and OK go through TestClicked and OkClicked, which check the fields before calling the
// hooks.
TAccountForm::TAccountForm(QWidget* owner, TMode mode, const TAccount& account)
    : QDialog(owner), mode_(mode) {
    setObjectName(mode == TMode::Add ? "TNewAccountForm" : "TAccountPropertiesForm");
    setWindowTitle(mode == TMode::Add ? Lang("Accounts", "1000", "New Account")
                                      : Lang("Accounts", "1001", "Account Properties"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    kindCombo_ = new QComboBox(this);
    kindCombo_->setObjectName("accountKindCombo");
    for (const std::string& kind : AccountKinds())
        kindCombo_->addItem(Q(AccountKindWords(kind)), Q(kind));
    urlEdit_ = new QLineEdit(this);
    urlEdit_->setObjectName("accountUrlEdit");
    urlEdit_->setMinimumWidth(340);
    addressHint_ = new QLabel(this);
    addressHint_->setObjectName("accountAddressHint");
    addressHint_->setWordWrap(true);
    userEdit_ = new QLineEdit(this);
    userEdit_->setObjectName("accountUserEdit");
    passwordEdit_ = new QLineEdit(this);
    passwordEdit_->setObjectName("accountPasswordEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    titleEdit_ = new QLineEdit(this);
    titleEdit_->setObjectName("accountTitleEdit");
    form->addRow(Lang("Accounts", "1002", "Kind:"), kindCombo_);
    form->addRow(Lang("Accounts", "1003", "Address:"), urlEdit_);
    form->addRow(QString(), addressHint_);
    form->addRow(Lang("Accounts", "1004", "User:"), userEdit_);
    form->addRow(Lang("Accounts", "1005", "Password:"), passwordEdit_);
    form->addRow(Lang("Accounts", "1006", "Title:"), titleEdit_);

    if (mode == TMode::Add) {
        titleEdit_->setPlaceholderText(Lang("Accounts", "1007", "optional"));
    } else {
        // The kind, address and user name are what the account's items and ids belong to;
        // another service or user is another account.
        const int kindIndex = kindCombo_->findData(Q(account.Kind));
        // A stored kind missing from AccountKinds is appended as one more item, so the account
        // still shows its kind. With three listed kinds, it becomes index 3, which is count() - 1.
        if (kindIndex < 0)
            kindCombo_->addItem(Q(AccountKindWords(account.Kind)), Q(account.Kind));
        kindCombo_->setCurrentIndex(kindIndex < 0 ? kindCombo_->count() - 1 : kindIndex);
        // Outside Add mode SetBusy keeps the combo disabled too, so the kind stays fixed after a
        // test.
        kindCombo_->setEnabled(false);
        urlEdit_->setText(Q(account.Url));
        urlEdit_->setReadOnly(true);
        userEdit_->setText(Q(account.User));
        userEdit_->setReadOnly(true);
        passwordEdit_->setPlaceholderText(
            Lang("Accounts", "1008", "unchanged; type a new one to change it"));
        titleEdit_->setText(Q(account.Title));
        auto* lastSync = new QLabel(LastSyncText(account.LastSync), this);
        lastSync->setObjectName("accountLastSyncLabel");
        form->addRow(Lang("Accounts", "1009", "Last sync:"), lastSync);
    }

    resultLabel_ = new QLabel(this);
    resultLabel_->setObjectName("accountResultLabel");
    resultLabel_->setWordWrap(true);
    // Mouse selection lets the user copy an error message out of the dialog.
    resultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(resultLabel_);

    auto* row = new QHBoxLayout;
    testButton_ = new QPushButton(Lang("Accounts", "1010", "&Test"), this);
    testButton_->setObjectName("accountTestButton");
    row->addWidget(testButton_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName("okButton");
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    buttons_->button(QDialogButtonBox::Ok)->setText(Lang("System", "2000", "&OK"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(Lang("System", "2001", "&Cancel"));
    row->addWidget(buttons_, 1);
    layout->addLayout(row);
    connect(testButton_, &QPushButton::clicked, this, &TAccountForm::TestClicked);
    connect(buttons_, &QDialogButtonBox::accepted, this, &TAccountForm::OkClicked);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    (mode == TMode::Add ? urlEdit_ : passwordEdit_)->setFocus();
    // The signal is connected only after the items are added, so filling the combo fires no hint
    // change. The direct call then sets the hints for the first kind shown.
    connect(kindCombo_, &QComboBox::currentIndexChanged, this, &TAccountForm::ShowKindHints);
    ShowKindHints();
}

void TAccountForm::ShowKindHints() {
    // Any kind other than the two named ones gets the Google Reader style address hint.
    const std::string kind = S(kindCombo_->currentData().toString());
    // Addresses are not translated: they are what the user types.
    if (kind == kTtrssKind) {
        urlEdit_->setPlaceholderText("https://example.org/tt-rss/");
        addressHint_->setText(Lang("Accounts", "1012",
                                   "The address of the installation, as you open it in a "
                                   "browser. Its API access must be switched on in your "
                                   "preferences there."));
    } else if (kind == kNextcloudKind) {
        urlEdit_->setPlaceholderText("https://cloud.example.org/");
        addressHint_->setText(Lang("Accounts", "1013",
                                   "The address of your Nextcloud, with the News app "
                                   "installed. An app password works as the password."));
    } else {
        urlEdit_->setPlaceholderText("https://example.org/api/greader.php");
        addressHint_->setText(Lang("Accounts", "1011",
                                   "FreshRSS: the address ending in /api/greader.php; "
                                   "Miniflux, TheOldReader, BazQux: the site's address."));
    }
}

QPushButton* TAccountForm::OkButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

TNewAccount TAccountForm::Request() const {
    // Address, user and title are trimmed, but the password is taken as typed, so its spaces are
    // kept. The kind comes from the item data, not the shown words.
    TNewAccount request;
    request.kind = S(kindCombo_->currentData().toString());
    request.url = S(urlEdit_->text().trimmed());
    request.user = S(userEdit_->text().trimmed());
    request.password = S(passwordEdit_->text());
    request.title = S(titleEdit_->text().trimmed());
    return request;
}

// The checks run in order and the first gap wins. With both address and user empty, only the
// address message is returned. An empty result means nothing is missing.
QString TAccountForm::MissingField() const {
    if (urlEdit_->text().trimmed().isEmpty())
        return Lang("Accounts", "T1001", "Please give the service's address.");
    if (userEdit_->text().trimmed().isEmpty())
        return Lang("Accounts", "T1002", "Please give the user name.");
    // The properties keep the password when none is typed.
    if (mode_ == TMode::Add && passwordEdit_->text().isEmpty())
        return Lang("Accounts", "T1003", "Please give the password.");
    return {};
}

void TAccountForm::TestClicked() {
    const QString missing = MissingField();
    // A gap is shown in red and the test is not started. Without an onTest handler, a complete
    // form does nothing here.
    if (!missing.isEmpty()) {
        ShowResult(missing, true);
        return;
    }
    if (onTest)
        onTest();
}

void TAccountForm::OkClicked() {
    // Properties skip the check, since their address and user come from the stored account and an
    // empty password means unchanged.
    if (mode_ == TMode::Add) {
        const QString missing = MissingField();
        if (!missing.isEmpty()) {
            ShowResult(missing, true);
            return;
        }
    }
    // With onOk set, that handler decides whether and when the dialog closes. Without it the
    // dialog accepts at once.
    if (onOk)
        onOk();
    else
        accept();
}

// While busy every field and both buttons are disabled. On return the kind combo comes back only
// in Add mode.
void TAccountForm::SetBusy(bool busy, const QString& text) {
    // Only what the mode lets the user change comes back when the work ends.
    const bool add = mode_ == TMode::Add;
    kindCombo_->setEnabled(!busy && add);
    urlEdit_->setEnabled(!busy);
    userEdit_->setEnabled(!busy);
    passwordEdit_->setEnabled(!busy);
    titleEdit_->setEnabled(!busy);
    testButton_->setEnabled(!busy);
    OkButton()->setEnabled(!busy);
    // Busy text is shown in the default color. Ending the work leaves the label as it is, for
    // ShowResult to replace.
    if (busy) {
        resultLabel_->setStyleSheet({});
        resultLabel_->setText(text);
    }
}

void TAccountForm::ShowResult(const QString& text, bool failure) {
    // Failures are shown in red, successes in green.
    resultLabel_->setStyleSheet(failure ? "color: #b00020;" : "color: #1b7d2f;");
    resultLabel_->setText(text);
}

QString TAccountForm::ResultText() const {
    // Returns whatever was set last: a missing-field message, the busy text or a result.
    return resultLabel_->text();
}

} // namespace tw
