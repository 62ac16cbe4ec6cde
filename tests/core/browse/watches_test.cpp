// News watches over a store in a temporary home: the match lists by whole keys, adding and
// editing watches with their rows and the Watches folder, and runs (candidates since the
// last run, mustref, hostile keywords in the prefilter, one transaction that a failure or a
// cancel leaves undone).
#include "browse/channel_queries.h"
#include "browse/channel_tree_store.h"
#include "browse/watches.h"
#include "platform/errors.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// The list is a run of keys, each closed by ';', so key 5 is never found inside 15, 51 or 105. The
// ";15;5;5;" case shows that adding a key already present returns the list unchanged, and that
// removing it drops every copy. Adding to an empty list gives ";5;".
TEST(WatchKeys, MatchListsByWholeKeys) {
    struct Case {
        const char* list;
        std::int64_t key;
        bool has;
        const char* added;
        const char* removed;
    };
    const Case cases[] = {
        {"", 5, false, ";5;", ""},
        {";15;51;", 5, false, ";15;51;5;", ";15;51;"},
        {";15;5;5;", 5, true, ";15;5;5;", ";15;"},
        {";5;", 5, true, ";5;", ""},
        {";5;15;", 15, true, ";5;15;", ";5;"},
        {";105;", 5, false, ";105;5;", ";105;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasWatchKey(c.list, c.key), c.has) << c.list;
        EXPECT_EQ(AddWatchKey(c.list, c.key), c.added) << c.list;
        EXPECT_EQ(RemoveWatchKey(c.list, c.key), c.removed) << c.list;
    }
}

// The checks run in a fixed order: title, then keywords, then location. A title of spaces counts
// as missing. An input with several faults reports only the first, so an empty title with no
// keywords gives NoTitle. Here inTitle alone is enough to pass the location check.
TEST(WatchKeys, CheckWatchInDialogOrder) {
    const TWatchOptions title{.inTitle = true};
    EXPECT_EQ(CheckWatch("", {}, {}), TWatchProblem::NoTitle);
    EXPECT_EQ(CheckWatch("  ", {"a"}, title), TWatchProblem::NoTitle);
    EXPECT_EQ(CheckWatch("t", {}, {}), TWatchProblem::NoKeywords);
    EXPECT_EQ(CheckWatch("t", {"a"}, {}), TWatchProblem::NoLocation);
    EXPECT_EQ(CheckWatch("t", {"a"}, title), TWatchProblem::None);
    EXPECT_EQ(WatchProblemText(TWatchProblem::NoKeywords),
              "Please enter the keywords to watch for.");
}

// Each test gets a fresh store in its own temporary home. That store has one channel with id 1,
// and every News row added below belongs to it.
class Watches : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-watch-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of pattern in place, so after the call pattern holds the
        // path of the folder it created.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_.HomeFolder = pattern + "/";
        settings_.UseCountsCache = false;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                     "values(1,0,'Feed','http://example.com/feed',14,1)");
    }
    void TearDown() override {
        // The tree is cleared before the data module is reset, and the folder is removed only
        // after both are gone.
        tree_.Clear();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }
    TliteDB& DB() { return dm_->DB(); }

    // Inserts a news row on channel 1 with pubtime and downtime both set to downTime, and returns
    // the new row id. The default of 45000 lies after the since value of 44000 used in the run
    // test.
    std::int64_t News(const std::string& title, const std::string& description = "",
                      TDateTime downTime = 45000.0, const std::string& watches = "") {
        DB().SQLExec(
            "insert into News(Channel_id,title,link,description,pubtime,downtime,"
            "watches) values(1,?,'http://example.com/',?,?,?,?)",
            {QuoteSQL(title, false), QuoteSQL(description, false), downTime, downTime, watches});
        return DB().LastInsertRowId();
    }
    std::string WatchesOf(std::int64_t id) {
        return DB().SQLValue("select watches from News where New_ID=?", {id}, "");
    }
    // The titles a watch lists, newest first.
    std::vector<std::string> Listed(std::int64_t key) {
        std::vector<std::string> titles;
        const auto lines = ListChannelNews(DB(), key, false);
        for (const TNewsLine& line : *lines)
            titles.push_back(line.title);
        std::sort(titles.begin(), titles.end());
        return titles;
    }
    TTreeNode* Add(const std::string& title, const std::vector<std::string>& keywords,
                   const TWatchOptions& options) {
        return AddKeywordWatch(*dm_, settings_, tree_, title, keywords, options);
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    TChannelTree tree_;
};

