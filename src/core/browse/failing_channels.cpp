// Failing channels of the tree (see failing_channels.h).
#include "browse/failing_channels.h"

#include "browse/node_info.h"

namespace tw {

bool IsFailingChannel(const TTreeNode& node) {
    const TNodeInfo* info = node.Data();
    return info && (info->NodeKind == TNodeKind::Channel || info->NodeKind == TNodeKind::Account) &&
           info->ErrorCount > 0;
}

bool HoldsFailingChannel(const TTreeNode& node) {
    if (IsFailingChannel(node))
        return true;
    for (int i = 0; i < node.Count(); ++i)
        if (HoldsFailingChannel(*node.Item(i)))
            return true;
    return false;
}

std::vector<TTreeNode*> FailingChannels(const TChannelTree& tree) {
    std::vector<TTreeNode*> failing;
    tree.ForEach([&failing](TTreeNode& node) {
        if (IsFailingChannel(node))
            failing.push_back(&node);
    });
    return failing;
}

} // namespace tw
