// The tree commands' operations over a store in a temporary home: a folder beside a
// channel (never below a watch or a label), a rename that reaches the store before the
// caption (and none when the store refuses or is locked by another program), and deleting a
// branch with its rows, counts, hooks and cancellation, rolled back whole when the store
// fails.
#include "app/dispatcher.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "browse/tree_operations.h"
#include "browse/tree_update_host.h"
#include "feeds/update_engine.h"
#include "platform/errors.h"
#include "store/channel_net.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

class TreeOperations : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-ops-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_.HomeFolder = pattern + "/";
        settings_.UseCountsCache = false;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        // News (501) holds Sub (502) with Beta (2: 2 unread), then Alpha (1: 3 unread of 4);
        // Other (503) stays. The keys stay clear of those the store hands out to new folders.
        Group(501, 0, "News", 1);
        Group(502, 501, "Sub", 0);
        Group(503, 0, "Other", 3);
        Channel(1, 501, "Alpha", "rNNN");
        Channel(2, 502, "Beta", "NN");
        tree_ = std::make_unique<TChannelTree>();
        LoadChannelTree(*tree_, *dm_, settings_, {.withCounts = true});
        host_ = std::make_unique<TTreeUpdateHost>(*tree_, *dm_, settings_);
        engine_ = std::make_unique<TUpdateEngine>(*dm_, *host_, loop_, LoopPump(loop_), nullptr);
    }
    void TearDown() override {
        engine_.reset();
        host_.reset();
        tree_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }
    void Group(std::int64_t id, std::int64_t parent, const std::string& title, int lineNo) {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,?,?,'',0,?)",
                     {id, parent, title, lineNo});
    }
    // `reads`: one letter per item, "r" read, "N" unread.
    void Channel(std::int64_t id, std::int64_t group, const std::string& title,
                 const std::string& reads) {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,'http://example.com/feed',14,?,1,60,200,0,0)",
                     {id, group, title, static_cast<int>(id)});
        for (char read : reads)
            DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,watches) "
                         "values(?,?,?,'N','t','l','')",
                         {++lastNewsId_, id, std::string(1, read == 'r' ? 'Y' : 'N')});
    }
    // A watch in the Watches folder and a label in the Labels folder.
    void WatchAndLabel() {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,0,'Watches','',3,8),(?,0,'Labels','',4,9),(?,?,'Red','',5,0)",
                     {kWatchGroupKey, kLabelGroupKey, kRedLabelKey, kLabelGroupKey});
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(7,?,'Watch','',15,0,0,60,200,0,0)",
                     {kWatchGroupKey});
        tree_->Clear();
        LoadChannelTree(*tree_, *dm_, settings_, {.withCounts = true});
    }
    int Count(const std::string& sql) { return static_cast<int>(DB().SQLValueInt(sql, {}, -1)); }
    TTreeNode* Node(std::int64_t id, bool channel) { return FindNodeByID(*tree_, id, channel); }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    LoopDispatcher loop_;
    std::unique_ptr<TChannelTree> tree_;
    std::unique_ptr<TTreeUpdateHost> host_;
    std::unique_ptr<TUpdateEngine> engine_;
};

// An account's channels get their items from its sync: neither Update All, nor updating the
// account's node, nor a channel inside it reaches the update engine's queue.
TEST_F(TreeOperations, AccountChannelsAreNeverQueuedForUpdate) {
    DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                 "values(600,0,'Service','',16,5),(601,600,'Tech','',0,1)");
    Channel(8, 601, "Remote", "N");
    Channel(9, 600, "Remote top", "N");
    tree_->Clear();
    LoadChannelTree(*tree_, *dm_, settings_, {.withCounts = true});
    for (const std::string& ref : host_->FeedChannelRefs())
        EXPECT_FALSE(AccountNodeOf(tree_->FindByRefText(ref))) << ref;
    EXPECT_EQ(host_->FeedChannelRefs().size(), 2u); // Alpha and Beta
    EXPECT_FALSE(host_->FindEntry(Node(8, true)->RefText()));
    EXPECT_TRUE(host_->FindEntry(Node(1, true)->RefText()));

    EnqueueUpdate(*engine_, Node(600, false), kUpdateNow);
    EnqueueUpdate(*engine_, Node(9, true), kUpdateNow);
    EXPECT_TRUE(engine_->UpdateQueue().Empty());
}