TEST_F(Watches, FirstWatchMakesTheWatchesFolderAndTheRows) {
    // The "-windows" keyword is stored as given, and the keywords keep their order.
    TTreeNode* node = Add("Linux", {"linux", "-windows"}, {.inTitle = true, .matchAll = true});
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Parent(), nullptr);
    EXPECT_EQ(node->Parent()->Data()->NodeKind, TNodeKind::WatchGroup);
    EXPECT_EQ(node->Parent()->Data()->ID, kWatchGroupKey);
    EXPECT_EQ(tree_.Selected(), node);
    const auto stored = ReadWatch(DB(), node->Data()->ID);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->keywords, (std::vector<std::string>{"linux", "-windows"}));
    EXPECT_TRUE(stored->options.inTitle && stored->options.matchAll);
    EXPECT_FALSE(stored->options.inDescription || stored->mustRefresh);
    // An empty title is refused with an Error rather than a null node.
    EXPECT_THROW(Add("", {"x"}, {.inTitle = true}), Error);

    // The store holds the folder and the watch: a reload finds both.
    tree_.Clear();
    LoadChannelTree(tree_, *dm_, settings_, {.withCounts = true});
    TTreeNode* again = FindNodeByID(tree_, stored->key, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Data()->NodeKind, TNodeKind::Watch);
    EXPECT_LT(again->Data()->DownTime, Now() - 700);
}

// Titles are compared without case. "LINUX" finds the keyword watch "Linux" and overwrites its
// Link with the search condition, so no second node is added. A new title gets a sibling node in
// the same folder.
TEST_F(Watches, SavedSearchReusesAWatchOfTheSameTitle) {
    TTreeNode* keyword = Add("Linux", {"linux"}, {.inTitle = true});
    TTreeNode* search = AddWatchNode(*dm_, settings_, tree_, "LINUX", "(title like 'x')", -1);
    EXPECT_EQ(search, keyword);
    EXPECT_EQ(keyword->Data()->Link, "(title like 'x')");
    TTreeNode* other = AddWatchNode(*dm_, settings_, tree_, "Other", "(title like 'y')", -1);
    EXPECT_NE(other, keyword);
    EXPECT_EQ(other->Parent(), keyword->Parent());
}

// "linux old" has downtime 40000, before the since value of 44000, so it is never a candidate.
// "BSD" has linux only in its description, and the watch looks in titles only, so the prefilter
// drops it. That leaves one row examined. "Linux kernel" already carries key 7, and the run
// appends the watch key after it.
TEST_F(Watches, RunMarksMatchesByWholeKeyAndOnlyNewsSinceTheLastRun) {
    const std::int64_t old = News("linux old", "", 40000.0);
    const std::int64_t hit = News("Linux kernel", "", 45000.0, ";7;");
    const std::int64_t miss = News("BSD", "linux in text", 45000.0);
    TTreeNode* node = Add("Linux", {"linux"}, {.inTitle = true});
    const std::int64_t key = node->Data()->ID;
    const TWatchRunResult result = RunKeywordWatch(DB(), key, 44000.0);
    EXPECT_TRUE(result.ran);
    EXPECT_EQ(result.examined, 1); // the prefilter left only the title hit
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(WatchesOf(hit), ";7;" + std::to_string(key) + ";");
    EXPECT_EQ(WatchesOf(old), "");
    EXPECT_EQ(WatchesOf(miss), "");
    EXPECT_EQ(result.total, 1);
    EXPECT_EQ(Listed(key), (std::vector<std::string>{"Linux kernel"}));
    // The run time is stored; a second run examines nothing older and adds no second key.
    EXPECT_NEAR(
        std::stod(DB().SQLValue("select downtime from Channel where Channel_id=?", {key}, "0")),
        result.runTime, 1e-6);
    // Running again with the same since value still leaves a single copy of the key in the hit's
    // list.
    RunKeywordWatch(DB(), key, 44000.0);
    EXPECT_EQ(WatchesOf(hit), ";7;" + std::to_string(key) + ";");

    // Watches whose keys share digits never list each other's news.
    News("seven", "", 45000.0, ";17;71;");
    // Row ";17;71;" contains the digit 7 but not the whole key 7. The condition built for key 7
    // selects only the row whose list holds ";7;".
    const TWatchCondition seven = WatchCondition(7, {});
    EXPECT_EQ(
        DB().SQLValue("select group_concat(title) from News where " + seven.sql, seven.values, ""),
        "Linux kernel");
}

