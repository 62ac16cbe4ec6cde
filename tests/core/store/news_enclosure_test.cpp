// Every enclosure of an item kept beside it: written with the item by the update and by a
// sync, read back by item, by id and by channel, read from the stored tag of an item without
// rows, filled in when the table is made, and gone with the item.
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"
#include "store/news_store.h"
#include "store/store_schema.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tw {
namespace {

TEnclosureRow Enclosure(std::string url, std::string type = {}, std::int64_t length = -1,
                        int duration = -1, std::string thumbnail = {}) {
    TEnclosureRow row;
    row.url = std::move(url);
    row.type = std::move(type);
    row.length = length;
    row.duration = duration;
    row.thumbnail = std::move(thumbnail);
    return row;
}

class NewsEnclosureTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                     "(1,0,'Pod 100#1$;','http://a/',14),(2,0,'Other','http://b/',14)");
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }

    TNewsRow Row(const std::string& title, std::vector<TEnclosureRow> enclosures) {
        TNewsRow row = MakeNewsRow(title, "http://a/" + title, "", "", "text",
                                   enclosures.empty() ? "" : EnclosureTag(enclosures.front()), "",
                                   0);
        row.enclosures = std::move(enclosures);
        return row;
    }

    std::unique_ptr<TDataModule> dm_;
};

TEST_F(NewsEnclosureTest, StoredWithTheItemAndLoadedByItemIdAndChannel) {
    TNewsStore store(DB());
    std::vector<TNewsRow> rows;
    rows.push_back(Row("old", {Enclosure("http://a/old.mp3", "audio/mpeg", 10)}));
    rows.back().pubTime = 40000;
    rows.push_back(Row("new", {Enclosure("http://a/1.mp3", "audio/mpeg", 1234, 75, "http://a/1.jpg"),
                               Enclosure("http://a/1.mp4", "video/mp4")}));
    rows.back().pubTime = 45000;
    rows.push_back(Row("none", {}));
    rows.push_back(Row("hidden", {Enclosure("http://a/h.mp3")}));
    rows.back().mark = 'H';
    const TStoreItemsResult result = store.StoreItems(1, rows, 45001, 0, 0, {});
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.stored, 4);
    const std::int64_t newId =
        DB().SQLValueInt("select New_id from news where title='new'", {}, 0);

    const std::vector<TEnclosureRow> item = LoadItemEnclosures(DB(), newId);
    ASSERT_EQ(item.size(), 2u);
    EXPECT_GT(item[0].id, 0);
    EXPECT_EQ(item[0].itemId, newId);
    EXPECT_EQ(item[0].channelId, 1);
    EXPECT_EQ(item[0].ordinal, 0);
    EXPECT_EQ(item[0].url, "http://a/1.mp3");
    EXPECT_EQ(item[0].length, 1234);
    EXPECT_EQ(item[0].duration, 75);
    EXPECT_EQ(item[0].thumbnail, "http://a/1.jpg");
    EXPECT_EQ(item[0].itemTitle, "new");
    EXPECT_EQ(item[0].channelTitle, "Pod 100%"); // the store's percent form restored
    EXPECT_EQ(item[1].ordinal, 1);
    EXPECT_EQ(item[1].type, "video/mp4");
    EXPECT_EQ(item[1].length, -1);
    EXPECT_EQ(item[1].duration, -1);

    const std::optional<TEnclosureRow> byId = LoadEnclosure(DB(), item[1].id);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->url, "http://a/1.mp4");
    EXPECT_FALSE(LoadEnclosure(DB(), item[1].id + 100));
    EXPECT_FALSE(LoadEnclosure(DB(), 0));
    EXPECT_FALSE(LoadEnclosure(DB(), -1));

    // Newest items first, each item's in order; the hidden item is left out.
    std::vector<std::string> channel;
    for (const TEnclosureRow& row : LoadChannelEnclosures(DB(), 1))
        channel.push_back(row.url);
    EXPECT_EQ(channel,
              (std::vector<std::string>{"http://a/1.mp3", "http://a/1.mp4", "http://a/old.mp3"}));
    EXPECT_TRUE(LoadChannelEnclosures(DB(), 2).empty());

    // The item's own row keeps the first enclosure's tag, as older builds read it.
    EXPECT_EQ(DB().SQLValue("select enclosure from news where New_id=?", {newId}, ""),
              "<enclosure url=\"http://a/1.mp3\" length=\"1234\" type=\"audio/mpeg\"/>");

    // A synced item's enclosure is written in the caller's transaction.
    TTransaction transaction(DB());
    const std::int64_t synced =
        store.InsertItem(2, Row("synced", {Enclosure("https://b/s.ogg")}), 45002, false);
    transaction.Commit();
    ASSERT_EQ(LoadItemEnclosures(DB(), synced).size(), 1u);
    EXPECT_EQ(LoadItemEnclosures(DB(), synced)[0].channelId, 2);

    // Deleting items (or their channel's items) takes their rows along; ids are not reused.
    const std::int64_t highest = DB().SQLValueInt("select max(Enclosure_id) from news_enclosure",
                                                  {}, 0);
    DB().SQLExec("delete from news where New_id=?", {synced});
    DB().SQLExec("delete from news where Channel_id=1 and title<>'old'");
    EXPECT_EQ(DB().SQLValueInt("select count(*) from news_enclosure", {}, -1), 1);
    EXPECT_FALSE(LoadEnclosure(DB(), item[0].id));
    StoreItemEnclosures(DB(), synced, 2, {Enclosure("http://b/again.mp3")});
    EXPECT_GT(DB().SQLValueInt("select max(Enclosure_id) from news_enclosure", {}, 0), highest);
}

