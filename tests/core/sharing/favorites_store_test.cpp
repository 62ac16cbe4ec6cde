// The favorites store over a real store in a temporary home: the branch as the channel tree
// loads it (rows, counts, folder order, last place), the special nodes of a new store, the
// root's life, adding entries with the same name, deleting folders, and importing a shortcut
// folder and a bookmark file with each answer to the override question.
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "browse/node_info.h"
#include "sharing/favorites_store.h"
#include "sharing_test_support.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

using ::testing::ElementsAre;

// Fixture: each test gets its own home folder under the shared test folder. The counts cache is
// off, so the tree counts rows from the store at each load. The Favorites setting starts at 2,
// which turns the branch on; the tests later use 0 to switch it off and 1 to switch it back on.
class FavoritesStore : public testing::SharingFolderTest {
protected:
    void SetUp() override {
        SharingFolderTest::SetUp();
        settings_.HomeFolder = Folder() + "home/";
        settings_.UseCountsCache = false;
        settings_.Favorites = 2;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        InstallFavoritesTreeLoader();
    }
    // Undoes SetUp in reverse: the favorites loader is removed and the tree emptied before the
    // data module that backs them is destroyed.
    void TearDown() override {
        SetFavoritesTreeLoader(nullptr);
        tree_.Clear();
        dm_.reset();
        SharingFolderTest::TearDown();
    }

    TliteDB& DB() { return dm_->DB(); }
    void Row(std::int64_t id, std::int64_t parent, TNodeKind kind, const std::string& title,
             const std::string& link = "") {
        DB().SQLExec("Insert into NewsBin(bin_id,parent_id,title,link,description,kind,line_no,"
                     "downtime,ifread) values(?,?,?,?,?,?,0,45000,'N')",
                     {id, parent, title, link, title, StoredNumber(kind)});
    }
    // Adds count favorite entries under folder. Ids start at 5000 so they never collide with the
    // small hand-picked folder ids, and each entry is titled "e<id>" with a distinct link.
    void Entries(std::int64_t folder, int count) {
        for (int i = 0; i < count; ++i) {
            const std::int64_t id = nextEntry_++;
            Row(id, folder, TNodeKind::Favorite, "e" + std::to_string(id),
                "http://example.com/" + std::to_string(id));
        }
    }
    // Rebuilds tree_ from the store with counts. Tests call it again after changing settings_ to
    // see what a fresh start would show.
    void Load() { LoadChannelTree(tree_, *dm_, settings_, {.withCounts = true}); }
    // Collects the shown texts of a node's children in tree order; these texts carry the counts,
    // e.g. "outer(5)".
    std::vector<std::string> Captions(TTreeNode* parent) {
        std::vector<std::string> out;
        for (int i = 0; i < parent->Count(); ++i)
            out.push_back(parent->Item(i)->Text());
        return out;
    }
    // Counts NewsBin rows matching a raw SQL condition; the default "1=1" counts every row, and -1
    // comes back if the query fails.
    int Rows(const char* where = "1=1") {
        return static_cast<int>(
            DB().SQLValueInt(std::string("select count(*) from NewsBin where ") + where, {}, -1));
    }
    // Finds a child by its stored title rather than its caption, so the count suffix does not
    // matter; returns nullptr when none matches.
    TTreeNode* Child(TTreeNode* parent, const std::string& title) {
        for (int i = 0; i < parent->Count(); ++i)
            if (parent->Item(i)->Data()->Title == title)
                return parent->Item(i);
        return nullptr;
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    TChannelTree tree_;
    // Next id for Entries; it keeps rising across calls within one test.
    std::int64_t nextEntry_ = 5000;
};

TEST_F(FavoritesStore, TheBranchLoadsLastWithSubtreeCountsAndFoldersByTitle) {
    // A channel at the top level, so the test can check that the favorites branch loads after it.
    DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                 "values(7,0,'Feed','http://example.com/feed',14,1)");
    Row(1, 0, TNodeKind::FavoriteRoot, "Favorites");
    Row(200, 1, TNodeKind::FavoriteFolder, "outer");
    Row(201, 200, TNodeKind::FavoriteFolder, "inner");
    Row(202, 1, TNodeKind::FavoriteFolder, "Alpha");
    Row(203, 1, TNodeKind::FavoriteFolder, "beta");
    Entries(1, 1);
    Entries(200, 2);
    Entries(201, 3);
    // Stored: root (1 entry), outer (2), inner under outer (3), and two empty folders, for 6
    // entries in 11 rows.
    Load();

