// The favorites rows of NewsBin and the favorites branch of the channel tree.
#include "sharing/favorites_store.h"

#include "app/text_helpers.h"
#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "platform/debug_log.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <exception>
#include <unordered_set>

namespace tw {

namespace {

// The kind stored in NewsBin rows that are single favorites. Queries tell entries (kind equal to
// it) from roots and folders (kind different from it).
constexpr int kFavoriteKind = StoredNumber(TNodeKind::Favorite);

// Each title and link written to NewsBin, or compared with a stored title, goes through this one
// form, so that a lookup such as CountFavoritesNamed matches what AddFavoriteEntry stored. Rows
// read back go through RestorePercent in RowOf.
std::string Stored(std::string_view text) {
    return QuoteSQL(text, false);
}

// True only for the favorites root and its folders. A null node or a node without data gives
// false, so Delete, Rename and Import do nothing for any other node.
bool IsFavoritesNode(const TTreeNode* node) {
    const TNodeInfo* info = node ? node->Data() : nullptr;
    return info && (info->NodeKind == TNodeKind::FavoriteRoot ||
                    info->NodeKind == TNodeKind::FavoriteFolder);
}

// The column positions follow the select list shared by FavoriteFolderRows and FavoriteEntryRows:
// bin_id, parent_id, kind, title, link, downtime, ifread. Only "Y" in ifread counts as read.
TFavoriteRow RowOf(const TRowData& row) {
    TFavoriteRow out;
    out.id = row.AsInteger(0);
    out.parentId = row.AsInteger(1);
    out.kind = NodeKindFromStored(row.AsInteger(2));
    out.title = RestorePercent(row.Text(3));
    out.link = RestorePercent(row.Text(4));
    out.time = row.AsFloat(5);
    out.read = row.Text(6) == "Y";
    return out;
}

// Builds tree nodes for the root or folder rows under parentKey, depth first. Each node's Total is
// the count of its own entries, added to every ancestor's total as the node is placed.
void LoadBelow(TChannelTree& tree, TDataModule& dm, TTreeNode* parent, std::int64_t parentKey,
               std::unordered_set<std::int64_t>& seen) {
    for (const TFavoriteRow& row : FavoriteFolderRows(dm.DB(), parentKey)) {
        // Only a root at the top and only folders below it belong to the branch.
        const bool fits =
            parent ? row.kind == TNodeKind::FavoriteFolder : row.kind == TNodeKind::FavoriteRoot;
        // A row id already in `seen` is skipped, so parent_id values that loop back end the
        // recursion instead of repeating a branch.
        if (!fits || !seen.insert(row.id).second)
            continue;
        auto info = std::make_unique<TNodeInfo>();
        info->ID = row.id;
        info->IsChannel = false;
        info->NodeKind = row.kind;
        info->Title = row.title;
        info->Link = row.link;
        info->Total = CountFavoriteEntries(dm.DB(), row.id);
        // Read here because `info` is moved into the tree on the next line.
        const int total = info->Total;
        TTreeNode* node = tree.AddChild(parent, std::move(info), {}, NodeKindImage(row.kind));
        tree.RefreshCaption(node);
        tree.AddToAncestorTotals(node, total, true);
        LoadBelow(tree, dm, node, row.id, seen);
    }
}

// Children first, last child first, then the node itself.
void ForSubtreeBottomUp(TTreeNode* node, const std::function<void(TTreeNode*)>& visit) {
    // Children come before their parent, so the parent still exists while a hook visits each
    // child. The last key collected is the node itself.
    for (int i = node->Count() - 1; i >= 0; --i)
        ForSubtreeBottomUp(node->Item(i), visit);
    visit(node);
}

// Compares titles after FoldCase, so "News" matches an existing "news". Children without data are
// never matched, and the first match wins.
TTreeNode* SameNamedChild(TTreeNode* node, std::string_view name) {
    const std::string folded = FoldCase(name);
    for (int i = 0; i < node->Count(); ++i) {
        TTreeNode* child = node->Item(i);
        if (child->Data() && FoldCase(child->Data()->Title) == folded)
            return child;
    }
    return nullptr;
}

// Imports one level; returns false when the import was cancelled below it.
bool ImportInto(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings, TTreeNode* node,
                const TFavoritesSourceFolder& source,
                const std::function<TOverrideAnswer(const std::string&)>& ask,
                TFavoritesImportResult& result) {
    bool go = true;
    for (const TFavoritesSourceFolder& folder : source.folders) {
        if (TTreeNode* same = SameNamedChild(node, folder.name)) {
            // With no `ask` callback an existing folder of that name is kept and the source folder
            // is skipped. Any answer other than Cancel or Skip replaces the existing folder.
            const TOverrideAnswer answer = ask ? ask(folder.name) : TOverrideAnswer::Skip;
            if (answer == TOverrideAnswer::Cancel) {
                go = false;
                break;
            }
            if (answer == TOverrideAnswer::Skip) {
                ++result.skippedFolders;
                continue;
            }
            // Removes the existing folder with everything below it, in the tree and in the store,
            // before the new one is made.
            DeleteFavoritesNode(tree, dm, same);
        }
        TTreeNode* made = AddTreeNode(dm, settings, tree,
                                      {.kind = TNodeKind::FavoriteFolder,
                                       .parent = node,
                                       .title = folder.name,
                                       .lineNo = -1});
        // No node could be made, so this source folder and its contents are left out without being
        // counted.
        if (!made)
            continue;
        tree.RefreshCaption(made);
        PlaceFavoritesFolder(tree, made);
        ++result.folders;
        // A Cancel at any depth comes back through every level. It stops the remaining sibling
        // folders and, through `go`, the entries of each level on the way up.
        if (!ImportInto(tree, dm, settings, made, folder, ask, result)) {
            go = false;
            break;
        }
    }
    int count = 0;
    if (go) {
        const TDateTime now = Now();
        for (const TFavoritesSourceEntry& entry : source.entries) {
            // An empty address is stored as an entry without a link. Any other address that is not
            // a favorite address counts as refused.
            if (!TrimBlanks(entry.url).empty() && !IsFavoriteAddress(entry.url)) {
                ++result.refusedEntries;
                continue;
            }
            try {
                // Entries without a time all get the same `now`, taken once per level.
                AddFavoriteEntry(dm, node->Data()->ID, entry.name, TrimBlanks(entry.url),
                                 entry.time > 0 ? entry.time : now, false);
                ++count;
            } catch (const std::exception&) {
                LogDroppedError("favorites", "an imported entry was not stored");
            }
        }
    }
    // Runs on every level, cancelled or not, after that level's entries were queued.
    dm.Statements().StartSqlWorker();
    // Totals follow what was stored, also when a Cancel ended the import below.
    AddToFavoriteTotals(tree, node, count);
    result.entries += count;
    return go;
}

// Lists store folders before entries, so each folder appears ahead of the entries beside it. Rows
// of any other kind under a folder are skipped, and `seen` stops a looping parent chain.
void ReadStoreFolder(TliteDB& db, std::int64_t key, TFavoritesSourceFolder& folder,
                     std::unordered_set<std::int64_t>& seen) {
    for (const TFavoriteRow& row : FavoriteFolderRows(db, key)) {
        if (row.kind != TNodeKind::FavoriteFolder || !seen.insert(row.id).second)
            continue;
        TFavoritesSourceFolder& sub = folder.folders.emplace_back();
        sub.name = row.title;
        ReadStoreFolder(db, row.id, sub, seen);
    }
    for (const TFavoriteRow& row : FavoriteEntryRows(db, key))
        folder.entries.push_back({row.title, row.link, row.time});
}

} // namespace

// Counts only entries directly in the folder, not those in sub-folders. A failing query is logged
// and gives 0.
int CountFavoriteEntries(TliteDB& db, std::int64_t folderKey) {
    try {
        return static_cast<int>(
            db.SQLValueInt("select Count(*) from Newsbin where parent_id=? and kind=?",
                           {folderKey, kFavoriteKind}, 0));
    } catch (const std::exception&) {
        LogDroppedError("favorites", "counting a folder's entries failed, it reads as 0");
        return 0;
    }
}

// Returns every row under the parent that is not an entry, sorted by kind and then title. Callers
// choose the root or folder kind themselves.
std::vector<TFavoriteRow> FavoriteFolderRows(TliteDB& db, std::int64_t parentKey) {
    std::vector<TFavoriteRow> rows;
    const auto result = db.SQLQuery(
        "select bin_id,parent_id,kind,title,link,downtime,ifread from Newsbin where parent_id=? "
        "and kind<>? Order by kind,title",
        {parentKey, kFavoriteKind});
    for (const TRowData& row : *result)
        rows.push_back(RowOf(row));
    return rows;
}

std::vector<TFavoriteRow> FavoriteEntryRows(TliteDB& db, std::int64_t folderKey) {
    std::vector<TFavoriteRow> rows;
    const auto result = db.SQLQuery(
        "select bin_id,parent_id,kind,title,link,downtime,ifread from Newsbin where parent_id=? "
        "and kind=? Order by title,bin_id",
        {folderKey, kFavoriteKind});
    for (const TRowData& row : *result)
        rows.push_back(RowOf(row));
    return rows;
}

// `seen` starts with the ids of the favorites ancestors of `parent`. A row that points back to one
// of them is then never loaded again below itself. Nodes added before a failure stay in the tree.
void LoadFavoritesTree(TChannelTree& tree, TDataModule& dm, TTreeNode* parent, std::int64_t parentKey) {
    std::unordered_set<std::int64_t> seen;
    for (TTreeNode* up = parent; up; up = up->Parent())
        if (IsFavoritesNode(up))
            seen.insert(up->Data()->ID);
    try {
        LoadBelow(tree, dm, parent, parentKey, seen);
    } catch (const std::exception&) {
        LogDroppedError("favorites", "loading the favorites branch failed part-way");
    }
}

// Loads from the top: a null parent and key 0, where LoadBelow accepts only root rows.
void InstallFavoritesTreeLoader() {
    SetFavoritesTreeLoader(
        [](TChannelTree& tree, TDataModule& dm) { LoadFavoritesTree(tree, dm, nullptr, 0); });
}

TTreeNode* FindFavoritesRoot(const TChannelTree& tree) {
    for (int i = 0; i < tree.Count(); ++i) {
        TTreeNode* node = tree.TopItem(i);
        if (node->Data() && node->Data()->NodeKind == TNodeKind::FavoriteRoot)
            return node;
    }
    return nullptr;
}

// Returns null when favorites are turned off (settings.Favorites is 0). A stored branch is loaded
// before a new root is made, so an existing root is not duplicated.
TTreeNode* EnsureFavoritesRoot(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                               std::string_view rootTitle) {
    if (settings.Favorites == 0)
        return nullptr;
    TTreeNode* root = FindFavoritesRoot(tree);
    if (!root) {
        LoadFavoritesTree(tree, dm, nullptr, 0);
        root = FindFavoritesRoot(tree);
    }
    if (!root) {
        root = AddTreeNode(dm, settings, tree,
                           {.kind = TNodeKind::FavoriteRoot,
                            .title = rootTitle,
                            .lineNo = 1000,
                            .key = kFavoriteRootKey,
                            .direct = true});
    }
    // Channels added at the top level after the branch was loaded go before it.
    if (root && root->Index() != tree.Count() - 1)
        tree.Move(root, nullptr, tree.Count() - 1);
    return root;
}

void EnsureSpecialNodes(TNewsList& list, TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings,
                        std::string_view rootTitle) {
    // An empty tree gets none of the special nodes.
    if (tree.Empty())
        return;
    list.Commands().CreateDefaultLabels(settings);
    list.Commands().CreateStarredNode(settings);
    EnsureFavoritesRoot(tree, dm, settings, rootTitle);
}

// Removes only the tree nodes and leaves the stored rows alone. The hook sees every node bottom-up
// before the whole branch is deleted.
void RemoveFavoritesTree(TChannelTree& tree, const std::function<void(TTreeNode*)>& beforeRemove) {
    TTreeNode* root = FindFavoritesRoot(tree);
    if (!root)
        return;
    if (beforeRemove)
        ForSubtreeBottomUp(root, beforeRemove);
    tree.Delete(root);
}

bool DeleteFavoritesNode(TChannelTree& tree, TDataModule& dm, TTreeNode* node,
                         const TFavoritesDeleteHooks& hooks) {
    // A node outside the favorites branch is left as it is, and true is returned.
    if (!IsFavoritesNode(node))
        return true;
    TTreeNode* parent = node->Parent();
    // Read before deletion, so the parent and its ancestors can be lowered by the branch's total
    // afterwards.
    const int total = node->Data()->Total;
    std::vector<std::int64_t> keys;
    ForSubtreeBottomUp(node, [&](TTreeNode* each) {
        if (hooks.beforeRemove)
            hooks.beforeRemove(each);
        keys.push_back(each->Data() ? each->Data()->ID : 0);
    });
    TStatementSink& sink = dm.Statements();
    // The sink's worker stays paused for the whole transaction and is resumed whatever the
    // outcome.
    sink.PauseSqlWorker();
    bool ok = true;
    TliteDB& db = dm.DB();
    try {
        db.StartTransaction();
        try {
            for (std::int64_t key : keys) {
                // For each key, the rows directly under it go first and then its own row. Because
                // keys run bottom-up, each folder is deleted only after its sub-folders.
                db.SQLExec("Delete from NewsBin where parent_id=?", {key});
                db.SQLExec("Delete from NewsBin where bin_id=?", {key});
                if (hooks.step)
                    hooks.step();
            }
        } catch (const std::exception&) {
            ok = false;
            LogDroppedError("favorites", "deleting a folder stopped at a failing statement");
        }
        // What was deleted stays deleted.
        db.Commit();
    } catch (const std::exception&) {
        ok = false;
        LogDroppedError("favorites", "the deletion's transaction failed");
        // A rollback is tried only while a transaction is still open, for example when the start
        // or the commit itself threw.
        if (db.InTransaction()) {
            try {
                db.Rollback();
            } catch (const std::exception&) {
                LogDroppedError("favorites", "rolling back the deletion failed");
            }
        }
    }
    sink.ResumeSqlWorker();
    // The tree node goes even when the store deletion failed. The return value reports that
    // failure.
    tree.Delete(node);
    if (parent) {
        tree.AddCounts(parent, -total, 0);
        tree.AddToAncestorTotals(parent, -total, true);
    }
    return ok;
}

// Counts only entries directly in the folder whose stored title matches exactly. Folders of the
// same name are not counted.
int CountFavoritesNamed(TliteDB& db, std::int64_t folderKey, std::string_view title) {
    return static_cast<int>(
        db.SQLValueInt("select Count(*) from NewsBin where parent_Id=? and title=? and kind=?",
                       {folderKey, Stored(title), kFavoriteKind}, 0));
}

TAddedFavorite AddFavoriteEntry(TDataModule& dm, std::int64_t folderKey, std::string_view title,
                                std::string_view link, TDateTime time, bool replaceSameName) {
    const std::string_view address = TrimBlanks(link);
    // An empty address is accepted, and the entry is stored without a link.
    if (!address.empty() && !IsFavoriteAddress(address))
        throw FavoritesError("Only web and ftp addresses can be kept in favorites: " +
                             RefusedLinkText(address));
    TAddedFavorite added;
    TStatementSink& sink = dm.Statements();
    if (replaceSameName) {
        // The count is read at once, before the queued delete has run, and is reported as the
        // number replaced.
        added.replaced = CountFavoritesNamed(dm.DB(), folderKey, title);
        // Only entries: a folder of the same name keeps its rows and what is below it.
        sink.QueueSQL("delete from NewsBin where parent_Id=? and title=? and kind=?",
                      {folderKey, Stored(title), kFavoriteKind}, false);
    }
    // The id is taken now, so the caller has it even though the insert is only queued. The
    // description repeats the title.
    added.id = dm.NextGroupId();
    sink.QueueSQL("Insert into NewsBin(bin_id,parent_id,title,link,description,kind,line_no,"
                  "downtime,ifread) values(?,?,?,?,?,?,0,?,'N')",
                  {added.id, folderKey, Stored(title), Stored(address), Stored(title),
                   kFavoriteKind, SQLTime(time)},
                  true);
    return added;
}

bool RenameFavoritesNode(TChannelTree& tree, TDataModule& dm, TTreeNode* node, std::string_view title) {
    // Returns false and changes nothing for a node outside the branch, an empty title or an
    // unchanged title. The tree changes at once, while the store update is queued.
    if (!IsFavoritesNode(node) || title.empty() || node->Data()->Title == title)
        return false;
    node->Data()->Title = std::string(title);
    tree.RefreshCaption(node);
    PlaceFavoritesFolder(tree, node);
    dm.Statements().QueueSQL("Update NewsBin set title=? where bin_id=?",
                             {Stored(title), node->Data()->ID}, true);
    return true;
}

void PlaceFavoritesFolder(TChannelTree& tree, TTreeNode* folder) {
    if (!folder || !folder->Data() || folder->Data()->NodeKind != TNodeKind::FavoriteFolder ||
        !folder->Parent())
        return;
    TTreeNode* parent = folder->Parent();
    // `place` counts the other siblings whose title sorts at or before this one (case-sensitive).
    // With siblings "Art", "News" and "Zoo", the folder "Music" gets 1 and lands after "Art". A
    // folder with an equal name goes after it.
    int place = 0;
    for (int i = 0; i < parent->Count(); ++i) {
        const TTreeNode* sibling = parent->Item(i);
        if (sibling != folder && sibling->Data() &&
            sibling->Data()->Title.compare(folder->Data()->Title) <= 0)
            ++place;
    }
    if (place != folder->Index())
        tree.Move(folder, parent, place);
}

void AddToFavoriteTotals(TChannelTree& tree, TTreeNode* folder, int change) {
    // A null folder or a zero change does nothing.
    if (!folder || change == 0)
        return;
    tree.AddCounts(folder, change, 0);
    tree.AddToAncestorTotals(folder, change, true);
}

TFavoritesImportResult
ImportFavorites(TChannelTree& tree, TDataModule& dm, const TTreeSettings& settings, TTreeNode* node,
                const TFavoritesSourceFolder& source,
                const std::function<TOverrideAnswer(const std::string& folderName)>& ask) {
    TFavoritesImportResult result;
    // A node outside the favorites branch gets an empty result.
    if (!IsFavoritesNode(node))
        return result;
    result.cancelled = !ImportInto(tree, dm, settings, node, source, ask, result);
    return result;
}

TFavoritesSourceFolder ReadFavoritesStore(TliteDB& db) {
    TFavoritesSourceFolder root;
    std::unordered_set<std::int64_t> seen;
    // Only the first root row is read, in kind and title order. Its title names the returned
    // folder, and its contents become that folder's contents directly.
    for (const TFavoriteRow& row : FavoriteFolderRows(db, 0)) {
        if (row.kind != TNodeKind::FavoriteRoot)
            continue;
        seen.insert(row.id);
        root.name = row.title;
        ReadStoreFolder(db, row.id, root, seen);
        break;
    }
    return root;
}

} // namespace tw
