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

std::string FailureReasonOf(const TTreeNode& node) {
    const TNodeInfo* info = node.Data();
    if (!info)
        return {};
    const std::string_view text = info->LastError;
    // Download failures read "<address>: <reason>", the address perhaps a redirect's; an
    // address holds no blank, so the first ": " after the scheme ends it.
    if (text.starts_with("http://") || text.starts_with("https://")) {
        const std::size_t end = text.find(": ", text.find("://") + 3);
        if (end != std::string_view::npos && end + 2 < text.size())
            return std::string(text.substr(end + 2));
    }
    return std::string(text);
}

bool NeedsPassword(const TTreeNode& node) {
    const TNodeInfo* info = node.Data();
    // The status words are the same in every language ("HTTP 401 Unauthorized"), so the
    // reason kept from an earlier run in another language is recognised too.
    return info && info->NodeKind == TNodeKind::Channel && info->ErrorCount > 0 &&
           info->LastError.find("HTTP 401") != std::string::npos;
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