    // Two top items, the channel first and the favorites root last.
    ASSERT_EQ(tree_.Count(), 2);
    TTreeNode* root = tree_.TopItem(1);
    EXPECT_EQ(root->Data()->NodeKind, TNodeKind::FavoriteRoot);
    EXPECT_EQ(root->Text(), "Favorites");
    // The total covers the whole subtree: 1 direct + 2 in outer + 3 in inner = 6.
    EXPECT_EQ(root->Data()->Total, 6);
    // Folders are ordered by title, and a folder's count includes its sub-folders: outer shows 2 +
    // 3 = 5.
    EXPECT_THAT(Captions(root), ElementsAre("Alpha(0)", "beta(0)", "outer(5)"));
    EXPECT_THAT(Captions(Child(root, "outer")), ElementsAre("inner(3)"));
    EXPECT_EQ(CountFavoriteEntries(DB(), 201), 3);

    // Switched off, the branch is not loaded; the rows stay.
    settings_.Favorites = 0;
    Load();
    EXPECT_EQ(FindFavoritesRoot(tree_), nullptr);
    settings_.Favorites = 1;
    Load();
    ASSERT_NE(FindFavoritesRoot(tree_), nullptr);
    RemoveFavoritesTree(tree_);
    EXPECT_EQ(FindFavoritesRoot(tree_), nullptr);
    // Removing the branch from the tree leaves all 11 rows (5 folder rows and 6 entries) in the
    // store.
    EXPECT_EQ(Rows(), 11);
    // Recreating the root from the existing rows brings back the same total of 6.
    ASSERT_NE(EnsureFavoritesRoot(tree_, *dm_, settings_, "x"), nullptr);
    EXPECT_EQ(FindFavoritesRoot(tree_)->Data()->Total, 6);
}

TEST_F(FavoritesStore, SpecialNodesOfANewStoreAndTheRootsLife) {
    TNewsListModel model;
    TDirectStatementSink sink(DB());
    // A news list is needed because EnsureSpecialNodes takes one.
    TNewsList list(*dm_, tree_, model, sink);
    // An empty tree gets nothing.
    EnsureSpecialNodes(list, tree_, *dm_, settings_, "Favorites");
    // With no top-level node at all, EnsureSpecialNodes adds neither nodes nor rows.
    EXPECT_TRUE(tree_.Empty());
    EXPECT_EQ(Rows(), 0);

    AddTreeNode(
        *dm_, settings_, tree_,
        {.kind = TNodeKind::Channel, .title = "Feed", .link = "http://e.com/f", .direct = true});
    EnsureSpecialNodes(list, tree_, *dm_, settings_, "Favorites");
    // A second call must find the existing special nodes instead of adding copies; the counts
    // below check this.
    EnsureSpecialNodes(list, tree_, *dm_, settings_, "Favorites");
    // The Starred node (line 890) and the Labels folder (line 900) come after the channel
    // (line 1), the root last; each once.
    ASSERT_EQ(tree_.Count(), 4);
    EXPECT_EQ(tree_.TopItem(1)->Data()->NodeKind, TNodeKind::Starred);
    EXPECT_EQ(tree_.TopItem(1)->Text(), "Starred(0/0)");
    EXPECT_EQ(tree_.TopItem(2)->Data()->NodeKind, TNodeKind::LabelGroup);
    EXPECT_THAT(Captions(tree_.TopItem(2)), ElementsAre("Red(0)", "Green(0)", "Blue(0)"));
    EXPECT_EQ(tree_.TopItem(3)->Data()->NodeKind, TNodeKind::FavoriteRoot);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from ChannelGroup where kind=17", {}, -1), 1);
    EXPECT_EQ(Rows("bin_id=1 and kind=6 and parent_id=0 and title='Favorites'"), 1);

    // A channel added later at the top level goes before the root.
    AddTreeNode(
        *dm_, settings_, tree_,
        {.kind = TNodeKind::Channel, .title = "Late", .link = "http://e.com/l", .direct = true});
    // Called again after a new top-level channel, the root is moved back to the last place.
    EnsureFavoritesRoot(tree_, *dm_, settings_, "Favorites");
    EXPECT_EQ(tree_.TopItem(tree_.Count() - 1)->Data()->NodeKind, TNodeKind::FavoriteRoot);

    // Deleting the root removes every row; the next start makes a fresh, empty root.
    TTreeNode* root = FindFavoritesRoot(tree_);
    AddTreeNode(*dm_, settings_, tree_,
                {.kind = TNodeKind::FavoriteFolder, .parent = root, .title = "f"});
    // Adds to bin id 1, which is the root's row as checked above.
    AddFavoriteEntry(*dm_, 1, "e", "http://e.com/", 45000, false);
    // Deleting the root takes its folder row, its entry and the root row itself, so no NewsBin row
    // is left.
    EXPECT_TRUE(DeleteFavoritesNode(tree_, *dm_, root));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(FindFavoritesRoot(tree_), nullptr);
    Load();
    // After a fresh load of the empty store, the special nodes bring back a root with no children.
    EnsureSpecialNodes(list, tree_, *dm_, settings_, "Favorites");
    ASSERT_NE(FindFavoritesRoot(tree_), nullptr);
    EXPECT_EQ(FindFavoritesRoot(tree_)->Count(), 0);

    // With the setting 0 there is no root.
    settings_.Favorites = 0;
    Load();
    // With the setting at 0, EnsureFavoritesRoot refuses to make a root and returns nullptr.
    EXPECT_EQ(EnsureFavoritesRoot(tree_, *dm_, settings_, "Favorites"), nullptr);
}