TEST_F(TreeOperations, AGroupGoesBesideAChannelOrToTheTop) {
    TTreeNode* beside = AddGroupNode(*dm_, settings_, *tree_, Node(1, true), "Beside");
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(beside->Parent(), Node(501, false));
    TTreeNode* inside = AddGroupNode(*dm_, settings_, *tree_, Node(502, false), "Inside");
    EXPECT_EQ(inside->Parent(), Node(502, false));
    TTreeNode* top = AddGroupNode(*dm_, settings_, *tree_, nullptr, "Top");
    EXPECT_EQ(top->Parent(), nullptr);
    // The rows go through the SQL worker.
    ASSERT_TRUE(loop_.processUntil([this] { return !engine_->Busy(); }, 10000));
    EXPECT_EQ(Count("select count(*) from ChannelGroup where title='Beside' and Parent_id=501"), 1);
}

TEST_F(TreeOperations, AGroupNeverGoesBelowAWatchOrALabel) {
    WatchAndLabel();
    struct Case {
        std::int64_t nearId;
        bool nearChannel;
        const char* title;
    };
    for (const Case& c :
         {Case{7, false, "At watch"}, Case{kWatchGroupKey, false, "At watches"},
          Case{kRedLabelKey, false, "At label"}, Case{kLabelGroupKey, false, "At labels"}}) {
        SCOPED_TRACE(c.title);
        TTreeNode* near = Node(c.nearId, c.nearChannel);
        ASSERT_NE(near, nullptr);
        TTreeNode* group = AddGroupNode(*dm_, settings_, *tree_, near, c.title);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Parent(), nullptr);
    }
    ASSERT_TRUE(loop_.processUntil([this] { return !engine_->Busy(); }, 10000));
    EXPECT_EQ(Count("select count(*) from ChannelGroup where title like 'At %' and Parent_id=0"),
              4);
    // They are all there at the next start.
    tree_->Clear();
    LoadChannelTree(*tree_, *dm_, settings_, {.withCounts = true});
    int found = 0;
    tree_->ForEach([&](TTreeNode& node) {
        if (node.Data()->Title.rfind("At ", 0) == 0)
            ++found;
    });
    EXPECT_EQ(found, 4);
}

TEST_F(TreeOperations, RenameWritesTheStoreBeforeTheCaption) {
    TTreeNode* alpha = Node(1, true);
    EXPECT_TRUE(RenameNode(*dm_, alpha, "Alpha 100%"));
    EXPECT_EQ(alpha->Text(), "Alpha 100%(3/4)");
    EXPECT_EQ(Count("select count(*) from Channel where title='Alpha 100#1$;'"), 1);
    // Empty and unchanged titles write nothing.
    DB().SQLExec("update Channel set title='behind' where Channel_id=1");
    EXPECT_FALSE(RenameNode(*dm_, alpha, ""));
    EXPECT_FALSE(RenameNode(*dm_, alpha, "Alpha 100%"));
    EXPECT_EQ(Count("select count(*) from Channel where title='behind'"), 1);
    // A store that refuses the row leaves the title and the caption as they were.
    DB().SQLExec("create trigger refuse before update on ChannelGroup "
                 "begin select raise(abort, 'refused'); end");
    TTreeNode* news = Node(501, false);
    const std::string caption = news->Text();
    EXPECT_THROW(RenameNode(*dm_, news, "Renamed"), std::exception);
    EXPECT_EQ(news->Data()->Title, "News");
    EXPECT_EQ(news->Text(), caption);
}

TEST_F(TreeOperations, DeletingABranchRemovesRowsCountsAndNodes) {
    std::vector<std::string> removed;
    int steps = 0;
    TDeleteHooks hooks;
    hooks.beforeRemove = [&](TTreeNode* node) { removed.push_back(node->Data()->Title); };
    hooks.progress = [&](int count) { steps += count; };
    DeleteNodeBranch(*dm_, *engine_, *tree_, Node(502, false), hooks);
    EXPECT_EQ(removed, (std::vector<std::string>{"Beta", "Sub"}));
    EXPECT_EQ(steps, 2 + 20);
    EXPECT_EQ(Node(502, false), nullptr);
    EXPECT_EQ(Count("select count(*) from News where Channel_id=2"), 0);
    EXPECT_EQ(Count("select count(*) from Channel where Channel_id=2"), 0);
    EXPECT_EQ(Count("select count(*) from ChannelGroup where Group_ID=502"), 0);
    // News showed 5 unread below it; Beta's 2 went with it.
    EXPECT_EQ(Node(501, false)->Data()->Total, 3);
    EXPECT_EQ(Node(501, false)->Text(), "News(3)");
    EXPECT_FALSE(engine_->SqlWorkerRunning());
}