TEST_F(Watches, EditSetsMustrefAndTheNextRunReplacesOldMatches) {
    const std::int64_t linux = News("linux news");
    const std::int64_t rust = News("rust news");
    TTreeNode* node = Add("Watch", {"linux"}, {.inTitle = true});
    const std::int64_t key = node->Data()->ID;
    // A since value of 0 makes every news row a candidate.
    RunKeywordWatch(DB(), key, 0);
    ASSERT_TRUE(HasWatchKey(WatchesOf(linux), key));

    auto loaded = *ReadWatch(DB(), key);
    // Changing the keywords resets the node's DownTime to 0 and sets mustRefresh. The next run
    // then starts from 0 and reconsiders all news.
    ASSERT_TRUE(SaveKeywordWatch(*dm_, node, loaded, "Watch", {"rust"}, loaded.options));
    EXPECT_EQ(node->Data()->DownTime, 0);
    loaded = *ReadWatch(DB(), key);
    EXPECT_TRUE(loaded.mustRefresh);
    // A rename alone before the run keeps the refresh owed.
    ASSERT_TRUE(SaveKeywordWatch(*dm_, node, loaded, "Renamed", {"rust"}, loaded.options));
    EXPECT_TRUE(ReadWatch(DB(), key)->mustRefresh);
    EXPECT_EQ(DB().SQLValue("select title from Channel where Channel_id=?", {key}, ""), "Renamed");
    // Saving values identical to those stored returns false.
    EXPECT_FALSE(
        SaveKeywordWatch(*dm_, node, *ReadWatch(DB(), key), "Renamed", {"rust"}, loaded.options));

    // The owed refresh removes the key from "linux news", which counts toward removed, and adds it
    // to "rust news". It then clears mustRefresh.
    const TWatchRunResult result = RunKeywordWatch(DB(), key, node->Data()->DownTime);
    EXPECT_EQ(result.removed, 1);
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(WatchesOf(linux), "");
    EXPECT_TRUE(HasWatchKey(WatchesOf(rust), key));
    EXPECT_FALSE(ReadWatch(DB(), key)->mustRefresh);

    // A title-only edit keeps the matches.
    loaded = *ReadWatch(DB(), key);
    SaveKeywordWatch(*dm_, node, loaded, "Rust", {"rust"}, loaded.options);
    EXPECT_FALSE(ReadWatch(DB(), key)->mustRefresh);
}

// Each keyword holds text that is special in SQL: the LIKE wildcards % and _, a quote, and
// statement text. "50%_off" must not match "500 off" or "50x_off", which it would if % and _ acted
// as wildcards. The final row count of 6 shows the statement-like keyword was only searched for.
TEST_F(Watches, HostileKeywordsFindExactlyTheirText) {
    const std::int64_t sale = News("50%_off today");
    News("500 off");
    News("50x_off");
    const std::int64_t quote = News("O'Brien speaks");
    News("OBrien");
    const std::int64_t dropped = News("x'); drop table news; --");
    struct Case {
        std::vector<std::string> keywords;
        bool matchAll;
        std::vector<std::int64_t> found;
    };
    const Case cases[] = {
        {{"50%_off"}, false, {sale}},
        {{"o'brien"}, false, {quote}},
        {{"50%_off", "o'brien"}, false, {sale, quote}},
        {{"o'brien", "speaks"}, true, {quote}},
        {{"x'); drop table news; --"}, false, {dropped}},
    };
    for (const Case& c : cases) {
        // Each case adds another watch with the same title and runs it from 0 against all six
        // rows.
        TTreeNode* node = Add("hostile", c.keywords, {.inTitle = true, .matchAll = c.matchAll});
        const std::int64_t key = node->Data()->ID;
        EXPECT_EQ(RunKeywordWatch(DB(), key, 0).matched, static_cast<int>(c.found.size()))
            << c.keywords.front();
        for (std::int64_t id : c.found)
            EXPECT_TRUE(HasWatchKey(WatchesOf(id), key)) << c.keywords.front();
    }
    EXPECT_EQ(DB().SQLValueInt("select count(*) from News", {}, 0), 6);
}

