// Single-channel lookups for callers without a tree: finding a subscribed feed by address,
// listing a channel's or a watch's news, the channel of a news item, and the watch condition
// they share with the tree and the news list.
#include "browse/channel_queries.h"
#include "browse/node_info.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

TEST(WatchCondition, KeywordAndSavedWatches) {
    const TWatchCondition keyword = WatchCondition(12, "");
    EXPECT_EQ(keyword.sql, "watches like ?");
    ASSERT_EQ(keyword.values.size(), 1u);
    EXPECT_EQ(std::get<std::string>(keyword.values[0].Value()), "%;12;%");

    // Kept in parentheses: an "or" in the saved text cannot swallow what follows.
    const TWatchCondition saved = WatchCondition(12, "title like 'a' or title like 'b'");
    EXPECT_EQ(saved.sql, "(title like 'a' or title like 'b')");
    EXPECT_TRUE(saved.values.empty());
}

class ChannelQueries : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-query-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern + "/";
        dm_ = std::make_unique<TDataModule>(home_);
        Channel(1, "Feed 50#1$; off", "http://Example.org/Feed", TNodeKind::Channel);
        Channel(2, "Keyword", "", TNodeKind::Watch);
        Channel(3, "Saved", "title like 'b%' or title like 'c%'", TNodeKind::Watch);
        // id, channel, read, mark, title, pubtime, watches
        News(1, 'Y', 'N', "a", 45001, ";2;");
        News(1, 'N', 'N', "b", 45003, "");
        News(1, 'N', 'H', "c hidden", 45002, ";2;");
        News(1, 'N', 'N', "d undated", 0, "");
    }
    void TearDown() override {
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    TliteDB& DB() { return dm_->DB(); }
    void Channel(std::int64_t id, const std::string& title, const std::string& link,
                 TNodeKind kind) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No) "
                     "values(?,0,?,?,?,?)",
                     {id, title, link, StoredNumber(kind), static_cast<int>(id)});
    }
    void News(std::int64_t channel, char read, char mark, const std::string& title,
              TDateTime pubTime, const std::string& watches) {
        DB().SQLExec(
            "insert into News(New_id,Channel_id,ifread,mark,title,link,pubtime,"
            "downtime,watches) values(?,?,?,?,?,'l',?,44000,?)",
            {++lastNewsId_, channel, SQLChar(read), SQLChar(mark), title, pubTime, watches});
    }
    static std::vector<std::string> Titles(const std::optional<std::vector<TNewsLine>>& lines) {
        std::vector<std::string> titles;
        for (const TNewsLine& line : lines.value_or(std::vector<TNewsLine>{}))
            titles.push_back(std::string(line.read ? "Y " : "N ") + line.title);
        return titles;
    }

    std::string home_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
};

TEST_F(ChannelQueries, ListsNewsNewestFirstByTheTreesRules) {
    EXPECT_EQ(Titles(ListChannelNews(DB(), 1, false)),
              (std::vector<std::string>{"N b", "Y a", "N d undated"}));
    EXPECT_EQ(Titles(ListChannelNews(DB(), 1, true)),
              (std::vector<std::string>{"N b", "N d undated"}));
    // Watches list what they match, hidden rows included, as they count them.
    EXPECT_EQ(Titles(ListChannelNews(DB(), 2, false)),
              (std::vector<std::string>{"N c hidden", "Y a"}));
    EXPECT_EQ(Titles(ListChannelNews(DB(), 3, false)),
              (std::vector<std::string>{"N b", "N c hidden"}));
    EXPECT_FALSE(ListChannelNews(DB(), 99, false).has_value());

    const auto lines = ListChannelNews(DB(), 1, false);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(lines->back().when, 44000); // no publication time: the download time
}

TEST_F(ChannelQueries, ChannelOfANewsItem) {
    EXPECT_EQ(ChannelOfNews(DB(), 1), 1);
    EXPECT_EQ(ChannelOfNews(DB(), 999), std::nullopt);
}

} // namespace
} // namespace tw