// A deleted channel's password leaves the secret store; a channel that stays keeps its own.
TEST_F(TreeOperations, DeletingAChannelForgetsItsPassword) {
    ::setenv("TIDEWIRE_SECRET_STORE", "memory", 1);
    for (std::int64_t id : {1, 2}) {
        TChannelNet net;
        net.ChannelID = id;
        net.UserName = "reader";
        SaveChannelNet(DB(), net);
        KeepChannelPassword(settings_.HomeFolder, id, "secret-" + std::to_string(id));
    }
    DeleteNodeBranch(*dm_, *engine_, *tree_, Node(502, false));
    EXPECT_EQ(ChannelPassword(settings_.HomeFolder, 2), std::nullopt);
    EXPECT_EQ(ChannelPassword(settings_.HomeFolder, 1), "secret-1");
    EXPECT_EQ(Count("select count(*) from channel_net where Channel_id=2"), 0);
}

TEST_F(TreeOperations, ACancelledDeleteKeepsWhatIsLeft) {
    // Children go last first (News holds Sub, then Alpha): Alpha goes, then the user cancels.
    int removed = 0;
    int steps = 0;
    TDeleteHooks hooks;
    hooks.beforeRemove = [&](TTreeNode*) { ++removed; };
    hooks.progress = [&](int count) { steps += count; };
    hooks.cancelled = [&] { return steps >= 10 + 1; };
    DeleteNodeBranch(*dm_, *engine_, *tree_, Node(501, false), hooks);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(Node(1, true), nullptr);
    EXPECT_EQ(Count("select count(*) from Channel where Channel_id=1"), 0);
    ASSERT_NE(Node(501, false), nullptr);
    EXPECT_NE(Node(2, true), nullptr);
    EXPECT_EQ(Count("select count(*) from Channel where Channel_id=2"), 1);
    EXPECT_EQ(Node(501, false)->Data()->Total, 2);
}

TEST_F(TreeOperations, AFailedDeleteLeavesTheStoreAndTheTreeWhole) {
    // The store refuses half-way: Beta's rows are gone inside the transaction when the folder
    // row is refused.
    DB().SQLExec("create trigger refuse before delete on ChannelGroup "
                 "begin select raise(abort, 'refused'); end");
    std::vector<std::string> removed;
    TDeleteHooks hooks;
    hooks.beforeRemove = [&](TTreeNode* node) { removed.push_back(node->Data()->Title); };
    EXPECT_THROW(DeleteNodeBranch(*dm_, *engine_, *tree_, Node(502, false), hooks), DatabaseError);
    EXPECT_TRUE(removed.empty());
    EXPECT_FALSE(DB().InTransaction());
    EXPECT_NE(Node(502, false), nullptr);
    EXPECT_NE(Node(2, true), nullptr);
    EXPECT_EQ(Count("select count(*) from Channel where Channel_id=2"), 1);
    EXPECT_EQ(Count("select count(*) from News where Channel_id=2"), 2);
    EXPECT_EQ(Node(501, false)->Text(), "News(5)");
    EXPECT_FALSE(engine_->SqlWorkerRunning());
}

// Another program holds the store's write lock: rename and delete fail with the store's error
// once the (shortened) wait runs out, and nothing of either is done.
TEST_F(TreeOperations, RenameAndDeleteFailWholeWhileTheStoreIsLocked) {
    TliteDB other;
    other.SetDefaultDir(DB().DefaultDir());
    other.SetDatabase(DB().Database());
    other.SetDefaultExt(DB().DefaultExt());
    other.Connect();
    other.SQLExec("begin exclusive");
    DB().SetBusyTimeout(50);
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"rename", [this] { RenameNode(*dm_, Node(1, true), "Renamed"); }},
        {"delete", [this] { DeleteNodeBranch(*dm_, *engine_, *tree_, Node(501, false)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_NE(std::string(error.what()).find("locked"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(DB().InTransaction());
        EXPECT_EQ(Node(1, true)->Data()->Title, "Alpha");
        EXPECT_NE(Node(501, false), nullptr);
        EXPECT_NE(Node(2, true), nullptr);
    }
    other.SQLExec("rollback");
    EXPECT_EQ(Count("select count(*) from Channel where title='Alpha'"), 1);
    EXPECT_EQ(Count("select count(*) from ChannelGroup where Group_ID in (501,502)"), 2);
}

} // namespace
} // namespace tw