TEST_F(NewsEnclosureTest, ItemsWithoutRowsAreReadFromTheirStoredTag) {
    // As an older build stores items: the tag (in the store's percent form) and no rows; an
    // account sync of an earlier build kept the bare address.
    DB().SQLExec(
        "insert into News(New_id,Channel_id,title,link,enclosure,pubtime) values"
        "(1,1,'first','',?,3),(2,1,'bare','','https://a/bare.mp3',2),"
        "(3,1,'unsafe','','<enclosure url=\"javascript:alert(1)\"/>',1),"
        "(4,1,'relative','','<enclosure url=\"x.mp3\"/>',0)",
        {"<enclosure url=\"http://a/100#1$;.mp3?a=1&amp;b=2\" length=\"-3\" type=\"audio/mpeg\"/>"});
    const std::vector<TEnclosureRow> first = LoadItemEnclosures(DB(), 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, StoredTagEnclosureId(1));
    EXPECT_LT(first[0].id, -1); // never taken for a command link without a number
    EXPECT_EQ(first[0].url, "http://a/100%.mp3?a=1&b=2");
    EXPECT_EQ(first[0].type, "audio/mpeg");
    EXPECT_EQ(first[0].length, -1);
    EXPECT_EQ(first[0].itemTitle, "first");
    const std::optional<TEnclosureRow> byId = LoadEnclosure(DB(), first[0].id);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->url, first[0].url);
    EXPECT_EQ(LoadItemEnclosures(DB(), 2).at(0).url, "https://a/bare.mp3");
    // Unsafe and relative addresses are never listed.
    EXPECT_TRUE(LoadItemEnclosures(DB(), 3).empty());
    EXPECT_TRUE(LoadItemEnclosures(DB(), 4).empty());
    EXPECT_EQ(LoadChannelEnclosures(DB(), 1).size(), 2u);

    // Once an item has rows, its stored tag is no longer read, nor its id given.
    StoreItemEnclosures(DB(), 1, 1, {Enclosure("http://a/row.mp3")});
    ASSERT_EQ(LoadItemEnclosures(DB(), 1).size(), 1u);
    EXPECT_EQ(LoadItemEnclosures(DB(), 1)[0].url, "http://a/row.mp3");
    EXPECT_FALSE(LoadEnclosure(DB(), StoredTagEnclosureId(1)));
}

TEST_F(NewsEnclosureTest, AStoreWithoutTheTableGetsRowsFromTheStoredTags) {
    DB().SQLExec("drop table news_enclosure");
    DB().SQLExec("delete from system where name=?",
                 {std::string(kFeaturePrefix) + "NewsEnclosureTable"});
    DB().SQLExec("insert into News(New_id,Channel_id,title,link,enclosure) values"
                 "(1,1,'a','','<enclosure url=\"http://a/a.mp3\" length=\"5\"/>'),"
                 "(2,2,'b','','<enclosure url=\"file:///etc/passwd\"/>'),(3,2,'c','',NULL)");
    AddStoreFeatures(DB());
    const std::vector<TEnclosureRow> rows = LoadItemEnclosures(DB(), 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].id, 0);
    EXPECT_EQ(rows[0].length, 5);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from news_enclosure", {}, -1), 1);
}

} // namespace
} // namespace tw
