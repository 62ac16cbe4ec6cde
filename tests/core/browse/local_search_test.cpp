// The local search over a store in a temporary home: scopes, Like and Equal, the searched
// columns, hostile texts (bound and kept as a saved-search watch's condition, which must
// find exactly the same items after a trip through the store), and the history.
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "browse/local_search.h"
#include "browse/watches.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Each test gets a store in a fresh temporary home, holding one channel (1, "Feed") that every
// item is added to.
class LocalSearch : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-search-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_.HomeFolder = pattern + "/";
        settings_.UseCountsCache = false;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                     "values(1,0,'Feed','http://example.com/feed',14,1)");
    }
    void TearDown() override {
        tree_.Clear();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }
    TliteDB& DB() { return dm_->DB(); }

    // Stores one item in channel 1. Title, author and description go through QuoteSQL with false,
    // so they are stored in the same percent form as real rows, and the read and mark flags are
    // stored as one character each.
    void News(const std::string& title, char read = 'N', char mark = 'N',
              const std::string& author = "", const std::string& description = "",
              TDateTime pubTime = 45000.0) {
        DB().SQLExec("insert into News(Channel_id,ifread,mark,title,link,author,description,"
                     "pubtime) values(1,?,?,?,'http://example.com/',?,?,?)",
                     {SQLChar(read), SQLChar(mark), QuoteSQL(title, false), QuoteSQL(author, false),
                      QuoteSQL(description, false), pubTime});
    }
    // What the search finds, without and with the text index (which must find the same).
    std::set<std::string> Found(std::string_view text, const TSearchOptions& options) {
        std::set<std::string> titles, indexed;
        for (const TSearchHit& hit : SearchNews(DB(), BuildSearchCondition(text, options)))
            titles.insert(hit.title);
        for (const TSearchHit& hit : SearchNews(DB(), IndexedSearchCondition(DB(), text, options)))
            indexed.insert(hit.title);
        EXPECT_EQ(indexed, titles) << "indexed: " << text;
        return titles;
    }
    // What a saved-search watch made from the search lists, read back from the store.
    std::set<std::string> FoundBySavedWatch(std::string_view text, const TSearchOptions& options) {
        // Each call adds a new watch named w1, w2 and so on. If the add fails, the empty result
        // looks the same as a watch that found nothing.
        TTreeNode* node = AddWatchNode(*dm_, settings_, tree_, "w" + std::to_string(++watches_),
                                       BuildSavedSearchCondition(text, options), -1);
        std::set<std::string> titles;
        if (!node)
            return titles;
        // The watch is listed by its own ID, as a channel would be, and the false leaves any
        // further filtering off.
        const auto lines = ListChannelNews(DB(), node->Data()->ID, false);
        for (const TNewsLine& line : *lines)
            titles.insert(line.title);
        return titles;
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    TChannelTree tree_;
    int watches_ = 0;
};

