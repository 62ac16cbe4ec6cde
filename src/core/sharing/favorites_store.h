// The reader's own favorites ("RSS favorites"): a tree of folders with saved links in the
// store's NewsBin table, shown as the last top-level branch of the channel tree. This unit
// owns the table's statements: reading rows and counts, loading the branch into the tree,
// making sure the root exists, adding entries, deleting a folder with everything below it,
// copying a shortcut folder or a bookmark file into a folder, and reading the whole store
// back out for an export. Every value is bound; texts go in in the store's form (a "%" kept
// as "#1$;") and come back through RestorePercent.
//
// Rows: the root (kind 6, key 1, parent 0), folders (kind 7) and entries (kind 8) below the
// root or a folder. Keys of folders and entries come from the sequence channel folders use.
// Only the root and folders are tree nodes; a node's Total is the number of entries in its
// whole subtree. Not for the dialogs and menus (src/ui) nor for the desktop's shortcut files
// (favorites_files.h).
#pragma once

#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "platform/date_time.h"
#include "sharing/favorites_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TDataModule;
class TliteDB;
class TNewsList;

// One NewsBin row.
struct TFavoriteRow {
    std::int64_t id = 0;
    std::int64_t parentId = 0;
    TNodeKind kind = TNodeKind::Favorite;
    std::string title; // percent restored
    std::string link;  // percent restored
    // Entries: when the entry was stored; 0 for the root and folders.
    TDateTime time = 0;
    bool read = false;
};

// Number of entries stored directly in the folder; 0 when the statement fails.
int CountFavoriteEntries(TliteDB& db, std::int64_t folderKey);
// The root and folders directly below `parentKey`: by kind, then by title.
std::vector<TFavoriteRow> FavoriteFolderRows(TliteDB& db, std::int64_t parentKey);
// The entries directly in the folder, by title.
std::vector<TFavoriteRow> FavoriteEntryRows(TliteDB& db, std::int64_t folderKey);

// Adds the stored root or folders below `parentKey` as children of `parent` (nullptr: top
// level), each with its Total and caption, recursively. A store whose folders form a loop
// shows each folder once.
void LoadFavoritesTree(TChannelTree& tree, TDataModule& dm, TTreeNode* parent, std::int64_t parentKey);
// Has the channel tree loader add the favorites branch whenever the setting shows it.
void InstallFavoritesTreeLoader();

// The first top-level node of kind 6; nullptr when none.
TTreeNode* FindFavoritesRoot(const TChannelTree& tree);
// With the setting 0 nothing (nullptr). Otherwise the root node: the one in the tree, else
// the one the store holds (loaded with its folders), else a new root written at once with
// the title `rootTitle`. The root is moved to the end of the top level when nodes were
// added after it.
TTreeNode* EnsureFavoritesRoot(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                               std::string_view rootTitle);
// After the channel tree is built at start and after the import wizard: when the tree holds
// a node, the default labels and the Starred node (`list`), then the favorites root.
void EnsureSpecialNodes(TNewsList& list, TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                        std::string_view rootTitle);

// Takes the favorites branch out of the tree, store untouched. `beforeRemove` is called for
// each node, children before their parent (the window empties the news list showing it).
void RemoveFavoritesTree(TChannelTree& tree,
                         const std::function<void(TTreeNode*)>& beforeRemove = {});

struct TFavoritesDeleteHooks {
    // Called for each node before it goes, children before their parent.
    std::function<void(TTreeNode*)> beforeRemove;
    // Called once per deleted node (a progress step).
    std::function<void()> step;
};
// Deletes a folder or the root (nothing for other kinds) with every folder and entry below
// it: the SQL worker is paused, the rows go in one transaction on the shared connection
// (committed also when a statement failed; what was deleted stays deleted), the nodes leave
// the tree and the parent's totals drop by the node's Total. Returns false when a statement
// failed. Asks nothing: the caller asks first.
bool DeleteFavoritesNode(TChannelTree& tree, TDataModule& dm, TTreeNode* node,
                         const TFavoritesDeleteHooks& hooks = {});

// Number of entries in the folder whose title is `title` exactly.
int CountFavoritesNamed(TliteDB& db, std::int64_t folderKey, std::string_view title);

struct TAddedFavorite {
    std::int64_t id = 0;
    // Entries of the same name that the new one replaced.
    int replaced = 0;
};
// Stores an entry in the folder through the data module's statement sink. With
// `replaceSameName` the entries of that folder with the same title go first (folders of that
// name stay). Throws FavoritesError for an address favorites may not hold (see
// IsFavoriteAddress); an empty address is kept as it is.
TAddedFavorite AddFavoriteEntry(TDataModule& dm, std::int64_t folderKey, std::string_view title,
                                std::string_view link, TDateTime time, bool replaceSameName);

// Sets the title of a folder or the root and queues the row's new title. False (nothing
// changed) for other nodes or a title that is empty or the same.
bool RenameFavoritesNode(TChannelTree& tree, TDataModule& dm, TTreeNode* node, std::string_view title);

// Moves a folder to its place among its siblings as loading orders them (by title), so that
// a new or renamed folder stands where it will stand after the next start.
void PlaceFavoritesFolder(TChannelTree& tree, TTreeNode* folder);

// The folder node's Total and those of its ancestors change by `change` (entries added or
// removed directly in it).
void AddToFavoriteTotals(TChannelTree& tree, TTreeNode* folder, int change);

// The answer to "a folder of that name exists already".
enum class TOverrideAnswer { Replace, Skip, Cancel };

struct TFavoritesImportResult {
    int entries = 0;
    int folders = 0;
    // Folders passed over because the answer was Skip.
    int skippedFolders = 0;
    // Entries left out because their address may not be kept in favorites.
    int refusedEntries = 0;
    // The import ended at a Cancel answer; what was imported before stays.
    bool cancelled = false;
};
// Copies `source` into the folder or root `node`: each folder of the source becomes a folder
// below `node`, each entry an entry. When `node` holds a folder of the same name (letter case
// ignored), `ask` decides: Replace deletes that folder first, Skip passes over the source
// folder, Cancel ends the import. Entries are never checked for duplicates. Entries with an
// address favorites may not hold are left out and counted. Totals of the nodes are kept up
// to date, also when cancelled.
TFavoritesImportResult
ImportFavorites(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings, TTreeNode* node,
                const TFavoritesSourceFolder& source,
                const std::function<TOverrideAnswer(const std::string& folderName)>& ask);

// The whole store's favorites as a tree (the root's title as its name), for an export.
// Empty when the store holds no root.
TFavoritesSourceFolder ReadFavoritesStore(TliteDB& db);

} // namespace tw
