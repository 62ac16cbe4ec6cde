// Building the channel tree from the news store and keeping its counts: loading with its
// flags and the counts cache, adding nodes with their rows, writing node properties back,
// captions, the totals of ancestors, the new-item indicators, and the lookups and paths
// other parts need. Every statement binds its values; texts go to the store in its own
// form (a "%" kept as "#1$;") and come back through RestorePercent.
//
// The same operations fill the main window's tree (with counts) and the import wizard's
// group picker (without counts, groups only, with a "(Root)" node, no special nodes).
#pragma once

#include "browse/channel_tree.h"
#include "platform/date_time.h"
#include "store/sql_param.h"
#include "store/starred_items.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TDataModule;
class TGlobal;
class TliteDB;

// The settings the tree operations read. The window takes them from TGlobal; the
// command-line tool, which has no window and so no counts cache of its own, fills them itself.
struct TTreeSettings {
    std::string HomeFolder; // with its trailing '/'
    // Start time of this run of the program, as the settings file recorded it.
    TDateTime EnterTime = 0;
    // When false the counts cache is never used and every channel is counted.
    bool UseCountsCache = true;
    // 0 system favorites only, 1 the program's own, 2 both.
    int Favorites = 0;
    bool ApplyAllChannel = true;
    int TTL = 120;
};
TTreeSettings TreeSettingsOf(const TGlobal& global);

// The counts cache: home folder + "Data/lib/TreeCount.lib".
std::string TreeCountsFileName(const std::string& homeFolder);
// True when the cache exists and was written after `enterTime` (never without a home). The
// cache is written only by a normal exit and removed as soon as a load has used it, so one
// that exists was written after the store's last change by the reader.
bool TreeCountsCacheValid(const std::string& homeFolder, TDateTime enterTime);
// Removes the cache, so the next load counts afresh. Whatever changes news counts without
// the window (the command-line update) calls it.
void InvalidateTreeCounts(const std::string& homeFolder);

// Adds the favorites root and its folders at the top level; installed by the favorites
// part of the program. Without one, loading adds no favorites.
using TFavoritesTreeLoader = std::function<void(TChannelTree& tree, TDataModule& dm)>;
void SetFavoritesTreeLoader(TFavoritesTreeLoader loader);

// What LoadChannelTree builds; every flag is off unless named.
struct TTreeLoadOptions {
    // Channels and watches show "Title(unread/total)" and folders the unread news below
    // them; the counts cache replaces the two count statements per channel when it is newer
    // than EnterTime, and is removed once used.
    bool withCounts = false;
    // Folders only, no channels (the import wizard's group picker).
    bool groupsOnly = false;
    // A "(Root)" node first.
    bool addRoot = false;
    // Leaves out the Labels and Watches folders, the Starred list and the favorites.
    bool excludeSpecial = false;
    // Leaves out the sync accounts with their folders: a list of channels imported into an
    // account would be neither on its service nor ever updated.
    bool excludeAccounts = false;
};

// Empties the tree and builds it from the store: below every parent its folders and channels
// by line number (folders first on equal numbers), folders recursively. Selects the first
// node.
void LoadChannelTree(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                     const TTreeLoadOptions& options);
void LoadChannelTree(TChannelTree& tree, TDataModule& dm, const TGlobal& global,
                     const TTreeLoadOptions& options);

// Builds the branch below `top` (a folder or an account node) again from the store, with
// counts, after something other than the window changed its rows (a sync of the account):
// its children are removed and loaded anew; `top` itself and the rest of the tree stay, and
// the counts of `top`'s ancestors follow the change.
void ReloadBranch(TChannelTree& tree, TDataModule& dm, TTreeNode* top);

// Adds the top-level folder row `groupId` that another connection wrote (a new account) to
// the tree with its branch, last before the favorites; nullptr when the store has no such
// top-level row.
TTreeNode* AddStoredTopNode(TChannelTree& tree, TDataModule& dm, std::int64_t groupId);

// Counts the channels and watches below `top` again from the store (their read marks changed
// elsewhere) and moves the change of unread news into the folders above them.
void RecountBranch(TChannelTree& tree, TDataModule& dm, TTreeNode* top);