TEST_F(FavoritesStore, EntriesWithTheSameNameAndHostileTexts) {
    Row(1, 0, TNodeKind::FavoriteRoot, "Favorites");
    // A folder whose title equals the entry name used below, holding one entry. It lets the test
    // check that replacing by name only touches entries.
    Row(300, 1, TNodeKind::FavoriteFolder, "It's 100%");
    Entries(300, 1);
    const std::string name = "It's 100%";
    const TAddedFavorite first = AddFavoriteEntry(*dm_, 1, name, "http://a.example/", 45000, false);
    // The title is stored in an encoded form; CountFavoritesNamed and FavoriteEntryRows below
    // still match and return the plain name.
    EXPECT_EQ(DB().SQLValue("select title from NewsBin where bin_id=?", {first.id}, ""),
              "It's 100#1$;");
    // Only the entry counts: the folder of the same name, also under the root, is not counted.
    EXPECT_EQ(CountFavoritesNamed(DB(), 1, name), 1);

    // Replacing drops the entry of that name, never the folder of that name and its entries.
    const TAddedFavorite second = AddFavoriteEntry(*dm_, 1, name, "http://b.example/", 45001, true);
    // With replace set, the old entry of that name is deleted (replaced reports 1) and a new row
    // with a new id takes its place.
    EXPECT_EQ(second.replaced, 1);
    EXPECT_NE(second.id, first.id);
    const std::vector<TFavoriteRow> rows = FavoriteEntryRows(DB(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, name);
    EXPECT_EQ(rows[0].link, "http://b.example/");
    // The folder of the same name survives with its single entry.
    EXPECT_EQ(Rows("bin_id=300"), 1);
    EXPECT_EQ(CountFavoriteEntries(DB(), 300), 1);

    // Script and file links, and a link with a line break, are refused with FavoritesError before
    // anything is stored.
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "http://a/\nb"})
        EXPECT_THROW(AddFavoriteEntry(*dm_, 1, "x", refused, 45000, false), FavoritesError);
    // The refused adds left the root with its one replacing entry.
    EXPECT_EQ(CountFavoriteEntries(DB(), 1), 1);
}