// Only the case-folded form "äpfel" is given, yet it matches the upper-case "ÄPFEL". The Chinese
// keyword has no case and matches as is. Both count toward matched.
TEST_F(Watches, NonAsciiKeywordsWithoutCaseAreTestedInMemory) {
    const std::int64_t upper = News("ÄPFEL im Angebot");
    const std::int64_t chinese = News("今天的新闻");
    TTreeNode* node = Add("w", {"äpfel", "新闻"}, {.inTitle = true});
    const TWatchRunResult result = RunKeywordWatch(DB(), node->Data()->ID, 0);
    EXPECT_EQ(result.matched, 2);
    EXPECT_TRUE(HasWatchKey(WatchesOf(upper), node->Data()->ID));
    EXPECT_TRUE(HasWatchKey(WatchesOf(chinese), node->Data()->ID));
}

TEST_F(Watches, FailedOrCancelledRunLeavesTheStoreAsItWas) {
    const std::int64_t first = News("linux one");
    const std::int64_t second = News("linux two");
    TTreeNode* node = Add("Watch", {"linux"}, {.inTitle = true});
    const std::int64_t key = node->Data()->ID;
    const std::string downTime =
        DB().SQLValue("select downtime from Channel where Channel_id=?", {key}, "");

    // The trigger aborts any update of the second row's watches. The run fails partway with a
    // DatabaseError, leaves no open transaction, and leaves the first row without the key. The
    // watch's downtime is unchanged too, so the run's writes are undone together.
    DB().SQLExec("create trigger refuse before update of watches on News when new.New_ID=" +
                 std::to_string(second) + " begin select raise(abort,'refused'); end");
    EXPECT_THROW(RunKeywordWatch(DB(), key, 0), DatabaseError);
    EXPECT_FALSE(DB().InTransaction());
    EXPECT_EQ(WatchesOf(first), "");
    EXPECT_EQ(DB().SQLValue("select downtime from Channel where Channel_id=?", {key}, ""),
              downTime);
    DB().SQLExec("drop trigger refuse");

    int polls = 0;
    TWatchRunHooks cancelling;
    // The hook reports a cancel on its very first poll. The run therefore throws SilentAbort, and
    // no key stays written.
    cancelling.cancelled = [&] { return ++polls > 0; };
    EXPECT_THROW(RunKeywordWatch(DB(), key, 0, cancelling), SilentAbort);
    EXPECT_EQ(WatchesOf(first), "");

    int maximum = 0;
    int steps = 0;
    TWatchRunHooks counting;
    // begin receives the number of steps, and the advance calls must add up to exactly that
    // number.
    counting.begin = [&](int max) { maximum = max; };
    counting.advance = [&](int step) { steps += step; };
    RunKeywordWatch(DB(), key, 0, counting);
    EXPECT_TRUE(HasWatchKey(WatchesOf(first), key));
    EXPECT_GT(maximum, 0);
    EXPECT_EQ(steps, maximum);
}

TEST_F(Watches, DeleteAndCountsOfTheWatchesFolder) {
    News("linux a");
    News("linux b");
    TTreeNode* node = Add("Watch", {"linux"}, {.inTitle = true});
    TTreeNode* other = Add("Other", {"rust"}, {.inTitle = true});
    const TWatchRunResult result = RunKeywordWatch(DB(), node->Data()->ID, 0);
    // The other watch has no matches, so the folder's Total equals the node's 2. The node's
    // DownTime takes the run time.
    ApplyWatchRunCounts(tree_, node, result);
    EXPECT_EQ(node->Data()->Total, 2);
    EXPECT_EQ(node->Parent()->Data()->Total, 2);
    EXPECT_EQ(node->Data()->DownTime, result.runTime);

    const std::int64_t key = other->Data()->ID;
    // Deleting removes both the stored watch and its Channel row. It also removes the node from
    // the folder, and a later run of that key reports ran false.
    DeleteWatchNode(*dm_, tree_, other);
    EXPECT_FALSE(ReadWatch(DB(), key));
    EXPECT_EQ(DB().SQLValueInt("select count(*) from Channel where Channel_id=?", {key}, -1), 0);
    EXPECT_EQ(node->Parent()->Count(), 1);
    EXPECT_FALSE(RunKeywordWatch(DB(), key, 0).ran);
}

} // namespace
} // namespace tw
