// The failing channels of a tree at a glance: which channels' last update failed (their
// errornum and reason are kept on the node by the update host), and which folders hold one,
// so that a view can show just those and an update can retry just those. Not for recording
// failures (tree_update_host.h) nor for their wording (the window's feed_failure_text.h).
#pragma once

#include "browse/channel_tree.h"

#include <string>
#include <vector>

namespace tw {

// A feed channel whose last update failed, or a sync account whose last sync failed (its
// update is a sync).
bool IsFailingChannel(const TTreeNode& node);
// The node is a failing channel or has one below it.
bool HoldsFailingChannel(const TTreeNode& node);
// Why the node's last update failed, without the address the failure text starts with (the
// row already names the channel): "the server answered 404". Empty when it is not known.
std::string FailureReasonOf(const TTreeNode& node);
// A failing feed channel whose server asked for a login (its last failure was a 401): its
// properties need a user name and password.
bool NeedsPassword(const TTreeNode& node);
// The failing channels of `tree`, in tree order.
std::vector<TTreeNode*> FailingChannels(const TChannelTree& tree);

} // namespace tw
