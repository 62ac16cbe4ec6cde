// TAccountsPage: the options dialog's list of sync accounts (kind, title, address, user,
// last sync) with Add, Remove and Properties, which run the same commands as File > New
// Account and the account node's menu.
#pragma once

#include <QWidget>
#include <cstdint>

class QPushButton;
class QTreeWidget;

namespace tw {

class TAccountCommands;
class TDataModule;

class TAccountsPage : public QWidget {
    Q_OBJECT
public:
    TAccountsPage(QWidget* parent, TDataModule& dm, TAccountCommands& accounts);

    // Lists the accounts as the store has them now.
    void Refill();
    QTreeWidget* List() const { return list_; }

private:
    // The account of the current row; 0 when none.
    std::int64_t CurrentAccount() const;
    void EnableButtons();

    TDataModule& dm_;
    TAccountCommands& accounts_;
    QTreeWidget* list_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QPushButton* propertiesButton_ = nullptr;
};

} // namespace tw