// Several titles differ from a sibling only where a wildcard, quote or backslash sits: 50%_off and
// 500 off or 50x_off, a_b and axb, back\slash and backslash. Finding the sibling would show the
// text was treated as a pattern.
TEST_F(LocalSearch, HostileTextsFindExactlyThemselvesBoundAndSaved) {
    const char* titles[] = {"O'Brien wins", "OBrien", "50%_off",      "500 off", "50x_off",
                            "100%",         "1000",   "a_b",          "axb",     "back\\slash",
                            "backslash",    "% raw",  "x' or 1=1 --", "plain",   "say \"hi\" now*"};
    for (const char* title : titles)
        News(title);
    // Every case is searched with the text index and without it (Found compares the two).
    ASSERT_TRUE(BuildNewsTextIndex(DB()));
    struct Case {
        const char* text;
        bool equal;
        std::set<std::string> found;
    };
    // Like cases ignore case (o'brien finds O'Brien wins) and match % and _ only where they
    // literally appear. Texts built from quotes, such as ' or ''=', find nothing, because they are
    // searched as plain text.
    const Case cases[] = {
        {"o'brien", false, {"O'Brien wins"}},
        {"50%_off", false, {"50%_off"}},
        {"100%", false, {"100%"}},
        {"%", false, {"50%_off", "100%", "% raw"}},
        {"_", false, {"50%_off", "50x_off", "a_b"}},
        {"\\", false, {"back\\slash"}},
        {"% r", false, {"% raw"}},
        {"#1$;", false, {"50%_off", "100%", "% raw"}}, // the store's own form of "%"
        {"x' or 1=1 --", false, {"x' or 1=1 --"}},
        {"' or ''='", false, {}},
        {"\"hi\" now*", false, {"say \"hi\" now*"}},
        {"hi\" OR \"plain", false, {}},
        {"50%_off", true, {"50%_off"}},
        {"O'Brien wins", true, {"O'Brien wins"}},
        {"o'brien wins", true, {}}, // Equal compares exactly
        {"100%", true, {"100%"}},
    };
    for (const Case& c : cases) {
        // Only titles are searched, so the expected sets depend on titles alone.
        const TSearchOptions options{.equal = c.equal, .inDescription = false, .inAuthor = false};
        EXPECT_EQ(Found(c.text, options), c.found) << c.text;
        EXPECT_EQ(FoundBySavedWatch(c.text, options), c.found) << "saved: " << c.text;
    }
    // The saved conditions also come back from a reloaded tree unchanged.
    std::vector<std::string> links;
    // The saved conditions are kept as each watch's Link. They are collected in tree order, the
    // tree is reloaded from the store, and the two lists must be equal.
    tree_.ForEach([&](TTreeNode& node) {
        if (node.Data()->NodeKind == TNodeKind::Watch)
            links.push_back(node.Data()->Link);
    });
    tree_.Clear();
    LoadChannelTree(tree_, *dm_, settings_, {});
    std::vector<std::string> reloaded;
    tree_.ForEach([&](TTreeNode& node) {
        if (node.Data()->NodeKind == TNodeKind::Watch)
            reloaded.push_back(node.Data()->Link);
    });
    EXPECT_EQ(reloaded, links);
    // All 15 rows are still there, so none of the searched texts changed the table.
    EXPECT_EQ(DB().SQLValueInt("select count(*) from News", {}, 0), 15);
}

// apple green is labelled G, apple hidden is read and marked H, pear has Apple only in its author,
// and plum has apple only in its description.
TEST_F(LocalSearch, ScopesColumnsAndEqual) {
    News("apple read", 'Y');
    News("apple unread", 'N');
    News("apple green", 'N', 'G');
    News("apple hidden", 'Y', 'H');
    News("pear", 'N', 'N', "Apple Author");
    News("plum", 'N', 'N', "", "an apple a day");
    News("apple", 'N');
    struct Case {
        TSearchOptions options;
        const char* text;
        std::set<std::string> found;
    };
    const TSearchOptions titleOnly{.inDescription = false, .inAuthor = false};
    // Defaults search title, description and author with Like in every scope, and hidden items
    // count. The read scope finds both Y rows, including the hidden one. The labelled scope finds
    // only the G row, so H is not treated as a label.
    const Case cases[] = {
        {{},
         "apple",
         {"apple read", "apple unread", "apple green", "apple hidden", "pear", "plum", "apple"}},
        {{.scope = kSearchScopeRead}, "apple", {"apple read", "apple hidden"}},
        {{.scope = kSearchScopeUnread},
         "apple",
         {"apple unread", "apple green", "pear", "plum", "apple"}},
        {{.scope = kSearchScopeLabelled}, "apple", {"apple green"}},
        {titleOnly,
         "APPLE",
         {"apple read", "apple unread", "apple green", "apple hidden", "apple"}},
        {{.inTitle = false, .inDescription = false}, "apple", {"pear"}},
        {{.inTitle = false, .inAuthor = false}, "apple", {"plum"}},
        {{.equal = true}, "apple", {"apple"}},
        {{.equal = true}, "an apple a day", {"plum"}},
        {{.inTitle = false, .inDescription = false, .inAuthor = false}, "apple", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Found(c.text, c.options), c.found) << c.text << " scope " << c.options.scope;
        // Empty expectations are not checked through a watch, because a failed watch also lists
        // nothing.
        if (!c.found.empty()) {
            EXPECT_EQ(FoundBySavedWatch(c.text, c.options), c.found) << "saved: " << c.text;
        }
    }
    // Each searched column gets its own like clause with the backslash escape, the alternatives
    // are wrapped in parentheses, and the scope is joined with and. Description is absent because
    // inDescription is false.
    EXPECT_EQ(
        BuildSavedSearchCondition("abc", {.scope = kSearchScopeUnread, .inDescription = false}),
        "(title like ('%abc%') escape '\\' or author like ('%abc%') escape '\\') and "
        "ifread='N'");
}