TEST_F(FavoritesStore, DeletingAFolderTakesEverythingBelowAndLowersTheTotals) {
    Row(1, 0, TNodeKind::FavoriteRoot, "Favorites");
    Row(200, 1, TNodeKind::FavoriteFolder, "outer");
    Row(201, 200, TNodeKind::FavoriteFolder, "inner");
    Entries(1, 1);
    Entries(200, 2);
    Entries(201, 3);
    Load();
    TTreeNode* root = FindFavoritesRoot(tree_);
    std::vector<std::string> removed;
    int steps = 0;
    // Deletes outer and with it inner. beforeRemove sees each folder node before it goes, and step
    // is called once per removed folder.
    EXPECT_TRUE(DeleteFavoritesNode(
        tree_, *dm_, Child(root, "outer"),
        {.beforeRemove = [&](TTreeNode* node) { removed.push_back(node->Data()->Title); },
         .step = [&] { ++steps; }}));
    // The child is reported before its parent.
    EXPECT_THAT(removed, ElementsAre("inner", "outer"));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(root->Count(), 0);
    // The root's total drops from 6 to the 1 entry stored directly in it.
    EXPECT_EQ(root->Data()->Total, 1);
    EXPECT_EQ(Rows(), 2); // the root and its own entry
}

TEST_F(FavoritesStore, TheNewsListListsMarksAndDeletesEntries) {
    Row(1, 0, TNodeKind::FavoriteRoot, "Favorites");
    Row(200, 1, TNodeKind::FavoriteFolder, "outer");
    // Two entries in outer and one directly in the root.
    Entries(200, 2);
    Entries(1, 1);
    Load();
    TTreeNode* root = FindFavoritesRoot(tree_);
    TTreeNode* outer = Child(root, "outer");
    TNewsListModel model;
    TDirectStatementSink sink(DB());
    TNewsList list(*dm_, tree_, model, sink);
    // A folder lists only the entries stored directly in it.
    list.ShowNodeNews(outer, true, false);
    ASSERT_EQ(model.Count(), 2);
    EXPECT_EQ(model.Item(0)->Data()->Source, kFavoritesSource);

    // HideNewsItem below works on the selected item, so the first item is selected here.
    model.Select(0);
    const std::int64_t first = model.Item(0)->Data()->NewsID;
    // Marking read writes 'Y' to the entry's ifread column.
    list.Commands().MarkItemRead(model.Item(0));
    EXPECT_EQ(DB().SQLValue("select ifread from NewsBin where bin_id=?", {first}, ""), "Y");

    // Deleting an entry removes its row and lowers the folder's and the root's counts.
    list.Commands().HideNewsItem();
    EXPECT_EQ(Rows(("bin_id=" + std::to_string(first)).c_str()), 0);
    EXPECT_EQ(model.Count(), 1);
    // Counts before the delete: outer 2, root total 3; after it outer shows 1 and the root total
    // is 2.
    EXPECT_EQ(outer->Text(), "outer(1)");
    EXPECT_EQ(root->Data()->Total, 2);
}

class FavoritesImport : public FavoritesStore {
protected:
    // A shortcut folder with one sub-folder and two shortcuts.
    TFavoritesSourceFolder Shortcuts() {
        Write("Fav/Work/Tools.url", "[InternetShortcut]\nURL=http://tools.example/\n");
        Write("Fav/a.url", "[InternetShortcut]\nURL=http://a.example/\n");
        Write("Fav/b.url", "[InternetShortcut]\nURL=http://b.example/\n");
        return ReadShortcutFolder(Folder() + "Fav");
    }
    // Returns the favorites root, creating it first if the tree has none.
    TTreeNode* Root() {
        if (!FindFavoritesRoot(tree_))
            EnsureFavoritesRoot(tree_, *dm_, settings_, "Favorites");
        return FindFavoritesRoot(tree_);
    }
    std::vector<std::string> asked_;
    // Builds the override callback: every folder name it is asked about is recorded in asked_, and
    // the fixed answer is returned.
    std::function<TOverrideAnswer(const std::string&)> Answer(TOverrideAnswer answer) {
        return [this, answer](const std::string& name) {
            asked_.push_back(name);
            return answer;
        };
    }
};

