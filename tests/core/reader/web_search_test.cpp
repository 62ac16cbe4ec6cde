// The search engines: the list and the menu's tags in both interface languages, search
// addresses for phrases that hold URL syntax and Chinese text, the user's engine file with
// its refusals, and a feed search's channel made once below the "Web Search" group.
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "reader/web_search.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87"; // 中文

// Collects the names in list order so that a whole list can be compared in one expectation.
std::vector<std::string> Names(const std::vector<TEngine>& engines) {
    std::vector<std::string> names;
    for (const TEngine& engine : engines)
        names.push_back(engine.EngineName);
    return names;
}

TEST(WebSearch, EngineListAndMenuTagsInBothLanguages) {
    const auto english = BuiltInSearchEngines(false);
    const auto chinese = BuiltInSearchEngines(true);
    EXPECT_EQ(Names(english), (std::vector<std::string>{"Google", "Yahoo", "MSN", "NewsIsFree"}));
    // The Chinese list has one more engine at index 1, which shifts Yahoo, MSN and NewsIsFree up
    // by one.
    EXPECT_EQ(Names(chinese), (std::vector<std::string>{"Google", "\xE7\x99\xBE\xE5\xBA\xA6",
                                                        "Yahoo", "MSN", "NewsIsFree"}));
    for (const auto* list : {&english, &chinese})
        for (const TEngine& engine : *list) {
            SCOPED_TRACE(engine.EngineName);
            EXPECT_TRUE(engine.SearchAddress.starts_with("https://"));
            EXPECT_TRUE(engine.RssAddress.starts_with("https://"));
            EXPECT_NE(engine.SearchAddress.find(kSearchPlaceholder), std::string::npos);
            // Among the built-in engines, only MSN offers feed output.
            EXPECT_EQ(engine.RssOutput, engine.EngineName == "MSN");
        }

    // English: Google 0, Yahoo 10, MSN submenu 2 with 20 and 21; NewsIsFree (index 3) is
    // gone and offered nowhere, but keeps its place so that later tags stay as saved.
    EXPECT_TRUE(english[3].Retired);
    // Tags follow index times ten, plus 0 for page output or 1 for feed output. Yahoo at index 1
    // gets 10, MSN's two entries get 20 and 21, and MSN's submenu itself carries the bare index 2.
    const auto menu = EngineMenuEntries(english, "Output Html", "Output Rss");
    // There are three entries, not four, because the retired engine gets none.
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].tag, 0);
    EXPECT_EQ(menu[1].tag, 10);
    EXPECT_TRUE(menu[2].submenu);
    EXPECT_EQ(menu[2].tag, 2);
    ASSERT_EQ(menu[2].entries.size(), 2u);
    EXPECT_EQ(menu[2].entries[0].caption, "Output Html");
    EXPECT_EQ(menu[2].entries[0].tag, 20);
    EXPECT_EQ(menu[2].entries[1].tag, 21);
    // Chinese: MSN moves to index 3, so the same saved tag names another engine.
    const auto menuZh = EngineMenuEntries(chinese, "html", "rss");
    // With the retired engine left out, menuZh[3] is MSN's submenu. Its index is 3, so its feed
    // entry is 31.
    EXPECT_EQ(menuZh[3].tag, 3);
    EXPECT_EQ(menuZh[3].entries[1].tag, 31);
    // English MSN feed's tag 21 names Yahoo in Chinese, where no entry carries it.
    EXPECT_EQ(EngineByIndex(chinese, EngineIndexOfTag(21))->EngineName, "Yahoo");
    EXPECT_EQ(EngineByIndex(chinese, EngineIndexOfTag(31))->EngineName, "MSN");
    // In the English list, index 3 is the retired engine, which EngineByIndex still returns.
    EXPECT_EQ(EngineByIndex(english, EngineIndexOfTag(31))->EngineName, "NewsIsFree");
    EXPECT_TRUE(FeedOutputTag(31));
    EXPECT_FALSE(FeedOutputTag(30));
    // Indexes outside the list give null, both past the end (4 in a four-engine list) and
    // negative.
    EXPECT_EQ(EngineByIndex(english, 4), nullptr);
    EXPECT_EQ(EngineByIndex(english, -1), nullptr);
}