// An item's full text, kept beside it, is searched with its description, with and without
// the text index and by a saved-search watch.
TEST_F(LocalSearch, DescriptionsIncludeTheFullText) {
    // other has kelp in its description; short one has it only in its full text in news_content.
    // That full text holds a percent sign in the store's form, which the search for % must match.
    News("short one", 'N', 'N', "", "a summary");
    News("other", 'N', 'N', "", "kelp in the summary");
    DB().SQLExec("insert into news_content(New_id,content) select New_id,'<p>Kelp #1$; forests "
                 "grow</p>' from News where title='short one'");
    ASSERT_TRUE(BuildNewsTextIndex(DB()));
    const TSearchOptions titleOnly{.inDescription = false, .inAuthor = false};
    // Found also compares the indexed search with the plain one, so the full text must be part of
    // both.
    EXPECT_EQ(Found("kelp", {}), (std::set<std::string>{"short one", "other"}));
    EXPECT_EQ(Found("kelp % forests", {}), std::set<std::string>{"short one"});
    EXPECT_EQ(FoundBySavedWatch("kelp % forests", {}), std::set<std::string>{"short one"});
    // A title-only search skips descriptions and full texts, so kelp finds nothing.
    EXPECT_EQ(Found("kelp", titleOnly), std::set<std::string>{});
    // Equal on descriptions matches the whole full text, in its restored percent form.
    EXPECT_EQ(Found("<p>Kelp % forests grow</p>", {.equal = true}),
              std::set<std::string>{"short one"});
}

// Both titles contain e. The newer pubtime comes first, and each hit carries its channel's title
// and its time.
TEST_F(LocalSearch, ResultsNewestFirst) {
    News("older", 'N', 'N', "", "", 45000.0);
    News("newer", 'N', 'N', "", "", 45001.0);
    const auto hits = SearchNews(DB(), BuildSearchCondition("e", {}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].title, "newer");
    EXPECT_EQ(hits[0].channel, "Feed");
    EXPECT_DOUBLE_EQ(hits[0].when, 45001.0);
}

// The index agrees with the news table: FTS5's own check against its content table, and each
// item in it once.
void ExpectIndexMatchesNews(TliteDB& db) {
    // FTS5's integrity-check command throws if the index disagrees with its content table. The
    // count of the docsize table must equal the number of News rows, with different fallbacks so a
    // failed query cannot pass.
    EXPECT_NO_THROW(db.SQLExec("insert into news_fts(news_fts,rank) values('integrity-check',1)"));
    EXPECT_EQ(db.SQLValueInt("select count(*) from news_fts_docsize", {}, -1),
              db.SQLValueInt("select count(*) from News", {}, -2));
}

