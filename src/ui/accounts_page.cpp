// The options dialog's accounts page.
#include "accounts_page.h"

#include "account_commands.h"
#include "account_form.h"
#include "qt_text.h"
#include "store/data_module.h"
#include "sync/accounts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

// The constructor builds the list and its three buttons, then fills the list once at the end. Each
// button runs its account command first and calls Refill afterwards, so the list shows the store
// as the command left it.
TAccountsPage::TAccountsPage(QWidget* parent, TDataModule& dm, TAccountCommands& accounts)
    : QWidget(parent), dm_(dm), accounts_(accounts) {
    setObjectName("accountsPage");
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("accountList");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({Lang("Accounts", "2001", "Kind"), Lang("Accounts", "2002", "Title"),
                            Lang("Accounts", "2003", "Address"), Lang("Accounts", "2004", "User"),
                            Lang("Accounts", "2005", "Last sync")});
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    addButton_ = new QPushButton(Lang("Accounts", "2006", "&Add..."), this);
    addButton_->setObjectName("accountAddButton");
    removeButton_ = new QPushButton(Lang("Accounts", "2007", "&Remove"), this);
    removeButton_->setObjectName("accountRemoveButton");
    propertiesButton_ = new QPushButton(Lang("Accounts", "2008", "&Properties..."), this);
    propertiesButton_->setObjectName("accountPropertiesButton");
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addWidget(propertiesButton_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // Add does not depend on a chosen row. Refill afterwards rereads the store and keeps the
    // previously current row current by its id.
    connect(addButton_, &QPushButton::clicked, this, [this] {
        accounts_.NewAccount();
        Refill();
    });
    connect(removeButton_, &QPushButton::clicked, this, [this] {
        // CurrentAccount gives 0 when no row is current, so Remove and Properties do nothing then.
        // EnableButtons also keeps both buttons disabled in that case.
        if (const std::int64_t id = CurrentAccount()) {
            accounts_.Remove(id);
            Refill();
        }
    });
    connect(propertiesButton_, &QPushButton::clicked, this, [this] {
        if (const std::int64_t id = CurrentAccount()) {
            accounts_.Properties(id);
            Refill();
        }
    });
    // A double-click goes through the Properties button's click, so it takes the same path as the
    // button, including the id check.
    connect(list_, &QTreeWidget::itemDoubleClicked, propertiesButton_, &QPushButton::click);
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { EnableButtons(); });
    // A sync that ends while the page shows changes its last sync.
    connect(&accounts_, &TAccountCommands::syncEnded, this, [this] { Refill(); });
    Refill();
}

// The current id is read before clear() because clearing drops the current item. After refilling,
// the row with that id is made current again. If that account is gone, the first row is chosen
// instead. Example: ids 4, 7 and 9 with 7 current; Remove deletes 7, no row matches, so the row of
// id 4 becomes current. An empty list leaves no row current, and both buttons end up disabled.
void TAccountsPage::Refill() {
    const std::int64_t current = CurrentAccount();
    list_->clear();
    for (const TAccount& account : ListAccounts(dm_.DB())) {
        auto* row = new QTreeWidgetItem(list_, {Q(AccountKindWords(account.Kind)), Q(account.Title),
                                                Q(account.Url), Q(account.User),
                                                LastSyncText(account.LastSync)});
        // The account id is kept in column 0's UserRole, so CurrentAccount reads it back without
        // matching any shown text.
        row->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(account.ID));
        if (account.ID == current)
            list_->setCurrentItem(row);
    }
    if (!list_->currentItem() && list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
    list_->header()->resizeSections(QHeaderView::ResizeToContents);
    EnableButtons();
}

std::int64_t TAccountsPage::CurrentAccount() const {
    const QTreeWidgetItem* row = list_->currentItem();
    // No current row gives 0, which callers take as "no account chosen".
    return row ? row->data(0, Qt::UserRole).toLongLong() : 0;
}

void TAccountsPage::EnableButtons() {
    const bool chosen = CurrentAccount() != 0;
    removeButton_->setEnabled(chosen);
    propertiesButton_->setEnabled(chosen);
}

} // namespace tw
