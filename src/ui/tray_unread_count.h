// Keeps the tray icon's unread count: the unread items of every channel, counted again a
// moment after the tree's captions change (counts move in bursts while updates store items).
#pragma once

#include "browse/channel_tree.h"

#include <QObject>

class QTimer;

namespace tw {

class TTrayIcon;

class TTrayUnreadCount : public QObject, public TTreeObserver {
    Q_OBJECT
public:
    TTrayUnreadCount(QObject& owner, TChannelTree& tree, TTrayIcon& tray);
    ~TTrayUnreadCount() override;

    // Counts at once (the tree was loaded).
    void Recount();
    // The unread items of every channel of the tree.
    static int UnreadOfChannels(const TChannelTree& tree);

    void CaptionChanged(TTreeNode*) override { Schedule(); }
    void NodeAdded(TTreeNode*) override { Schedule(); }
    void NodeRemoved(TTreeNode*, int) override { Schedule(); }
    void TreeCleared() override { Schedule(); }

private:
    void Schedule();

    TChannelTree& tree_;
    TTrayIcon& tray_;
    QTimer* timer_ = nullptr;
};

} // namespace tw