// Of the 300 items, every seventh (i = 0, 7, ..., 294) has quokka in its description, 43 in all. A
// third of them are beta and the rest are alpha, so item 1, 2, 4, 250 and 290 are all alpha.
TEST_F(LocalSearch, TextIndexFillsInBatchesThroughChangesAndAnInterruption) {
    for (int i = 0; i < 300; ++i)
        News("item " + std::to_string(i) + (i % 3 ? " alpha" : " beta"), 'N', 'N', "Writer",
             i % 7 ? "plain words" : "rare quokka words");
    const auto idOf = [this](const std::string& title) {
        return DB().SQLValueInt("select New_id from News where title=?", {title}, -1);
    };
    const TSearchOptions options;
    ASSERT_TRUE(StartNewsTextIndex(DB()));
    EXPECT_EQ(NewsTextIndexState(DB()), TTextIndexState::Filling);
    EXPECT_FALSE(HasNewsTextIndex(DB())); // not used for searching until complete
    // Counted while the index is still filling; the later checks count from this number.
    const std::size_t quokkas = Found("quokka", options).size();

    // One small batch (no time budget): the oldest items are in, the rest wait.
    TTextIndexProgress step = FillNewsTextIndexStep(DB(), 50);
    EXPECT_FALSE(step.ready);
    EXPECT_EQ(step.total, 300);
    EXPECT_EQ(step.done, 50);

    // Changes meanwhile, on both sides of the filling and above it.
    DB().SQLExec("update News set title='changed filled', description='quokka now' where New_id=?",
                 {idOf("item 1 alpha")});
    DB().SQLExec("update News set title='changed waiting' where New_id=?",
                 {idOf("item 290 alpha")});
    DB().SQLExec("update News set ifread='Y' where New_id=?", {idOf("item 2 alpha")});
    DB().SQLExec("delete from News where New_id=?", {idOf("item 4 alpha")});
    // Item 250 is deleted and its id is reused by a new row that has quokka, which also adds one.
    const std::int64_t waiting = idOf("item 250 alpha");
    DB().SQLExec("delete from News where New_id=?", {waiting});
    // An id inside the range still to be filled is left to the filling, not added twice.
    DB().SQLExec("insert into News(New_id,Channel_id,title,link,description) values(?,1,"
                 "'reused id','http://example.com/','quokka again')",
                 {waiting});
    // A row stored during the fill above every existing id adds the third quokka.
    News("stored during the fill", 'N', 'N', "", "quokka fresh");

    // Interrupted: the connection closes, and the making goes on from its kept progress.
    dm_.reset();
    dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
    EXPECT_EQ(NewsTextIndexState(DB()), TTextIndexState::Filling);
    step = FillNewsTextIndexStep(DB(), 50);
    EXPECT_FALSE(step.ready);
    std::int64_t lastDone = step.done;
    // Every progress report must move forward and stay within the total; returning true lets the
    // build go on.
    EXPECT_TRUE(BuildNewsTextIndex(
        DB(),
        [&](const TTextIndexProgress& progress) {
            EXPECT_GE(progress.done, lastDone);
            EXPECT_LE(progress.done, progress.total);
            lastDone = progress.done;
            return true;
        },
        0));
    EXPECT_EQ(NewsTextIndexState(DB()), TTextIndexState::Ready);
    ExpectIndexMatchesNews(DB());
    // 43 plus 3: item 1's new description, the reused id and the row stored during the fill.
    EXPECT_EQ(Found("quokka", options).size(), quokkas + 3);
    EXPECT_EQ(Found("changed", options),
              (std::set<std::string>{"changed filled", "changed waiting"}));
    // The deleted item must be gone from the index.
    EXPECT_TRUE(Found("item 4 alpha", options).empty());
    EXPECT_EQ(Found("reused", options), (std::set<std::string>{"reused id"}));

    // Complete: every later change goes to the index directly.
    DB().SQLExec("update News set description='no longer' where title='reused id'");
    DB().SQLExec("delete from News where title='changed filled'");
    ExpectIndexMatchesNews(DB());
    // The reused row lost its quokka and changed filled was deleted, so 43 + 3 - 2 = 43 + 1.
    EXPECT_EQ(Found("quokka", options).size(), quokkas + 1);

    // Off: the index and its triggers go; the store still takes changes and searches.
    DropNewsTextIndex(DB());
    EXPECT_EQ(NewsTextIndexState(DB()), TTextIndexState::Missing);
    News("after removal", 'N', 'N', "", "quokka");
    EXPECT_EQ(Found("removal", options), (std::set<std::string>{"after removal"}));
}