// A node AddTreeNode makes, with its row.
struct TNewTreeNode {
    TNodeKind kind = TNodeKind::Group;
    // The node becomes the last child of `parent`; nullptr: top level.
    TTreeNode* parent = nullptr;
    std::string_view title = {};
    std::string_view link = {};
    std::string_view description = {}; // channels and watches only
    // Column line_no; -1 appends after the parent's children.
    int lineNo = -1;
    // The row's key; -1 takes a new key.
    std::int64_t key = -1;
    // Channels and watches: the last update, 0 for never.
    TDateTime updateTime = 0;
    // Writes the row at once; otherwise it is queued.
    bool direct = false;
};

// Writes the row of a new node and adds the node to the tree (`direct` off: the row goes to
// the data module's statement sink). Returns nullptr, adding nothing, when the row cannot be
// written; never throws.
TTreeNode* AddTreeNode(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                       const TNewTreeNode& node);

// The line number a node added as the last child of `parent` (nullptr: top level) takes: one
// above every sibling's, so that loading shows it where the tree shows it. The favorites
// root, which always comes last, does not count.
int NextLineNo(const TChannelTree& tree, const TTreeNode* parent);
// Where a node of `kind` goes when it is added last below `parent`: after the children, but
// at the top level before the favorites, which always come last.
int AppendIndex(const TChannelTree& tree, const TTreeNode* parent, TNodeKind kind);

// Queues the statement that writes the node's editable fields to its row.
void SaveNodeProperties(TDataModule& dm, const TTreeNode* node);

// Adds `count` new items to the NewCount of every ancestor under the new-item lock; a
// collapsed ancestor shows the new-items image while its NewCount is above 0. Any thread.
void AddNewToAncestors(TTreeNode* node, int count);

// Frees every node and its record.
void ClearChannelTree(TChannelTree& tree);

// Number of nodes below `node` at any depth.
int CountSubNodes(const TTreeNode* node);

// Number of news carrying the label's mark: key 2 green, 3 blue, any other red. 0 when
// the statement fails.
int LabelCount(TliteDB& db, std::int64_t key);

// Writes the counts cache: one "Total;ReadCount;Kind;ID" line per node in flat order,
// replacing the file. Loading takes a channel's counts from the line of its kind and key, so
// a changed order or a node added elsewhere never takes another node's counts. Throws
// tw::Error when it cannot be written.
void SaveTreeCounts(const TChannelTree& tree, const std::string& homeFolder);

// Counts every node again from the store after news went in bulk (a cleanup): every Total and
// ReadCount is set to 0, then channels, watches, labels and Starred lists are counted by the
// loading rules and added to their ancestors (Starred lists to none), so the captions read as
// after a fresh start. `step` (may be
// empty) is called once per node for each of the two passes.
void RecountChannelTree(TChannelTree& tree, TDataModule& dm, const std::function<void()>& step = {});
// Counts the label and Starred nodes again from the store (rules labelled or starred items),
// moving the labels' ancestors by the difference.
void RecountMarkNodes(TChannelTree& tree, TDataModule& dm);

// The account node the node belongs to (the node itself when it is one), nullptr for a local
// node. An account's channels get their items from its sync, never from an update.
const TTreeNode* AccountNodeOf(const TTreeNode* node);
// The items a Starred node below `parent` lists: an account's when `parent` is an account
// node, the local ones otherwise (a Starred node at the top).
TStarredScope StarredNodeScope(const TTreeNode* parent);
// The Starred node of an account's items (the one inside the account's node), or of the local
// items (accountId 0: the one at the top); nullptr when there is none.
TTreeNode* FindStarredNode(const TChannelTree& tree, std::int64_t accountId);

// The first node in flat order with that ID whose IsChannel equals `isChannel`.
TTreeNode* FindNodeByID(const TChannelTree& tree, std::int64_t id, bool isChannel);

// The titles of the node's ancestors and the node, outermost first, each followed by '/'.
// A title becomes one folder name: '/' in it turns into '_', and a title that is empty,
// "." or ".." becomes "_", so a feed's title never leads out of its folder.
std::string NodePath(const TTreeNode* node);
// Home folder + "DownLoad/" + NodePath: where the node's offline pages go.
std::string NodeDownloadFolder(const std::string& homeFolder, const TTreeNode* node);

} // namespace tw