TEST(WebSearch, PhraseStaysInsideTheQueryValue) {
    const TEngine google = BuiltInSearchEngines(false)[0];
    const TEngine msn = BuiltInSearchEngines(false)[2];
    const TEngine baidu = BuiltInSearchEngines(true)[1];
    struct Case {
        std::string phrase;
        std::string query; // as UTF-8
    };
    // Each query is what should replace the placeholder. Blanks become "+", reserved characters
    // and "%" itself become lowercase percent escapes, and UTF-8 bytes are escaped one by one.
    // This keeps a phrase from adding parameters, a fragment or path steps.
    const std::vector<Case> cases = {
        {"two words", "two+words"},
        {"a&b=c", "a%26b%3dc"},
        {"c# #top", "c%23+%23top"},
        {"100% sure", "100%25+sure"},
        {"x/../@evil.example?q", "x%2f..%2f@evil.example%3fq"},
        {kChinese, "%e4%b8%ad%e6%96%87"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phrase);
        // Google's address keeps its "?&q=" form, with the query appended directly after it.
        EXPECT_EQ(SearchPageAddress(google, c.phrase),
                  "https://www.google.com/search?&q=" + c.query);
        EXPECT_EQ(SearchFeedAddress(msn, c.phrase),
                  "https://www.bing.com/search?q=" + c.query + "&format=rss&FORM=RSRE");
    }
    // The Chinese engine takes its own code page, still encoded; blanks cannot end the value.
    EXPECT_EQ(SearchPageAddress(baidu, kChinese + " a&b"),
              "https://www.baidu.com/s?wd=%d6%d0%ce%c4+a%26b");
    // For Google, whose RssOutput is false, the feed address comes back empty instead of being
    // built.
    EXPECT_EQ(SearchFeedAddress(google, "x"), "");
    // The channel title is the engine name, a dash and the phrase, left unescaped.
    EXPECT_EQ(SearchChannelTitle(msn, "Rust & C++"), "MSN-Rust & C++");
}

// Each test gets a fresh mkdtemp folder as its home, with a trailing separator so that file names
// can be appended directly.
class WebSearchHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-wsearch-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, hence the mutable buffer. A null result means no
        // folder was made, and the test stops.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing if the folder is already gone or
        // could not be removed.
        std::filesystem::remove_all(home_, ignored);
    }
    void WriteEngines(const std::string& text) {
        // The temporary stream is flushed and closed at the end of this statement, before any load
        // reads the file.
        std::ofstream(home_ + "SearchEngines.ini") << text;
    }
    std::string home_;
};

TEST_F(WebSearchHome, UserEnginesExtendAndReplaceAndBadOnesAreRefused) {
    // In this file, brantleword marks where the phrase goes. [NoWord] lacks it, [Host] has it only
    // in the host name, [Script] is not a web address, and [BadFeed] gives a file: feed, so these
    // four are expected to be refused.
    WriteEngines(
        "[News Search]\nSearch=https://news.example/find?q=brantleword\n"
        "Feed=https://news.example/rss?q=brantleword\n"
        "[yahoo]\nSearch=https://yahoo.example/s?p=brantleword\n"
        "[Legacy]\nSearch=http://legacy.example/?k=brantleword\nUtf8=N\nCharset=ISO-8859-1\n"
        "[Host]\nSearch=https://brantleword.example/\n"
        "[NoWord]\nSearch=https://a.example/\n"
        "[Script]\nSearch=javascript:alert('brantleword')\n"
        "[BadFeed]\nSearch=https://b.example/?q=brantleword\nFeed=file:///brantleword\n");
    std::vector<std::string> problems;
    const auto engines = LoadSearchEngines(home_, false, &problems);
    // Accepted user sections come after the built-in engines in file order. A section whose name
    // matches a built-in one without regard to case replaces it in place and keeps the file's
    // spelling, so "yahoo" stays at index 1.
    EXPECT_EQ(Names(engines), (std::vector<std::string>{"Google", "yahoo", "MSN", "NewsIsFree",
                                                        "News Search", "Legacy"}));
    EXPECT_EQ(problems.size(), 4u);
    EXPECT_EQ(engines[1].SearchAddress, "https://yahoo.example/s?p=brantleword");
    // The replacement has no Feed key, so it offers no feed output; News Search gives one, so it
    // does.
    EXPECT_FALSE(engines[1].RssOutput);
    EXPECT_TRUE(engines[4].RssOutput);
    EXPECT_EQ(SearchFeedAddress(engines[4], "a b"), "https://news.example/rss?q=a+b");
    // With Utf8=N and ISO-8859-1, the UTF-8 "é" goes out as its single Latin-1 byte, %e9.
    EXPECT_EQ(SearchPageAddress(engines[5], "caf\xC3\xA9"), "http://legacy.example/?k=caf%e9");
    int index = -1;
    // The lookup ignores case and reports the engine's position through the out parameter.
    ASSERT_NE(EngineByName(engines, "NEWS search", &index), nullptr);
    EXPECT_EQ(index, 4);
}