// The test stores 120 items. After one step of 50, the callback returns ++heard > 5, which is
// false on its first call. The build therefore stops after a single report, returns false and
// leaves the state Filling.
TEST_F(LocalSearch, StopAndResumeOfTheWholeMaking) {
    for (int i = 0; i < 120; ++i)
        News("entry " + std::to_string(i));
    int heard = 0;
    // Stopped after the first batch: the progress stays, and the next call finishes.
    StartNewsTextIndex(DB());
    FillNewsTextIndexStep(DB(), 50);
    EXPECT_FALSE(BuildNewsTextIndex(
        DB(), [&](const TTextIndexProgress&) { return ++heard > 5; }, 0));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(NewsTextIndexState(DB()), TTextIndexState::Filling);
    // Without a callback, the build finishes from the kept progress.
    EXPECT_TRUE(BuildNewsTextIndex(DB()));
    ExpectIndexMatchesNews(DB());
    // An empty store is complete at once.
    DB().SQLExec("delete from News");
    DropNewsTextIndex(DB());
    EXPECT_TRUE(BuildNewsTextIndex(DB()));
    EXPECT_TRUE(HasNewsTextIndex(DB()));
    ExpectIndexMatchesNews(DB());
}

TEST_F(LocalSearch, TextIndexFollowsInsertsChangesAndDeletes) {
    News("before the index");
    ASSERT_TRUE(BuildNewsTextIndex(DB()));
    // A second build on a complete index still returns true.
    ASSERT_TRUE(BuildNewsTextIndex(DB())); // made once
    const TSearchOptions options;
    EXPECT_EQ(Found("before", options), (std::set<std::string>{"before the index"}));
    // Items stored after the index exists must be found by title, author and non-ASCII description
    // text.
    News("after the index", 'N', 'N', "Writer", "Ünïcode Bücher");
    EXPECT_EQ(Found("after", options), (std::set<std::string>{"after the index"}));
    EXPECT_EQ(Found("writer", options), (std::set<std::string>{"after the index"}));
    EXPECT_EQ(Found("Bücher", options), (std::set<std::string>{"after the index"}));
    // A rename must drop the old words from the index as well as add the new ones.
    DB().SQLExec("update News set title='renamed item' where title='after the index'");
    EXPECT_TRUE(Found("after", options).empty());
    EXPECT_EQ(Found("renamed", options), (std::set<std::string>{"renamed item"}));
    DB().SQLExec("delete from News where title='renamed item'");
    EXPECT_TRUE(Found("renamed", options).empty());
    // Marking items read leaves the index alone.
    DB().SQLExec("update News set ifread='Y'");
    EXPECT_EQ(Found("before", {.scope = kSearchScopeRead}),
              (std::set<std::string>{"before the index"}));
    // Texts shorter than three characters and quotes in phrases.
    EXPECT_TRUE(NewsTextIndexCondition({"ab"}, true, {"title"}).Empty());
    EXPECT_EQ(NewsTextIndexCondition({"ab", "a\"bc"}, true, {"title"}).values.size(), 1u);
    EXPECT_TRUE(NewsTextIndexCondition({"abc", "ab"}, false, {"title"}).Empty());
}

// A push that matches an entry while ignoring case replaces it and moves it to the front in the
// new case. An empty text is ignored.
TEST(SearchHistory, CaseInsensitiveAndBounded) {
    std::vector<std::string> history{"Linux", "rust"};
    PushSearchHistory(history, "LINUX");
    EXPECT_EQ(history, (std::vector<std::string>{"LINUX", "rust"}));
    PushSearchHistory(history, "");
    EXPECT_EQ(history.size(), 2u);
    // After 70 more pushes, the history is cut to kHistoryLimit with the newest at the front.
    for (int i = 0; i < 70; ++i)
        PushSearchHistory(history, "entry " + std::to_string(i));
    EXPECT_EQ(history.size(), static_cast<std::size_t>(kHistoryLimit));
    EXPECT_EQ(history.front(), "entry 69");
}

} // namespace
} // namespace tw
