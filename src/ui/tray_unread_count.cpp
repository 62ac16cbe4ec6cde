// The tray icon's unread count.
#include "tray_unread_count.h"

#include "browse/node_info.h"
#include "tray_icon.h"

#include <QTimer>

namespace tw {

namespace {
// Long enough to take a burst of count changes in one recount.
constexpr int kRecountDelayMs = 300;
} // namespace

TTrayUnreadCount::TTrayUnreadCount(QObject& owner, TChannelTree& tree, TTrayIcon& tray)
    : QObject(&owner), tree_(tree), tray_(tray) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(kRecountDelayMs);
    connect(timer_, &QTimer::timeout, this, &TTrayUnreadCount::Recount);
    tree_.AddObserver(this);
}

TTrayUnreadCount::~TTrayUnreadCount() {
    tree_.RemoveObserver(this);
}

int TTrayUnreadCount::UnreadOfChannels(const TChannelTree& tree) {
    int unread = 0;
    for (const TTreeNode* node : tree.Items())
        if (const TNodeInfo* info = node->Data(); info && info->IsChannel)
            unread += std::max(0, info->Unread());
    return unread;
}

void TTrayUnreadCount::Recount() {
    tray_.SetUnreadCount(UnreadOfChannels(tree_));
}

void TTrayUnreadCount::Schedule() {
    if (!timer_->isActive())
        timer_->start();
}

} // namespace tw