TEST_F(FavoritesImport, ShortcutFolderWithEachOverrideAnswer) {
    const TFavoritesSourceFolder source = Shortcuts();
    // The first import into an empty root meets no existing folder, so the Cancel answer is never
    // asked for.
    TFavoritesImportResult result =
        ImportFavorites(tree_, *dm_, settings_, Root(), source, Answer(TOverrideAnswer::Cancel));
    EXPECT_EQ(result.entries, 3);
    EXPECT_EQ(result.folders, 1);
    EXPECT_TRUE(asked_.empty());
    EXPECT_THAT(Captions(Root()), ElementsAre("Work(1)"));
    EXPECT_EQ(Root()->Data()->Total, 3);
    // Of the 3 entries, Tools is in Work and a and b sit directly in the root.
    EXPECT_EQ(CountFavoriteEntries(DB(), Root()->Data()->ID), 2);

    // Again, passing over the folder: the root's entries come a second time.
    result = ImportFavorites(tree_, *dm_, settings_, Root(), source, Answer(TOverrideAnswer::Skip));
    EXPECT_THAT(asked_, ElementsAre("Work"));
    EXPECT_EQ(result.skippedFolders, 1);
    EXPECT_EQ(result.entries, 2);
    // Skipping keeps Work as it was: the root total goes 3 + 2 = 5 with still one folder.
    EXPECT_EQ(Root()->Data()->Total, 5);
    EXPECT_EQ(Root()->Count(), 1);

    // Replacing: the old folder goes, a new one with the same content comes.
    const std::int64_t oldKey = Root()->Item(0)->Data()->ID;
    // Replace removes the old Work and its entry, then imports all 3 entries again: 5 - 1 + 3 = 7.
    result =
        ImportFavorites(tree_, *dm_, settings_, Root(), source, Answer(TOverrideAnswer::Replace));
    EXPECT_EQ(result.entries, 3);
    ASSERT_EQ(Root()->Count(), 1);
    EXPECT_NE(Root()->Item(0)->Data()->ID, oldKey);
    EXPECT_EQ(Rows(("parent_id=" + std::to_string(oldKey)).c_str()), 0);
    EXPECT_EQ(Root()->Data()->Total, 7);

    // Cancel ends at once: nothing of this run is added.
    result =
        ImportFavorites(tree_, *dm_, settings_, Root(), source, Answer(TOverrideAnswer::Cancel));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.entries, 0);
    EXPECT_EQ(Root()->Data()->Total, 7);

    // What the tree shows is what the store holds.
    Load();
    EXPECT_EQ(FindFavoritesRoot(tree_)->Data()->Total, 7);
    EXPECT_THAT(Captions(FindFavoritesRoot(tree_)), ElementsAre("Work(1)"));
}

TEST_F(FavoritesImport, BookmarkFileKeepsItsFoldersAndRefusesScriptLinks) {
    // Reads the fixture bookmark file; value() throws if the fixture cannot be read.
    const TFavoritesSourceFolder source =
        ReadBookmarkFile(ReadWholeFile(testing::FavoritesFixture("bookmarks.html")).value());
    const TFavoritesImportResult result =
        ImportFavorites(tree_, *dm_, settings_, Root(), source, Answer(TOverrideAnswer::Skip));
    // Three entries are stored and the script link is counted as refused. The three folders are
    // the toolbar, "News > Tech" and the Empty folder inside it.
    EXPECT_EQ(result.entries, 3);
    EXPECT_EQ(result.refusedEntries, 1);
    EXPECT_EQ(result.folders, 3);
    // The toolbar holds one entry, as does "News > Tech", whose Empty sub-folder has none; that
    // leaves one entry directly in the root.
    EXPECT_THAT(Captions(Root()), ElementsAre("Bookmarks Toolbar(1)", "News > Tech(1)"));
    EXPECT_THAT(Captions(Child(Root(), "News > Tech")), ElementsAre("Empty(0)"));
    // No stored row with kind 8 keeps a javascript: link.
    EXPECT_EQ(Rows("kind=8 and link like 'javascript:%'"), 0);

    // Read back out for an export: the same tree.
    const TFavoritesSourceFolder out = ReadFavoritesStore(DB());
    EXPECT_EQ(out.name, "Favorites");
    EXPECT_EQ(out.EntryCount(), 3);
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].name, "Debian & friends");
    // The entry's time survives the import and the read-back.
    EXPECT_EQ(ToUnixTimeLocal(out.entries[0].time), 1700000000);
}

} // namespace
} // namespace tw
