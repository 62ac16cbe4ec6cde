// The failing channels at a glance: a slim bar above the channel tree that appears while
// channels (or sync accounts) fail, says how many, shows just those in the tree with the
// reason on each row ("Show"), and updates just those ("Retry"); a channel whose server asks
// for a login gets a button that opens its properties ("Password needed"). It follows the tree: a
// channel that fails or recovers during an update changes the count and the filtered view
// at once, and the bar goes away when none fails any longer.
//
// Not for recording failures (browse/tree_update_host.h) or for their wording in tooltips
// and the status bar (feed_failure_text.h).
#pragma once

#include <QFrame>
#include <functional>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;

namespace tw {

class TChannelTreeModel;
class TChannelTreeView;
class TTreeNode;

class TFailingChannelsBar : public QFrame {
    Q_OBJECT
public:
    TFailingChannelsBar(QWidget* parent, TChannelTreeModel& model, TChannelTreeView& view);

    // Updates the nodes given (the failing channels and accounts); set by the window.
    std::function<void(const std::vector<TTreeNode*>&)> Retry;
    // Opens the properties of a channel that needs a password; set by the window.
    std::function<void(TTreeNode*)> EditLogin;

    int FailingCount() const { return failing_; }
    // The tree shows only the failing channels and the folders above them.
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool filtered);
    void RetryFailing();
    // Counts again and filters the tree again (called by itself shortly after the tree
    // changed; public so that tests need not wait).
    void Refresh();

    QLabel* CountLabel() const { return label_; }
    QToolButton* ShowButton() const { return showButton_; }
    QToolButton* RetryButton() const { return retryButton_; }
    // "Password needed": shown while a failing channel's server asks for a login; opens the
    // properties of the first such channel.
    QToolButton* LoginButton() const { return loginButton_; }

private:
    void ApplyFilter();
    void Translate();
    void ScheduleRefresh();

    TChannelTreeModel& model_;
    TChannelTreeView& view_;
    QLabel* icon_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* showButton_ = nullptr;
    QToolButton* retryButton_ = nullptr;
    QToolButton* loginButton_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    int failing_ = 0;
    bool filtered_ = false;
};

} // namespace tw
