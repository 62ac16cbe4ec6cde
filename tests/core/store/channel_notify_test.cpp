// Channels switched off for the desktop notices: on by default, off and on again through the
// statement the properties dialog queues, and the row gone with its channel.
#include "store/channel_notify.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tw {
namespace {

class ChannelNotifyTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        dm_ = std::make_unique<TDataModule>(Folder());
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind) values"
                     "(1,0,'One','http://a/',14),(2,0,'Two','http://b/',14)");
    }
    void TearDown() override {
        dm_.reset();
        TempFolderTest::TearDown();
    }
    TliteDB& DB() { return dm_->DB(); }
    void Run(const TChannelNotifyStatement& statement) {
        DB().SQLExec(statement.sql, statement.values);
    }

    std::unique_ptr<TDataModule> dm_;
};

TEST_F(ChannelNotifyTest, SwitchedOffChannelsAreQuietUntilSwitchedOnOrDeleted) {
    EXPECT_TRUE(ChannelNotifies(DB(), 1));
    EXPECT_TRUE(QuietChannels(DB()).empty());
    Run(ChannelNotifyStatement(1, false));
    Run(ChannelNotifyStatement(1, false)); // twice is once
    Run(ChannelNotifyStatement(2, false));
    EXPECT_FALSE(ChannelNotifies(DB(), 1));
    EXPECT_EQ(QuietChannels(DB()), (std::unordered_set<std::int64_t>{1, 2}));
    Run(ChannelNotifyStatement(1, true));
    EXPECT_TRUE(ChannelNotifies(DB(), 1));
    DB().SQLExec("delete from Channel where Channel_id=2");
    EXPECT_TRUE(QuietChannels(DB()).empty());
}

} // namespace
} // namespace tw