TEST_F(WebSearchHome, FeedSearchMakesItsChannelOnceBelowTheGroup) {
    TTreeSettings settings;
    settings.HomeFolder = home_;
    settings.UseCountsCache = false;
    auto dm = std::make_unique<TDataModule>(home_);
    TChannelTree tree;
    // The tree is loaded from the new, empty store, so the first search has to make its group as
    // well as its channel.
    LoadChannelTree(tree, *dm, settings, {});
    const TEngine msn = BuiltInSearchEngines(false)[2];

    const TSearchChannel first =
        OpenSearchChannel(*dm, settings, tree, msn, 2, "Tide Wire", "Web Search", 46000.5, true);
    ASSERT_NE(first.node, nullptr);
    EXPECT_TRUE(first.created);
    // The same phrase in a different case finds the existing channel instead of making a second
    // one.
    const TSearchChannel again =
        OpenSearchChannel(*dm, settings, tree, msn, 2, "tide wIRE", "Web Search", 46001.0, true);
    EXPECT_EQ(again.node, first.node);
    EXPECT_FALSE(again.created);
    const TSearchChannel other =
        OpenSearchChannel(*dm, settings, tree, msn, 2, "other", "Web Search", 46001.0, true);
    // A different phrase gets its own channel, placed in the same group.
    EXPECT_TRUE(other.created);
    EXPECT_EQ(other.node->Parent(), first.node->Parent());

    // What is stored reads back the same: one group of kind 2 at line 700 holding both.
    TliteDB& db = dm->DB();
    EXPECT_EQ(db.SQLValue("select count(*) from ChannelGroup where kind=2", {}, ""), "1");
    EXPECT_EQ(db.SQLValue("select line_No from ChannelGroup where kind=2", {}, ""), "700");
    TChannelTree reloaded;
    // Reloading from the database shows that the lookup also works on stored rows, not only on the
    // nodes built in memory.
    LoadChannelTree(reloaded, *dm, settings, {});
    const TSearchChannel reopened = OpenSearchChannel(*dm, settings, reloaded, msn, 2, "TIDE WIRE",
                                                      "Web Search", 46002.0, true);
    EXPECT_FALSE(reopened.created);
    ASSERT_NE(reopened.node, nullptr);
    // The title and link keep the first call's spelling, "Tide Wire", not the later case variants.
    EXPECT_EQ(reopened.node->Data()->Title, "MSN-Tide Wire");
    EXPECT_EQ(reopened.node->Data()->Link,
              "https://www.bing.com/search?q=Tide+Wire&format=rss&FORM=RSRE");
    EXPECT_EQ(reopened.node->Parent()->Data()->Title, "Web Search");
    // Two children means the reopen added no duplicate.
    EXPECT_EQ(reopened.node->Parent()->Count(), 2);
}

} // namespace
} // namespace tw
