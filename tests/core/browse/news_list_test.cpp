// The news list over a store in a temporary home: the filter bar's conditions and what they
// load, the counts after loading, sorting, reuse of items, and the commands that change read
// state, labels, hiding and clearing, each checked against a fresh recount of the tree.
#include "app/message_box.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/news_list.h"
#include "platform/date_time.h"
#include "store/data_module.h"
#include "store/lite_db.h"
#include "store/news_story.h"
#include "store/quote_sql.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Answers every question with `answer` and remembers the texts.
class AnsweringHandler : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override {
        texts.push_back(request.text);
        return answer;
    }
    int answer = mbYes;
    std::vector<std::string> texts;
};

// Runs statements at once and remembers them.
class RecordingQueue : public TStatementSink {
public:
    explicit RecordingQueue(TliteDB& db) : db_(db) {}
    void QueueSQL(std::string sql, std::vector<SQLParam> values, bool startWorker) override {
        statements.push_back(sql);
        starts += startWorker ? 1 : 0;
        db_.SQLExec(sql, values);
    }
    void StartSqlWorker() override { ++starts; }
    bool PauseSqlWorker() override {
        ++pauses;
        return false;
    }
    void ResumeSqlWorker() override { ++resumes; }
    std::vector<std::string> statements;
    int starts = 0;
    int pauses = 0;
    int resumes = 0;

private:
    TliteDB& db_;
};

// Holds statements back until Flush, as the SQL worker does while it is busy.
class HeldQueue : public TStatementSink {
public:
    explicit HeldQueue(TliteDB& db) : db_(db) {}
    void QueueSQL(std::string sql, std::vector<SQLParam> values, bool) override {
        held_.push_back({std::move(sql), std::move(values)});
        ++queued_;
    }
    void StartSqlWorker() override {}
    bool PauseSqlWorker() override { return false; }
    void ResumeSqlWorker() override {}
    std::uint64_t QueuedThrough() const override { return queued_; }
    std::uint64_t WrittenThrough() const override { return written_; }
    void Flush() {
        for (const auto& [sql, values] : held_)
            db_.SQLExec(sql, values);
        held_.clear();
        written_ = queued_;
    }

private:
    TliteDB& db_;
    std::vector<std::pair<std::string, std::vector<SQLParam>>> held_;
    std::uint64_t queued_ = 0;
    std::uint64_t written_ = 0;
};

class NewsList : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-news-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        settings_.HomeFolder = pattern + "/";
        settings_.UseCountsCache = false;
        dm_ = std::make_unique<TDataModule>(settings_.HomeFolder);
        queue_ = std::make_unique<RecordingQueue>(dm_->DB());
        SetMessageBoxHandler(&answers_);
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        list_.reset();
        dm_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(settings_.HomeFolder, ignored);
    }

    TliteDB& DB() { return dm_->DB(); }

    void Group(std::int64_t id, std::int64_t parent, const std::string& title, TNodeKind kind,
               int lineNo) {
        DB().SQLExec("insert into ChannelGroup(Group_ID,Parent_id,title,link,kind,line_No) "
                     "values(?,?,?,'',?,?)",
                     {id, parent, title, StoredNumber(kind), lineNo});
    }
    void Channel(std::int64_t id, std::int64_t group, const std::string& title, int lineNo,
                 TNodeKind kind = TNodeKind::Channel,
                 const std::string& link = "http://example.com/feed") {
        DB().SQLExec("insert into Channel(Channel_id,Group_ID,title,link,kind,line_No,"
                     "autoupdate,interval,maxnews,content,downtime) "
                     "values(?,?,?,?,?,?,1,60,200,1234,40000.5)",
                     {id, group, title, link, StoredNumber(kind), lineNo});
    }
    // One news row (its title in the store's percent form); returns its id.
    std::int64_t News(std::int64_t channel, char read, char mark, const std::string& title,
                      TDateTime pubTime = 45000.25, const std::string& watches = "",
                      const std::string& link = "") {
        const std::int64_t id = ++lastNewsId_;
        DB().SQLExec("insert into News(New_id,Channel_id,ifread,mark,title,link,author,"
                     "category,description,pubtime,watches) values(?,?,?,?,?,?,'au','cat',"
                     "'desc',?,?)",
                     {id, channel, SQLChar(read), SQLChar(mark), QuoteSQL(title, false),
                      link.empty() ? "http://example.com/" + std::to_string(id) : link, pubTime,
                      watches});
        return id;
    }

    // Folder "News" (101) with channel "Ten" (1: 4 unread, 6 read, one hidden more) and the
    // subfolder "Local" (103) with channel "Mixed" (2); a top-level channel "Top" (4); the
    // Labels folder with its labels.
    void BuildFixture() {
        Group(kLabelGroupKey, 0, "Label", TNodeKind::LabelGroup, 900);
        Group(kRedLabelKey, kLabelGroupKey, "Red", TNodeKind::Label, 10);
        Group(kGreenLabelKey, kLabelGroupKey, "Green", TNodeKind::Label, 20);
        Group(kBlueLabelKey, kLabelGroupKey, "Blue", TNodeKind::Label, 30);
        Group(101, 0, "News", TNodeKind::Group, 1);
        Group(103, 101, "Local", TNodeKind::Group, 1);
        Channel(1, 101, "Ten", 2);
        for (int i = 0; i < 10; ++i)
            News(1, i < 4 ? 'N' : 'Y', 'N', "item " + std::to_string(i), 45000.0 + i);
        News(1, 'N', 'H', "hidden one");
        Channel(2, 103, "Mixed", 1);
        News(2, 'N', 'N', "50% off");
        News(2, 'N', 'N', "500 items");
        News(2, 'Y', 'N', "O'Brien speaks");
        News(2, 'N', 'G', "a_b");
        News(2, 'N', 'R', "axb");
        Channel(4, 0, "Top", 1);
        News(4, 'N', 'N', "top news");
        Load();
    }

    void Load() {
        list_.reset();
        LoadChannelTree(tree_, *dm_, settings_, {.withCounts = true});
        list_ = std::make_unique<TNewsList>(*dm_, tree_, model_, *queue_);
    }

    TTreeNode* Node(std::int64_t id, bool channel) { return FindNodeByID(tree_, id, channel); }

    // Selects the node and loads its news through the filter bar.
    void Show(TTreeNode* node) {
        tree_.Select(node);
        list_->ShowNodeNews(node, true, false);
    }

    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (int i = 0; i < model_.Count(); ++i)
            titles.push_back(model_.Item(i)->Title());
        return titles;
    }

    // Every node's caption after a fresh load from the store, in flat order.
    std::vector<std::string> Recount() {
        TChannelTree fresh;
        LoadChannelTree(fresh, *dm_, settings_, {.withCounts = true});
        std::vector<std::string> captions;
        for (TTreeNode* node : fresh.Items())
            captions.push_back(CountText(node));
        return captions;
    }
    std::vector<std::string> Counts() const {
        std::vector<std::string> captions;
        for (TTreeNode* node : tree_.Items())
            captions.push_back(CountText(node));
        return captions;
    }
    static std::string CountText(const TTreeNode* node) {
        return node->Data()->Title + " " + std::to_string(node->Data()->Total) + "/" +
               std::to_string(node->Data()->ReadCount);
    }

    // The star change queued for the service of an account item: its value, or "".
    std::string Pending(std::int64_t id) {
        return DB().SQLValue("select value from sync_pending where New_id=? and flag='s'", {id},
                             "");
    }

    std::string Stored(std::int64_t id, const char* column) {
        return DB().SQLValue(std::string("select ") + column + " from News where New_id=?", {id},
                             "");
    }

    TTreeSettings settings_;
    std::unique_ptr<TDataModule> dm_;
    std::int64_t lastNewsId_ = 0; // news rows of the fixture take 1, 2, ...
    std::unique_ptr<RecordingQueue> queue_;
    AnsweringHandler answers_;
    TChannelTree tree_;
    TNewsListModel model_;
    std::unique_ptr<TNewsList> list_;
};

TEST(NewsFilter, ConditionsOfTheFilterBar) {
    const TDateTime today = 46000.0;
    struct Case {
        int time, state;
        std::string title;
        TNodeKind kind;
        std::string sql;
        std::vector<SQLParam> values;
    };
    const std::vector<Case> cases = {
        {4, 3, "", TNodeKind::Channel, "", {}},
        {2, 0, "", TNodeKind::Channel, "(pubtime>=?) and (ifread='N')", {today - 7}},
        {0, 3, "", TNodeKind::Channel, "pubtime>=?", {today}},
        {3, 1, "", TNodeKind::Watch, "(pubtime>=?) and (ifread='Y')", {today - 15}},
        {4, 2, "", TNodeKind::Channel, "mark<>'N' and mark<>'H'", {}},
        {4, 2, "", TNodeKind::FavoriteFolder, "", {}},
        {1, 0, "", TNodeKind::Label, "pubtime>=?", {today - 3}},
        {4,
         3,
         "it's 50%_x",
         TNodeKind::Channel,
         "title like ? escape '\\'",
         {std::string("%it's 50#1$;\\_x%")}},
        {4, 0, "a\\b", TNodeKind::Label, "title like ? escape '\\'", {std::string("%a\\\\b%")}},
        {1,
         0,
         "x",
         TNodeKind::Channel,
         "(pubtime>=?) and (ifread='N') and title like ? escape '\\'",
         {today - 3, std::string("%x%")}},
        {9, 7, "", TNodeKind::Channel, "", {}},
    };
    for (const Case& c : cases) {
        TNewsFilter filter;
        filter.TimeIndex = c.time;
        filter.StateIndex = c.state;
        filter.Title = c.title;
        const TNewsCondition condition = BuildFilterCondition(filter, c.kind, today);
        EXPECT_EQ(condition.sql, c.sql) << c.time << "/" << c.state << "/" << c.title;
        ASSERT_EQ(condition.values.size(), c.values.size()) << c.sql;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(condition.values[i].Value(), c.values[i].Value()) << c.sql;
    }
}

TEST(NewsFilter, HistoryKeepsSixtyNewestFirstWithoutDuplicates) {
    std::vector<std::string> history;
    for (int i = 0; i < 70; ++i)
        AddToHistory(history, "t" + std::to_string(i));
    ASSERT_EQ(history.size(), 60u);
    EXPECT_EQ(history.front(), "t69");
    EXPECT_EQ(history.back(), "t10");
    AddToHistory(history, "t30");
    EXPECT_EQ(history.size(), 60u);
    EXPECT_EQ(history.front(), "t30");
    EXPECT_EQ(std::count(history.begin(), history.end(), "t30"), 1);
    AddToHistory(history, "");
    EXPECT_EQ(history.front(), "t30");
}

TEST_F(NewsList, TitleFilterMatchesQuotesAndWildcardsLiterally) {
    BuildFixture();
    TTreeNode* mixed = Node(2, true);
    const struct {
        std::string title;
        std::vector<std::string> expected;
    } cases[] = {
        {"50%", {"50% off"}}, {"O'Brien", {"O'Brien speaks"}}, {"a_b", {"a_b"}}, {"%", {"50% off"}},
        {"' or '1'='1", {}},
    };
    for (const auto& c : cases) {
        list_->Filter().Title = c.title;
        Show(mixed);
        auto titles = Titles();
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, c.expected) << c.title;
    }
}

TEST_F(NewsList, ReadFilterCountsTheFullChannelAndResetRestoresCounts) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    TTreeNode* news = Node(101, false);
    EXPECT_EQ(ten->Text(), "Ten(4/10)");
    const int groupBefore = news->Data()->Total;

    list_->Filter().StateIndex = 1; // read
    Show(ten);
    EXPECT_EQ(model_.Count(), 6);
    // The caption keeps the channel's own counts under the filter.
    EXPECT_EQ(ten->Text(), "Ten(4/10)");
    EXPECT_EQ(news->Data()->Total, groupBefore);

    list_->ResetFilterBar();
    EXPECT_EQ(list_->Filter().StateIndex, kFilterStateAll);
    Show(ten);
    EXPECT_EQ(model_.Count(), 10);
    EXPECT_EQ(ten->Text(), "Ten(4/10)");
    EXPECT_EQ(Counts(), Recount());
}

// The full counts of a filtered channel leave out hidden rows, read or unread, as a recount
// does; they are counted apart from the channel's other rows.
TEST_F(NewsList, FilteredChannelCountsLeaveOutHiddenReadAndUnreadRows) {
    BuildFixture();
    DB().SQLExec("update News set mark='H' where title in ('item 0','item 9')");
    Load();
    TTreeNode* ten = Node(1, true);
    ASSERT_EQ(ten->Text(), "Ten(3/8)");
    for (int state : {0, 1, 2}) {
        list_->Filter().StateIndex = state;
        Show(ten);
        EXPECT_EQ(ten->Text(), "Ten(3/8)") << state;
        EXPECT_EQ(Counts(), Recount()) << state;
    }
}

TEST_F(NewsList, TimeAndUnreadFilterOnAChannel) {
    BuildFixture();
    Channel(7, 0, "Dated", 5);
    News(7, 'N', 'N', "today", Today() + 0.5);
    News(7, 'N', 'N', "five days", Today() - 5);
    News(7, 'Y', 'N', "read recent", Today() - 1);
    News(7, 'N', 'N', "old", Today() - 20);
    Load();
    TTreeNode* dated = Node(7, true);
    list_->Filter().TimeIndex = 2;  // seven days
    list_->Filter().StateIndex = 0; // unread
    Show(dated);
    auto titles = Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"five days", "today"}));
    // The caption keeps the channel's own counts: three unread of four.
    EXPECT_EQ(dated->Text(), "Dated(3/4)");
    list_->Filter().TimeIndex = 0;
    Show(dated);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"today"}));
}

TEST_F(NewsList, CaptionsKeepTheRealCountsWhateverTheFilter) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    TTreeNode* mixed = Node(2, true);
    TTreeNode* red = Node(kRedLabelKey, false);
    const std::vector<std::string> before = Counts();
    struct Step {
        int state;
        const char* title;
    } steps[] = {{2, ""}, {1, ""}, {0, ""}, {3, "item 1"}, {2, "axb"}, {3, "nothing like it"}};
    for (const Step& step : steps) {
        list_->Filter().StateIndex = step.state;
        list_->Filter().Title = step.title;
        for (TTreeNode* node : {ten, mixed, red})
            Show(node);
        EXPECT_EQ(ten->Text(), "Ten(4/10)") << step.state << " " << step.title;
        EXPECT_EQ(mixed->Text(), "Mixed(4/5)") << step.state << " " << step.title;
        EXPECT_EQ(red->Text(), "Red(1)") << step.state << " " << step.title;
        EXPECT_EQ(Counts(), before) << step.state << " " << step.title;
    }
    list_->ResetFilterBar();
    Show(ten);
    EXPECT_EQ(model_.Count(), 10);
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, AFolderListsTheNewsOfItsChannelsNewestFirstThroughTheFilter) {
    BuildFixture();
    DB().SQLExec("update News set pubtime=46000 where title='a_b'");
    TTreeNode* folder = Node(101, false);
    Show(folder);
    const std::vector<std::string> all = Titles();
    // Ten shown items of "Ten" and five of "Mixed" below the subfolder; no hidden one, nothing
    // of the top-level channel.
    EXPECT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front(), "a_b");
    EXPECT_EQ(all[1], "item 9");
    EXPECT_EQ(std::count(all.begin(), all.end(), "top news"), 0);
    EXPECT_EQ(list_->ListNode(), folder);
    list_->Filter().StateIndex = 0; // unread
    Show(folder);
    EXPECT_EQ(model_.Count(), 8);
    list_->Filter().Title = "50%";
    Show(folder);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"50% off"}));

    // Reading in the folder's list counts in the item's channel and the folders above it.
    list_->ResetFilterBar();
    Show(folder);
    EXPECT_EQ(folder->Text(), "News(8)");
    list_->Commands().MarkItemRead(model_.Item(0)); // "a_b" of Mixed
    EXPECT_EQ(Node(2, true)->Text(), "Mixed(3/5)");
    EXPECT_EQ(folder->Text(), "News(7)");
    EXPECT_EQ(Node(103, false)->Text(), "Local(3)");
    EXPECT_EQ(Stored(model_.Item(0)->Data()->NewsID, "ifread"), "Y");
}

TEST_F(NewsList, SelectedItemsAreMarkedUnreadAgainAndNextUnreadWalksTheChannels) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    Show(ten);
    model_.Select(6); // a read item
    ASSERT_EQ(model_.Selected()->Data()->ReadFlag, kRead);
    list_->Commands().MarkSelectedItem(false);
    EXPECT_EQ(model_.Selected()->Data()->ReadFlag, kUnread);
    EXPECT_EQ(Stored(model_.Selected()->Data()->NewsID, "ifread"), "N");
    EXPECT_EQ(ten->Text(), "Ten(5/10)");
    EXPECT_EQ(Node(101, false)->Text(), "News(9)");
    list_->Commands().MarkSelectedItem(true);
    EXPECT_EQ(ten->Text(), "Ten(4/10)");
    EXPECT_EQ(Counts(), Recount());

    // Next unread: the four unread items of "Ten", then "Top" after it in the tree, then from
    // the top again into "Mixed", each read as it is shown.
    model_.Select(-1);
    std::vector<std::string> walked;
    for (int i = 0; i < 20; ++i) {
        if (list_->Commands().NextUnread() == TNewsCommands::TNextUnread::None)
            break;
        walked.push_back(model_.Selected()->Title());
    }
    EXPECT_EQ(walked.size(), 4u + 4u + 1u);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), "top news"), 1);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), "axb"), 1);
    EXPECT_EQ(ten->Text(), "Ten(0/10)");
    EXPECT_EQ(Node(2, true)->Text(), "Mixed(0/5)");
    EXPECT_EQ(walked[4], "top news");
    EXPECT_EQ(tree_.Selected(), Node(2, true));
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, PriorUnreadWalksBackwardsThroughTheChannelsAndToggleReadFlipsTheMark) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    Show(ten);
    model_.Select(model_.Count() - 1);
    std::vector<std::string> walked;
    for (int i = 0; i < 20; ++i) {
        if (list_->Commands().PriorUnread() == TNewsCommands::TNextUnread::None)
            break;
        walked.push_back(model_.Selected()->Title());
    }
    // The four unread items of "Ten" from the bottom up, then "Mixed" before it in the tree
    // (from its last unread item), then from the bottom again into "Top".
    ASSERT_EQ(walked.size(), 4u + 4u + 1u);
    EXPECT_EQ(std::count(walked.begin(), walked.end(), "axb"), 1);
    EXPECT_EQ(walked[8], "top news");
    EXPECT_EQ(tree_.Selected(), Node(4, true));
    EXPECT_EQ(ten->Text(), "Ten(0/10)");
    EXPECT_EQ(Node(2, true)->Text(), "Mixed(0/5)");
    EXPECT_EQ(Counts(), Recount());

    // Toggling the shown (read) item makes it unread and back, in the list, counts and store.
    const std::int64_t id = model_.Selected()->Data()->NewsID;
    list_->Commands().ToggleSelectedRead();
    EXPECT_EQ(model_.Selected()->Data()->ReadFlag, kUnread);
    EXPECT_EQ(Stored(id, "ifread"), "N");
    EXPECT_EQ(Node(4, true)->Text(), "Top(1/1)");
    list_->Commands().ToggleSelectedRead();
    EXPECT_EQ(Stored(id, "ifread"), "Y");
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, HiddenItemsShowInNoChannelListButInAQueryWithHidden) {
    BuildFixture();
    Show(Node(1, true));
    for (const std::string& title : Titles())
        EXPECT_NE(title, "hidden one");
    TNewsCondition condition{"Channel_id=?", {1}};
    EXPECT_TRUE(list_->LoadNewsList(nullptr, condition, {.query = true, .includeHidden = true}));
    EXPECT_EQ(model_.Count(), 11);
    // A search load leaves the list's node as it was.
    EXPECT_EQ(list_->ListNode(), Node(1, true));
}

TEST_F(NewsList, LabelListIgnoresTheStateFilterAndBringsItsCountInStep) {
    BuildFixture();
    TTreeNode* red = Node(kRedLabelKey, false);
    DB().SQLExec("update News set mark='R' where title like 'item%'");
    list_->Filter().StateIndex = 1; // read: ignored for labels
    Show(red);
    EXPECT_EQ(model_.Count(), 11); // ten items and "axb"
    EXPECT_EQ(red->Text(), "Red(11)");
    list_->Filter().Title = "axb";
    Show(red);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"axb"}));
    EXPECT_EQ(red->Text(), "Red(11)");
}

TEST_F(NewsList, SortingByDateTwiceReversesAndSetsHeaderImages) {
    BuildFixture();
    model_.SetSortColumn(0);
    Show(Node(1, true));
    EXPECT_EQ(model_.HeaderImage(kDateColumn), kSortDescendingImage);
    model_.SetSortDescending(true);
    model_.SortByColumn(kDateColumn);
    EXPECT_EQ(model_.HeaderImage(kDateColumn), kSortAscendingImage);
    EXPECT_EQ(model_.Item(0)->Title(), "item 0");
    EXPECT_EQ(model_.Item(9)->Title(), "item 9");
    model_.SortByColumn(kDateColumn);
    EXPECT_EQ(model_.HeaderImage(kDateColumn), kSortDescendingImage);
    EXPECT_EQ(model_.Item(0)->Title(), "item 9");
    EXPECT_EQ(model_.Item(9)->Title(), "item 0");
    // A reload keeps the sort; a title sort clears the date column's image.
    Show(Node(1, true));
    EXPECT_EQ(model_.Item(0)->Title(), "item 9");
    model_.SortByColumn(kTitleColumn);
    EXPECT_EQ(model_.HeaderImage(kDateColumn), -1);
    EXPECT_EQ(model_.HeaderImage(kTitleColumn), kSortAscendingImage);
    EXPECT_EQ(model_.Item(0)->Title(), "item 0");
}

TEST(NewsListModel, DatesBeforeTheShownRangeSortAsNow) {
    TNewsListModel model;
    model.BeginLoad();
    TItemRow row;
    row.Title = "old";
    row.PubTime = 100.0; // 1900: no date text
    model.LoadItem(0, row);
    row.Title = "recent";
    row.PubTime = 45000.0;
    model.LoadItem(1, row);
    row.Title = "1910";
    row.PubTime = 3800.0; // a four-digit day number
    model.LoadItem(2, row);
    model.EndLoad(3);
    EXPECT_EQ(model.Item(0)->DateText(), "");
    EXPECT_EQ(model.Item(2)->DateText(), "1910-05-27 00:00");
    model.SetSortDescending(true);
    model.SortByColumn(kDateColumn);
    EXPECT_EQ(model.Item(0)->Title(), "1910");
    EXPECT_EQ(model.Item(1)->Title(), "recent");
    EXPECT_EQ(model.Item(2)->Title(), "old");
}

TEST(NewsListModel, DateTextsOfTheShownRange) {
    const struct {
        TDateTime time;
        const char* text;
    } cases[] = {{1999.99, ""},
                 {2000.0, "1905-06-22 00:00"},
                 {45000.25, "2023-03-15 06:00"},
                 {45000.999999, "2023-03-15 23:59"},
                 {2958465.5, "9999-12-31 12:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(NewsDateText(c.time), c.text) << c.time;
}

// Titles with equal texts under the folded order ("alpha", "Alpha"): a stable sort keeps them
// in load order in both directions, whether the ranks come from the compare or from a hook.
TEST(NewsListModel, TextSortsByRanksAndKeepsEqualTextsInLoadOrder) {
    const std::vector<std::string> titles = {"beta", "Alpha", "alpha", "",
                                             "Beta", "gamma", "alpha"};
    const auto sortedIds = [&titles](bool descending, const TTextRanks& ranks) {
        TNewsListModel model;
        if (ranks)
            model.SetTextRanks(ranks);
        model.BeginLoad();
        for (std::size_t i = 0; i < titles.size(); ++i) {
            TItemRow row;
            row.NewsID = static_cast<std::int64_t>(i);
            row.Title = titles[i];
            model.LoadItem(static_cast<int>(i), row);
        }
        model.EndLoad(static_cast<int>(titles.size()));
        model.SetSortDescending(!descending); // a header click inverts the order
        model.SortByColumn(kTitleColumn);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < model.Count(); ++i)
            ids.push_back(model.Item(i)->Data()->NewsID);
        return ids;
    };
    const std::vector<std::int64_t> ascending = {3, 1, 2, 6, 0, 4, 5};
    const std::vector<std::int64_t> descending = {5, 0, 4, 1, 2, 6, 3};
    const TTextRanks folded = [](const std::vector<std::string_view>& texts) {
        return RankTexts(texts, CompareTextFolded);
    };
    const TTextRanks wrongSize = [](const std::vector<std::string_view>&) {
        return std::vector<int>{0};
    };
    for (const TTextRanks& ranks : {TTextRanks(), folded, wrongSize}) {
        EXPECT_EQ(sortedIds(false, ranks), ascending);
        EXPECT_EQ(sortedIds(true, ranks), descending);
    }
}

TEST(NewsListModel, ItemImagesByMarkAndReadFlag) {
    const struct {
        char read, mark;
        int image;
    } cases[] = {{'N', 'N', 0}, {'Y', 'N', 1}, {'Y', 'R', 5}, {'N', 'B', 6},
                 {'N', 'G', 7}, {'Y', 'Z', 8}, {'N', 'H', 9}};
    for (const auto& c : cases) {
        TItemInfo info;
        info.ReadFlag = c.read;
        info.Mark = c.mark;
        EXPECT_EQ(ItemImage(info), c.image) << c.read << c.mark;
    }
}

TEST_F(NewsList, ReloadReusesItemsAndRemovesOnlyTheSurplus) {
    BuildFixture();
    Show(Node(1, true));
    ASSERT_EQ(model_.Count(), 10);
    std::vector<TNewsListItem*> before;
    for (int i = 0; i < 10; ++i)
        before.push_back(model_.Item(i));
    Show(Node(2, true));
    ASSERT_EQ(model_.Count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(model_.Item(i), before[i]);
    EXPECT_EQ(model_.SelectedIndex(), 0);
    EXPECT_EQ(list_->ListNode(), Node(2, true));
}

TEST_F(NewsList, ReadingAnItemMovesTheCountsOnceAndMatchesARecount) {
    BuildFixture();
    TTreeNode* mixed = Node(2, true);
    Show(mixed);
    TNewsListItem* unread = nullptr;
    for (int i = 0; i < model_.Count(); ++i)
        if (model_.Item(i)->Title() == "500 items")
            unread = model_.Item(i);
    ASSERT_NE(unread, nullptr);
    const int newsBefore = Node(101, false)->Data()->Total;
    const int localBefore = Node(103, false)->Data()->Total;
    list_->Commands().MarkItemRead(unread);
    EXPECT_EQ(unread->ImageIndex(), 1);
    EXPECT_EQ(mixed->Data()->ReadCount, 2);
    EXPECT_EQ(Node(101, false)->Data()->Total, newsBefore - 1);
    EXPECT_EQ(Node(103, false)->Data()->Total, localBefore - 1);
    EXPECT_EQ(Stored(unread->Data()->NewsID, "ifread"), "Y");
    const std::size_t queued = queue_->statements.size();
    list_->Commands().MarkItemRead(unread);
    EXPECT_EQ(queue_->statements.size(), queued);
    EXPECT_EQ(mixed->Data()->ReadCount, 2);
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, ReadingInASearchResultCountsForNoNode) {
    BuildFixture();
    Show(Node(1, true));
    ASSERT_TRUE(list_->LoadNewsList(nullptr, {"Channel_id=?", {2}}, {.query = true}));
    list_->Commands().MarkItemRead(model_.Item(0));
    EXPECT_EQ(Node(1, true)->Text(), "Ten(4/10)");
}

TEST_F(NewsList, MarkAllReadAndUnreadOnAFolderMatchARecount) {
    BuildFixture();
    Group(kWatchGroupKey, 0, "Watches", TNodeKind::WatchGroup, 800);
    Channel(6, kWatchGroupKey, "Saved", 1, TNodeKind::Watch, "title like '%top%'");
    Load();
    Show(Node(1, true));
    list_->Commands().MarkAllNews(Node(101, false), true);
    EXPECT_EQ(Node(1, true)->Text(), "Ten(0/10)");
    EXPECT_EQ(Node(2, true)->Text(), "Mixed(0/5)");
    EXPECT_EQ(Node(101, false)->Text(), "News(0)");
    for (int i = 0; i < model_.Count(); ++i)
        EXPECT_EQ(model_.Item(i)->Data()->ReadFlag, 'Y');
    EXPECT_EQ(Counts(), Recount());

    list_->Commands().MarkAllNews(Node(101, false), false);
    EXPECT_EQ(Node(1, true)->Text(), "Ten(10/10)");
    EXPECT_EQ(Counts(), Recount());

    // A saved-search watch marks the news matching its condition.
    TTreeNode* watch = FindNodeByID(tree_, 6, false);
    ASSERT_NE(watch, nullptr);
    list_->Commands().MarkAllNews(watch, true);
    EXPECT_EQ(DB().SQLValue("select ifread from News where title='top news'", {}, ""), "Y");
    list_->Commands().MarkAllNews(watch, false);
    EXPECT_EQ(DB().SQLValue("select ifread from News where title='top news'", {}, ""), "N");
    // The saved condition comes in parentheses, as everywhere a watch's condition is used.
    EXPECT_EQ(queue_->statements.back(), "Update News set ifRead='N' where (title like '%top%')");
}

TEST_F(NewsList, ASavedSearchWatchCountsWhatItsListShows) {
    BuildFixture();
    Group(kWatchGroupKey, 0, "Watches", TNodeKind::WatchGroup, 800);
    // "item 0".."item 9" and the hidden "hidden one" of channel Ten match.
    Channel(6, kWatchGroupKey, "Saved", 1, TNodeKind::Watch, "Channel_id=1");
    Load();
    TTreeNode* watch = Node(6, false);
    ASSERT_NE(watch, nullptr);
    // Loading counts the hidden item no more than the list shows it.
    EXPECT_EQ(watch->Text(), "Saved(4/10)");
    Show(watch);
    EXPECT_EQ(model_.Count(), 10);
    EXPECT_EQ(watch->Text(), "Saved(4/10)");
    // With a title filter the caption counts the listed items only.
    list_->Filter().Title = "item 1";
    Show(watch);
    ASSERT_EQ(Titles(), std::vector<std::string>{"item 1"});
    EXPECT_EQ(watch->Text(), "Saved(1/1)");
    list_->Filter().Title.clear();
    list_->ShowNodeNews(watch, true, false);
    EXPECT_EQ(watch->Text(), "Saved(4/10)");
    EXPECT_EQ(Counts(), Recount());
}

// Counts the model's change notifications.
class ChangeCounter : public TNewsListObserver {
public:
    void ItemChanged(int) override { ++items; }
    void AllItemsChanged() override { ++all; }
    void ListChanged() override { ++lists; }
    int items = 0, all = 0, lists = 0;
};

TEST_F(NewsList, LoadedItemsCarryTheirRowsAndMarkAllChangesTheListInOneNotification) {
    BuildFixture();
    Show(Node(2, true));
    ASSERT_EQ(model_.Count(), 5);
    const TNewsListItem* first = model_.Item(0);
    EXPECT_EQ(first->Title(), "50% off");
    EXPECT_EQ(first->Author(), "au");
    EXPECT_EQ(first->Category(), "cat");
    EXPECT_EQ(first->DateText(), "2023-03-15 06:00");
    EXPECT_EQ(first->Description(), "desc");
    // Descriptions are read when first wanted: one changed in the store after the load shows
    // its new text (percent form restored), and is then kept.
    const TNewsListItem* second = model_.Item(1);
    DB().SQLExec("update News set description='now 100#1$; new' where New_ID=?",
                 {second->Data()->NewsID});
    EXPECT_EQ(second->Description(), "now 100% new");
    DB().SQLExec("update News set description='later' where New_ID=?", {second->Data()->NewsID});
    EXPECT_EQ(second->Description(), "now 100% new");
    EXPECT_EQ(first->Data()->ChannelID, 2);
    EXPECT_EQ(first->Data()->PubTime, 45000.25);
    EXPECT_EQ(first->Data()->Source, kNewsSource);
    EXPECT_EQ(first->Data()->ItemLink,
              "http://example.com/" + std::to_string(first->Data()->NewsID));

    ChangeCounter counter;
    model_.AddObserver(&counter);
    for (bool read : {true, false}) {
        list_->Commands().MarkAllNews(Node(2, true), read);
        // Labelled items keep their label's image.
        for (int i = 0; i < model_.Count(); ++i) {
            const TNewsListItem& item = *model_.Item(i);
            EXPECT_EQ(item.Data()->ReadFlag, read ? kRead : kUnread);
            const int expected = item.Title() == "a_b"   ? 7
                                 : item.Title() == "axb" ? 5
                                 : read                  ? 1
                                                         : 0;
            EXPECT_EQ(item.ImageIndex(), expected) << item.Title();
        }
        EXPECT_EQ(Counts(), Recount());
    }
    model_.RemoveObserver(&counter);
    EXPECT_EQ(counter.all, 2);
    EXPECT_EQ(counter.items, 0);
    EXPECT_EQ(counter.lists, 0);
}

TEST_F(NewsList, CountsFollowMarkAllWhenTheListReloadsBeforeTheStatementIsStored) {
    BuildFixture();
    HeldQueue held(DB());
    list_->SetQueue(held);
    TTreeNode* ten = Node(1, true);
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "unread");
        Show(ten);
        list_->Commands().MarkAllNews(ten, read);
        const std::vector<std::string> afterCommand = Counts();
        EXPECT_EQ(ten->Data()->ReadCount, read ? 10 : 0);
        // The list reloads (a filter, a new selection) while the statement still waits.
        Show(ten);
        EXPECT_EQ(Counts(), afterCommand);
        for (int i = 0; i < model_.Count(); ++i)
            EXPECT_EQ(model_.Item(i)->Data()->ReadFlag, read ? kRead : kUnread);
        list_->Filter().StateIndex = kFilterStateAll;
        list_->Filter().Title = "item";
        list_->NewFilter();
        EXPECT_EQ(Counts(), afterCommand);
        list_->Filter().Title.clear();
        // Once stored, the store says the same.
        held.Flush();
        Show(ten);
        EXPECT_EQ(Counts(), afterCommand);
        EXPECT_EQ(Counts(), Recount());
    }
    list_->SetQueue(*queue_);
}

TEST_F(NewsList, AnEmptyChannelIsFetchedWhenShownButNotAgainByTheRefreshAfterItsUpdate) {
    BuildFixture();
    Channel(9, 0, "Empty", 9);
    Load();
    int refreshes = 0;
    list_->PostSelectionRefresh = [&refreshes] { ++refreshes; };
    TTreeNode* empty = Node(9, true);
    TTreeNode* ten = Node(1, true);
    tree_.Select(empty);
    EXPECT_TRUE(list_->FetchWhenShown(empty));
    EXPECT_FALSE(list_->FetchWhenShown(ten)); // it has news
    // The update brought nothing: its refresh lists the channel instead of fetching again.
    list_->RefreshIfEmpty(empty);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(list_->FetchWhenShown(empty));
    // Shown again later (chosen anew, another node shown in between): fetched again.
    EXPECT_TRUE(list_->FetchWhenShown(empty));
    list_->RefreshIfEmpty(empty);
    EXPECT_FALSE(list_->FetchWhenShown(ten));
    EXPECT_TRUE(list_->FetchWhenShown(empty));
}

TEST_F(NewsList, HidingReadAndUnreadItemsMatchesARecount) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    Show(ten);
    model_.SetSortColumn(0);
    const int groupBefore = Node(101, false)->Data()->Total;
    // A read item: total down, unread and folders unchanged.
    int readAt = -1;
    for (int i = 0; i < model_.Count(); ++i)
        if (model_.Item(i)->Data()->ReadFlag == 'Y')
            readAt = i;
    model_.Select(readAt);
    list_->Commands().HideNewsItem();
    EXPECT_EQ(ten->Text(), "Ten(4/9)");
    EXPECT_EQ(Node(101, false)->Data()->Total, groupBefore);
    EXPECT_EQ(Counts(), Recount());
    // An unread item: total and folders down by one.
    int unreadAt = -1;
    for (int i = 0; i < model_.Count(); ++i)
        if (model_.Item(i)->Data()->ReadFlag == 'N')
            unreadAt = i;
    model_.Select(unreadAt);
    list_->Commands().HideNewsItem();
    EXPECT_EQ(ten->Text(), "Ten(3/8)");
    EXPECT_EQ(Node(101, false)->Data()->Total, groupBefore - 1);
    EXPECT_EQ(Counts(), Recount());
    // The last item hidden: the new last one is selected.
    model_.Select(model_.Count() - 1);
    list_->Commands().HideNewsItem();
    EXPECT_EQ(model_.Count(), 7);
    EXPECT_EQ(model_.SelectedIndex(), 6);
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, LabelsQueueOnceAndTheLabelListCatchesUp) {
    BuildFixture();
    Show(Node(4, true));
    const std::size_t before = queue_->statements.size();
    list_->Commands().SetItemLabel('B');
    ASSERT_EQ(queue_->statements.size(), before + 1);
    EXPECT_EQ(queue_->statements.back(), "Update News set mark=? where New_ID=?");
    EXPECT_EQ(model_.Item(0)->ImageIndex(), 6);
    list_->Commands().SetItemLabel('B');
    EXPECT_EQ(queue_->statements.size(), before + 1);
    EXPECT_EQ(Stored(model_.Item(0)->Data()->NewsID, "mark"), "B");
    // The label node counts the item at once, not only once its list is loaded.
    EXPECT_EQ(Node(kBlueLabelKey, false)->Text(), "Blue(1)");
    EXPECT_EQ(Counts(), Recount());
    // Moving the item to another label moves its count; hiding it or clearing the label
    // takes it away.
    list_->Commands().SetItemLabel('G');
    EXPECT_EQ(Node(kBlueLabelKey, false)->Text(), "Blue(0)");
    EXPECT_EQ(Node(kGreenLabelKey, false)->Text(), "Green(2)"); // "a_b" is green already
    EXPECT_EQ(Counts(), Recount());
    list_->Commands().SetItemLabel('B');
    Show(Node(kBlueLabelKey, false));
    EXPECT_EQ(Node(kBlueLabelKey, false)->Text(), "Blue(1)");
    EXPECT_EQ(Counts(), Recount());
    list_->Commands().SetItemLabel('N');
    EXPECT_EQ(Stored(model_.Item(0)->Data()->NewsID, "mark"), "N");
    EXPECT_EQ(Node(kBlueLabelKey, false)->Text(), "Blue(0)");
    EXPECT_EQ(Counts(), Recount());
    Show(Node(4, true));
    list_->Commands().SetItemLabel('R');
    list_->Commands().HideNewsItem();
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, ReadingPaneLabelActsOnTheFoundItemOrItsId) {
    BuildFixture();
    Show(Node(4, true));
    const std::int64_t shown = model_.Item(0)->Data()->NewsID;
    char mark = 0;
    ASSERT_TRUE(list_->Commands().FindItemMark(shown, mark));
    EXPECT_EQ(mark, 'N');
    EXPECT_EQ(list_->Commands().LabelTargetItem(), model_.Item(0));
    list_->Commands().SetTargetLabel('G');
    EXPECT_EQ(model_.Item(0)->Data()->Mark, 'G');
    EXPECT_EQ(Stored(shown, "mark"), "G");
    // An item not in the list: found in the store, labelled by its id.
    const std::int64_t elsewhere =
        DB().SQLValueInt("select New_id from News where title='a_b'", {}, -1);
    ASSERT_TRUE(list_->Commands().FindItemMark(elsewhere, mark));
    EXPECT_EQ(mark, 'G');
    EXPECT_EQ(list_->Commands().LabelTargetItem(), nullptr);
    list_->Commands().SetTargetLabel('R');
    EXPECT_EQ(Stored(elsewhere, "mark"), "R");
    // Its stored label lost the item and the new one gained it, without a reload.
    EXPECT_EQ(Counts(), Recount());
    EXPECT_FALSE(list_->Commands().FindItemMark(-1, mark));
    EXPECT_FALSE(list_->Commands().FindItemMark(999999, mark));
    // A remembered item reused by a reload for another row is not labelled by mistake.
    ASSERT_TRUE(list_->Commands().FindItemMark(shown, mark));
    Show(Node(2, true));
    const std::int64_t reused = model_.Item(0)->Data()->NewsID;
    list_->Commands().SetTargetLabel('B');
    EXPECT_EQ(Stored(shown, "mark"), "B");
    EXPECT_NE(Stored(reused, "mark"), "B");
}

TEST_F(NewsList, FindNewsItemFromTheListOrTheStore) {
    BuildFixture();
    Show(Node(2, true));
    TNewsCommands::TFoundItem found;
    const std::int64_t listed = model_.Item(0)->Data()->NewsID;
    ASSERT_TRUE(list_->Commands().FindNewsItem(listed, found));
    EXPECT_EQ(found.title, model_.Item(0)->Title());
    EXPECT_EQ(found.author, "au");
    const std::int64_t stored =
        DB().SQLValueInt("select New_id from News where title='top news'", {}, -1);
    ASSERT_TRUE(list_->Commands().FindNewsItem(stored, found));
    EXPECT_EQ(found.title, "top news");
    EXPECT_EQ(found.description, "desc");
    EXPECT_FALSE(list_->Commands().FindNewsItem(-1, found));
    EXPECT_EQ(list_->FindListItemByID(listed), model_.Item(0));
}

TEST_F(NewsList, ClearingAChannelAsksNothingAndMatchesARecount) {
    BuildFixture();
    TTreeNode* mixed = Node(2, true);
    Show(mixed);
    // The command asks with the channel's title; clearing itself asks nothing.
    EXPECT_EQ(ClearNewsQuestion(mixed), "Are you sure clear Mixed's all news items?");
    list_->Commands().ClearNodeNews(mixed);
    EXPECT_TRUE(answers_.texts.empty());
    EXPECT_TRUE(model_.Empty());
    EXPECT_EQ(mixed->Text(), "Mixed(0/0)");
    EXPECT_EQ(mixed->Data()->DownTime, 0);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from News where Channel_id=2", {}, -1), 0);
    EXPECT_EQ(DB().SQLValueInt("select downtime from Channel where Channel_id=2", {}, -1), 0);
    // Label counts follow at their next load; compare once they are loaded.
    Show(Node(kGreenLabelKey, false));
    Show(Node(kRedLabelKey, false));
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, ClearingAFolderAndDeletingAllMatchARecount) {
    BuildFixture();
    list_->Commands().ClearNodeNews(Node(101, false));
    EXPECT_EQ(Node(101, false)->Data()->Total, 0);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from News", {}, -1), 1);
    Show(Node(kGreenLabelKey, false));
    Show(Node(kRedLabelKey, false));
    EXPECT_EQ(Counts(), Recount());

    EXPECT_EQ(ClearNewsQuestion(nullptr), "Are you sure clear  all news items?");
    list_->Commands().ClearNodeNews(nullptr);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from News", {}, -1), 0);
    EXPECT_EQ(Node(4, true)->Text(), "Top(0/0)");
    EXPECT_GE(queue_->pauses, 1);
    EXPECT_EQ(queue_->pauses, queue_->resumes);
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, DefaultLabelsAreCreatedOnceBesideTheFavoritesRoot) {
    Group(101, 0, "News", TNodeKind::Group, 1);
    Load();
    // A favorites root (key 1, like the Labels folder) at the top level.
    auto root = std::make_unique<TNodeInfo>();
    root->ID = kFavoriteRootKey;
    root->NodeKind = TNodeKind::FavoriteRoot;
    root->Title = "Favorites";
    tree_.AddChild(nullptr, std::move(root), "Favorites", 7);
    list_->Commands().CreateDefaultLabels(settings_);
    list_->Commands().CreateDefaultLabels(settings_);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from ChannelGroup where kind=4", {}, -1), 1);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from ChannelGroup where kind=5", {}, -1), 3);
    ASSERT_EQ(tree_.Count(), 3);
    EXPECT_EQ(tree_.TopItem(1)->Data()->NodeKind, TNodeKind::LabelGroup);
    EXPECT_EQ(tree_.TopItem(2)->Data()->NodeKind, TNodeKind::FavoriteRoot);
    TTreeNode* labels = tree_.TopItem(1);
    ASSERT_EQ(labels->Count(), 3);
    EXPECT_EQ(labels->Item(0)->Text(), "Red(0)");
    EXPECT_EQ(labels->Item(0)->Data()->ID, kRedLabelKey);
    EXPECT_EQ(labels->Item(1)->Data()->ID, kGreenLabelKey);
    EXPECT_EQ(labels->Item(2)->Data()->ID, kBlueLabelKey);
    EXPECT_EQ(DB().SQLValueInt("select line_no from ChannelGroup where Group_ID=3", {}, -1), 30);
}

TEST_F(NewsList, StarredNodesListTheirOwnItemsAndTheirCountsFollowStarsAndReads) {
    // An account (300) with its Starred node (301) and a channel (5) of two items.
    Group(300, 0, "Account", TNodeKind::Account, 5);
    Group(301, 300, "Starred", TNodeKind::Starred, 1);
    Channel(5, 300, "Remote", 2);
    BuildFixture(); // loads the tree
    const std::int64_t remoteRead = News(5, 'Y', 'N', "remote read", 45100);
    const std::int64_t remoteUnread = News(5, 'N', 'N', "remote unread", 45101);
    for (std::int64_t id : {remoteRead, remoteUnread})
        DB().SQLExec("insert into account_item(New_id,account_id,remote_id) values(?,300,?)",
                     {id, id});
    DB().SQLExec("insert into account_channel(Channel_id,account_id,remote_id) values(5,300,'f')");
    // Starred before the start: "item 0" (unread), "item 9" (read), "O'Brien speaks" (read),
    // the hidden one, and the account's read item.
    DB().SQLExec("insert into starred(New_id) values(1),(10),(14),(11),(?)", {remoteRead});
    Load();
    list_->Commands().CreateStarredNode(settings_);
    list_->Commands().CreateStarredNode(settings_);
    EXPECT_EQ(DB().SQLValueInt("select Count(*) from ChannelGroup where kind=17 and Parent_id=0",
                               {}, -1),
              1);
    TTreeNode* local = FindStarredNode(tree_, 0);
    TTreeNode* remote = FindStarredNode(tree_, 300);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->Parent()->Data()->ID, 300);
    EXPECT_EQ(local->Text(), "Starred(1/3)"); // the hidden item counts nowhere
    EXPECT_EQ(remote->Text(), "Starred(0/1)");
    EXPECT_EQ(Counts(), Recount());

    // Each lists its own items, newest first, starred.
    Show(local);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"item 9", "O'Brien speaks", "item 0"}));
    EXPECT_TRUE(model_.Item(0)->Data()->Starred);
    Show(remote);
    EXPECT_EQ(Titles(), std::vector<std::string>{"remote read"});

    // Starring in a channel list: the item, the store and the account's Starred node.
    Show(Node(5, true));
    TNewsListItem* item = list_->FindListItemByID(remoteUnread);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Data()->Starred);
    model_.Select(model_.IndexOf(item));
    list_->Commands().ToggleSelectedStar();
    EXPECT_TRUE(item->Data()->Starred);
    EXPECT_EQ(DB().SQLValueInt("select count(*) from starred where New_id=?", {remoteUnread}, 0), 1);
    EXPECT_EQ(Pending(remoteUnread), "1");
    EXPECT_EQ(remote->Text(), "Starred(1/2)");
    // Reading a starred item moves its Starred count too.
    list_->Commands().MarkItemRead(item);
    EXPECT_EQ(remote->Text(), "Starred(0/2)");
    EXPECT_EQ(Counts(), Recount());

    // Mark All on a channel moves the counts of its starred items.
    list_->Commands().MarkAllNews(Node(1, true), true);
    EXPECT_EQ(local->Text(), "Starred(0/3)");
    list_->Commands().MarkAllNews(Node(1, true), false);
    EXPECT_EQ(local->Text(), "Starred(2/3)");
    EXPECT_EQ(Counts(), Recount());

    // Unstarring in a Starred list takes the item out of the list; the next one is selected.
    Show(local);
    model_.Select(2);
    ASSERT_EQ(model_.Selected()->Title(), "item 0");
    list_->Commands().ToggleSelectedStar();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"item 9", "O'Brien speaks"}));
    EXPECT_EQ(model_.Selected()->Title(), "O'Brien speaks");
    EXPECT_EQ(local->Text(), "Starred(1/2)");
    EXPECT_EQ(Counts(), Recount());
    // Starring a starred item queues nothing.
    const std::size_t queued = queue_->statements.size();
    list_->Commands().SetItemStar(model_.Item(0), true);
    EXPECT_EQ(queue_->statements.size(), queued);
}

TEST_F(NewsList, PageAndLinkReadingCountOnlyThePageNode) {
    BuildFixture();
    TTreeNode* ten = Node(1, true);
    Show(ten);
    list_->Commands().MarkPageRead(Node(2, true), 0, 9); // not the list's node: nothing
    EXPECT_EQ(ten->Text(), "Ten(4/10)");
    list_->Commands().MarkPageRead(ten, 0, 100);
    EXPECT_EQ(ten->Text(), "Ten(0/10)");
    EXPECT_EQ(Counts(), Recount());

    Show(Node(2, true));
    TTreeNode* mixed = Node(2, true);
    std::string link;
    for (int i = 0; i < model_.Count(); ++i)
        if (model_.Item(i)->Data()->ReadFlag == 'N')
            link = model_.Item(i)->Data()->ItemLink;
    const int unread = mixed->Data()->Unread();
    list_->Commands().MarkLinkRead(link, true, mixed, 0, 10); // "As Browser": nothing
    EXPECT_EQ(mixed->Data()->Unread(), unread);
    list_->Commands().MarkLinkRead("ftp://x", false, mixed, 0, 10);
    EXPECT_EQ(mixed->Data()->Unread(), unread);
    list_->Commands().MarkLinkRead(link, false, mixed, 0, 10);
    EXPECT_EQ(mixed->Data()->Unread(), unread - 1);
    list_->Commands().MarkLinkRead(link, false, mixed, 0, 10);
    EXPECT_EQ(mixed->Data()->Unread(), unread - 1);
    EXPECT_EQ(Counts(), Recount());
}

TEST_F(NewsList, OpeningAndSteppingThroughItems) {
    BuildFixture();
    struct Pane : IReadingPane {
        void ShowItem(const TNewsListItem& item) override { shown.push_back(item.Title()); }
        void ShowChannelPage(TPageStep step) override { pages.push_back(step); }
        std::vector<std::string> shown;
        std::vector<TPageStep> pages;
    } pane;
    list_->ReadingPane = &pane;
    model_.SetSortColumn(0);
    Show(Node(1, true));
    // A load shows the first item without marking it read.
    ASSERT_EQ(pane.shown.size(), 1u);
    EXPECT_EQ(model_.Item(0)->Data()->ReadFlag, 'N');
    EXPECT_FALSE(list_->PriorNewsEnabled());
    EXPECT_TRUE(list_->NextNewsEnabled());
    list_->NextNews();
    EXPECT_EQ(model_.SelectedIndex(), 1);
    EXPECT_EQ(model_.Item(1)->Data()->ReadFlag, 'Y');
    model_.Select(model_.Count() - 1);
    list_->StepSelection(1);
    EXPECT_EQ(model_.SelectedIndex(), model_.Count() - 1);
    EXPECT_EQ(pane.shown.back(), model_.Item(model_.Count() - 1)->Title());
    EXPECT_FALSE(list_->NextNewsEnabled());
    model_.Select(-1);
    list_->PriorNews();
    EXPECT_EQ(model_.SelectedIndex(), 0);
    // Opening the same item twice with only-if-changed shows it once.
    std::vector<std::string> statusTexts;
    list_->SetStatusText = [&statusTexts](const std::string& text) { statusTexts.push_back(text); };
    const std::size_t shownBefore = pane.shown.size();
    list_->OpenSelectedItem(true);
    list_->OpenSelectedItem(true);
    EXPECT_EQ(pane.shown.size(), shownBefore + 1);
    // Without a language file the status line speaks English.
    EXPECT_EQ(statusTexts, std::vector<std::string>{"Generating news summary..."});
    EXPECT_EQ(list_->OpenItemWebPage(false).address, model_.Item(0)->Data()->ItemLink);
    // An item without a link is shown too (its page carries its text), and Enter on it
    // shows it rather than opening nothing.
    model_.Item(0)->Data()->ItemLink.clear();
    list_->ShowListItem(model_.Item(0), true);
    EXPECT_EQ(pane.shown.size(), shownBefore + 2);
    model_.Select(0);
    EXPECT_EQ(list_->OpenItemWebPage(false).address, "");
    EXPECT_EQ(pane.shown.size(), shownBefore + 3);
    // With a page style the channel page is shown when asked to render.
    list_->StyleMode = true;
    list_->ShowNodeNews(Node(2, true), true, true);
    EXPECT_EQ(pane.pages, std::vector<TPageStep>{TPageStep::First});
    list_->ReadingPane = nullptr;
}

TEST_F(NewsList, RefreshIfEmptyAndDeletingTheListNode) {
    BuildFixture();
    int refreshes = 0;
    list_->PostSelectionRefresh = [&refreshes] { ++refreshes; };
    TTreeNode* top = Node(4, true);
    tree_.Select(top);
    list_->RefreshIfEmpty(top);
    EXPECT_EQ(refreshes, 1);
    Show(top);
    list_->RefreshIfEmpty(top);
    list_->RefreshIfEmpty(Node(1, true));
    EXPECT_EQ(refreshes, 1);
    // The shown node's removal empties the list.
    tree_.Delete(top);
    EXPECT_EQ(list_->ListNode(), nullptr);
    EXPECT_TRUE(model_.Empty());
    EXPECT_EQ(list_->CountChannelNews(1).all, 11);
    EXPECT_EQ(list_->CountChannelNews(1).read, 6);
}

// Folder "Wire" (201) with channels A, B and C (11-13), each holding a copy of one story
// (its link varied by tracking parameters) and an item of its own; all unread.
class StoryList : public NewsList {
protected:
    void BuildStories() {
        Group(201, 0, "Wire", TNodeKind::Group, 1);
        const char* links[] = {"https://example.com/s?utm_source=a", "https://EXAMPLE.com/s#x",
                               "https://example.com/s?fbclid=c"};
        for (int i = 0; i < 3; ++i) {
            const std::int64_t channel = 11 + i;
            const std::string name(1, static_cast<char>('A' + i));
            Channel(channel, 201, name, i + 1);
            const std::int64_t copy =
                News(channel, 'N', 'N', "Story in " + name, 45000.5 + i, "", links[i]);
            RecordStory(DB(), copy, channel, links[i], "");
            const std::string own = "https://own.example/" + name;
            RecordStory(DB(), News(channel, 'N', 'N', "Own " + name, 45000.0 + i, "", own),
                        channel, own, "");
        }
        Load();
    }
    TNewsListItem* ItemTitled(const std::string& title) {
        for (int i = 0; i < model_.Count(); ++i)
            if (model_.Item(i)->Title() == title)
                return model_.Item(i);
        return nullptr;
    }
};

TEST_F(StoryList, AFolderShowsAStoryOnceAndReadingItReadsEveryCopy) {
    BuildStories();
    Show(Node(201, false));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Story in C", "Own C", "Own B", "Own A"}));
    TNewsListItem* story = ItemTitled("Story in C");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->Data()->AlsoIn, "A, B");
    EXPECT_EQ(ItemTitled("Own C")->Data()->AlsoIn, "");

    list_->Commands().MarkItemRead(story);
    EXPECT_EQ(DB().SQLValue("select group_concat(ifread,'') from (select ifread from News "
                            "where title like 'Story in %' order by New_id)",
                            {}, ""),
              "YYY");
    EXPECT_EQ(Node(11, true)->Text(), "A(1/2)");
    EXPECT_EQ(Node(201, false)->Text(), "Wire(3)");
    EXPECT_EQ(Counts(), Recount());
    // Account and other copies are marked by one statement after the item's own.
    EXPECT_EQ(queue_->statements.back(), SpreadItemReadSQL());

    list_->Commands().MarkItemUnread(story);
    EXPECT_EQ(Node(12, true)->Text(), "B(2/2)");
    EXPECT_EQ(Counts(), Recount());

    // The unread view of the folder, after one channel was marked read: the story's copies
    // went with it, the others' own items stay.
    list_->Commands().MarkAllNews(Node(11, true), true);
    EXPECT_EQ(Counts(), Recount());
    EXPECT_EQ(Node(13, true)->Text(), "C(1/2)");
    list_->Filter().StateIndex = 0;
    Show(Node(201, false));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Own C", "Own B"}));
}

TEST_F(StoryList, WithTheSettingOffEveryCopyIsListedAndMarkedAlone) {
    BuildStories();
    list_->MergeStories = false;
    Show(Node(201, false));
    EXPECT_EQ(model_.Count(), 6);
    TNewsListItem* story = ItemTitled("Story in B");
    ASSERT_NE(story, nullptr);
    EXPECT_EQ(story->Data()->AlsoIn, "");
    list_->Commands().MarkItemRead(story);
    EXPECT_EQ(Node(11, true)->Text(), "A(2/2)");
    EXPECT_EQ(Node(12, true)->Text(), "B(1/2)");
    list_->Commands().MarkAllNews(Node(12, true), true);
    EXPECT_EQ(Node(13, true)->Text(), "C(2/2)");
    EXPECT_EQ(Counts(), Recount());
}

// A channel of many items whose texts the list reads on demand.
class LazyList : public NewsList {
protected:
    // Channel 7 in folder 101 with `rows` items; titles are "row N" (every seventh with a
    // percent sign), dates go back a minute per row with a few in the same minute.
    void BuildBig(int rows) {
        Group(101, 0, "News", TNodeKind::Group, 1);
        Channel(7, 101, "Big", 1);
        Channel(8, 101, "Small", 2);
        TTransaction transaction(DB());
        for (int i = 0; i < rows; ++i) {
            const std::string title = "row " + std::to_string(i) + (i % 7 == 0 ? " 100%" : "");
            const std::int64_t id =
                News(7, i % 3 ? 'N' : 'Y', i % 50 == 1 ? 'H' : 'N', title,
                     45000.0 + (i * 37 % rows) / 1440.0 + (i % 4) / 86400.0);
            if (i % 50 != 1)
                titles_[id] = title;
        }
        News(8, 'N', 'N', "small one");
        transaction.Commit();
        Load();
    }
    std::vector<std::int64_t> Ids() const {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < model_.Count(); ++i)
            ids.push_back(model_.Item(i)->State().NewsID);
        return ids;
    }
    // Every listed item shows the title stored for its row.
    void ExpectTitlesMatchRows() {
        for (int i = 0; i < model_.Count(); ++i) {
            const TNewsListItem* item = model_.Item(i);
            ASSERT_EQ(item->Title(), titles_[item->State().NewsID]) << "row " << i;
            ASSERT_EQ(item->Data()->ItemLink,
                      "http://example.com/" + std::to_string(item->State().NewsID));
        }
    }
    std::map<std::int64_t, std::string> titles_;
};

TEST_F(LazyList, TextsAreReadByPageWhenWantedAndFollowSortsReloadsAndRemovals) {
    BuildBig(300);
    model_.SetSortColumn(kDateColumn);
    model_.SetSortDescending(true);
    Show(Node(7, true));
    ASSERT_EQ(model_.Count(), 294);
    // The load read no texts; one wanted item brings its page of rows.
    EXPECT_EQ(model_.TextsInMemory(), 0);
    const TNewsListItem* middle = model_.Item(150);
    EXPECT_EQ(middle->Title(), titles_[middle->State().NewsID]);
    EXPECT_EQ(model_.TextsInMemory(), TNewsListModel::kTextPage);
    EXPECT_TRUE(model_.Item(128)->TextsRead());
    EXPECT_FALSE(model_.Item(127)->TextsRead());

    // A sort by title reads the column alone and orders as the texts do.
    model_.SortByColumn(kTitleColumn);
    EXPECT_EQ(model_.TextsInMemory(), TNewsListModel::kTextPage);
    std::vector<std::string> sorted;
    for (std::int64_t id : Ids())
        sorted.push_back(titles_[id]);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return CompareTextFolded(a, b) < 0;
    }));
    ExpectTitlesMatchRows();

    // A reload shows what the store holds now, not the texts read before.
    const std::int64_t first = model_.Item(0)->State().NewsID;
    DB().SQLExec("update News set title='renamed' where New_ID=?", {first});
    titles_[first] = "renamed";
    Show(Node(7, true));
    EXPECT_EQ(model_.TextsInMemory(), 0);
    EXPECT_EQ(list_->FindListItemByID(first)->Title(), "renamed");

    // A row deleted from the store while listed shows empty texts; removing items keeps
    // every other item's index and texts.
    const std::int64_t gone = model_.Item(200)->State().NewsID;
    DB().SQLExec("delete from News where New_ID=?", {gone});
    EXPECT_EQ(model_.Item(200)->Title(), "");
    titles_[gone] = "";
    model_.Remove(200);
    model_.Remove(3);
    for (int i = 0; i < model_.Count(); ++i)
        ASSERT_EQ(model_.IndexOf(model_.Item(i)), i);
    EXPECT_EQ(list_->FindListItemByID(gone), nullptr);
    ExpectTitlesMatchRows();
}

TEST_F(LazyList, TextsKeptAreBoundedAndTheSelectedItemKeepsItsOwn) {
    BuildBig(TNewsListModel::kTextsKept + 1000);
    Show(Node(7, true));
    model_.Select(10);
    EXPECT_EQ(model_.Selected()->Description(), "desc");
    ExpectTitlesMatchRows();
    EXPECT_LE(model_.TextsInMemory(), TNewsListModel::kTextsKept + 8 * TNewsListModel::kTextPage);
    EXPECT_TRUE(model_.Item(10)->TextsRead());
    EXPECT_FALSE(model_.Item(11)->TextsRead());
    // What was let go is read again when wanted.
    ExpectTitlesMatchRows();
}

TEST_F(LazyList, ABigListReadOnTheWorkerArrivesAsTheListReadAtOnce) {
    BuildBig(TNewsList::kBackgroundRows + 500);
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    list_->PostToUi = [&](std::function<void()> call) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(call));
    };
    // Runs the calls posted by the worker, waiting (bounded) for the first when `wait`.
    const auto runPosted = [&](bool wait = true) {
        for (int i = 0; i < (wait ? 1000 : 1); ++i) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex);
                calls.swap(posted);
            }
            if (!calls.empty()) {
                for (auto& call : calls)
                    call();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    TTreeNode* big = Node(7, true);
    TTreeNode* small = Node(8, true);
    model_.SetSortColumn(kDateColumn);
    model_.SetSortDescending(true);
    Show(big);
    const std::vector<std::int64_t> atOnce = Ids();
    const std::string counts = CountText(big);

    Show(small);
    tree_.Select(big);
    list_->ShowNodeNews(big, true, false, true);
    EXPECT_TRUE(list_->LoadPending());
    list_->SelectItemByID(atOnce[5]);
    // Until the rows arrive the list shows the first page: the whole list's first rows.
    EXPECT_EQ(Ids(), std::vector<std::int64_t>(atOnce.begin(),
                                               atOnce.begin() + TNewsList::kFirstPageRows));
    EXPECT_EQ(model_.SelectedIndex(), 5);
    ASSERT_TRUE(runPosted());
    EXPECT_FALSE(list_->LoadPending());
    EXPECT_EQ(Ids(), atOnce);
    EXPECT_EQ(model_.SelectedIndex(), 5);
    EXPECT_EQ(list_->ListNode(), big);
    EXPECT_EQ(CountText(big), counts);
    EXPECT_EQ(model_.HeaderImage(kDateColumn), kSortDescendingImage);

    // A load started later wins over one still being read.
    list_->ShowNodeNews(small, true, false, true);
    list_->ShowNodeNews(big, true, false, true);
    Show(small);
    EXPECT_FALSE(list_->LoadPending());
    runPosted();
    runPosted(false);
    EXPECT_EQ(model_.Count(), 1);
    EXPECT_EQ(list_->ListNode(), small);

    // Mark All given while the rows are read: they arrive read whenever the worker read them.
    tree_.Select(big);
    list_->ShowNodeNews(big, true, false, true);
    list_->Commands().MarkAllNews(big, true);
    ASSERT_TRUE(runPosted());
    ASSERT_EQ(model_.Count(), static_cast<int>(atOnce.size()));
    for (int i = 0; i < model_.Count(); ++i)
        ASSERT_EQ(model_.Item(i)->State().ReadFlag, kRead);
    EXPECT_EQ(Counts(), Recount());

    // The shown node deleted while the next node's list is read (a folder deleted, its
    // neighbour selected): the neighbour's first page stays, then its list arrives.
    Show(small);
    tree_.Select(big);
    list_->ShowNodeNews(big, true, false, true);
    tree_.Delete(small);
    EXPECT_EQ(model_.Count(), TNewsList::kFirstPageRows);
    EXPECT_TRUE(list_->LoadPending());
    ASSERT_TRUE(runPosted());
    EXPECT_EQ(model_.Count(), static_cast<int>(atOnce.size()));
    EXPECT_EQ(list_->ListNode(), big);

    // A sort by a text column runs on a worker; the list keeps its order until the result
    // comes, and takes it even when an item went meanwhile. Equal texts keep their order.
    model_.SetSortDescending(true);
    std::vector<std::int64_t> expected = Ids();
    std::stable_sort(expected.begin(), expected.end(), [&](std::int64_t a, std::int64_t b) {
        return CompareTextFolded(titles_[a], titles_[b]) < 0;
    });
    const std::vector<std::int64_t> before = Ids();
    model_.SortByColumn(kTitleColumn);
    EXPECT_TRUE(model_.SortPending());
    EXPECT_EQ(Ids(), before);
    EXPECT_EQ(model_.HeaderImage(kTitleColumn), kSortAscendingImage);
    expected.erase(std::find(expected.begin(), expected.end(), model_.Item(3)->State().NewsID));
    model_.Remove(3);
    ASSERT_TRUE(runPosted());
    EXPECT_FALSE(model_.SortPending());
    EXPECT_EQ(Ids(), expected);
    ExpectTitlesMatchRows();
    // A big list loaded while sorted by a text column arrives sorted by it as the list read
    // at once.
    model_.SetSortDescending(true);
    list_->ShowNodeNews(big, true, false, true);
    ASSERT_TRUE(runPosted());
    const std::vector<std::int64_t> sortedOnWorker = Ids();
    Show(small);
    Show(big);
    EXPECT_EQ(sortedOnWorker, Ids());
    EXPECT_EQ(sortedOnWorker.size(), atOnce.size());

    // The list going away drops what the worker still sends.
    list_->ShowNodeNews(big, true, false, true);
    list_.reset();
    runPosted(false);
}


// Big lists read on the worker, shown first by their first page.
class FirstPageList : public NewsList {
protected:
    // Folder 101 with channels 7 (150 items: ten a minute, equal times among them, every
    // seventeenth hidden, some that show no date) and 8 (60 items in between), sharing two
    // stories; channel 9 in folder 102 has one item.
    void Build() {
        Group(101, 0, "News", TNodeKind::Group, 1);
        Group(102, 0, "Other", TNodeKind::Group, 2);
        Channel(7, 101, "Big", 1);
        Channel(8, 101, "Mid", 2);
        Channel(9, 102, "Small", 1);
        TTransaction transaction(DB());
        for (int i = 0; i < 150; ++i) {
            TDateTime time = 45000.0 + (i / 10) / 1440.0 + (i % 3) / 86400.0;
            if (i % 31 == 5)
                time = i % 2 ? 0.0 : 1500.0; // shows no date: sorts as now
            if (i == 77)
                time = 2958470.0; // past the year 9999: no date either
            News(7, i % 4 ? 'N' : 'Y', i % 17 == 3 ? 'H' : 'N', "big " + std::to_string(i), time);
        }
        for (int i = 0; i < 60; ++i)
            News(8, 'N', 'N', "mid " + std::to_string(i),
                 45000.0 + (i / 4) / 1440.0 + 0.5 / 86400.0);
        // The same story in both channels, one among the newest rows, one among the oldest.
        for (TDateTime time : {45000.0 + 14.0 / 1440.0, 45000.0}) {
            const std::string link = "https://example.com/story" + std::to_string(time);
            for (std::int64_t channel : {7, 8})
                RecordStory(DB(), News(channel, 'N', 'N', "story", time, "", link), channel, link,
                            "");
        }
        News(9, 'N', 'N', "small");
        transaction.Commit();
        Load();
        list_->PostToUi = [this](std::function<void()> call) {
            std::lock_guard lock(mutex_);
            posted_.push_back(std::move(call));
        };
    }
    // Waits (bounded) until the worker posted its rows; runs them unless `hold`.
    bool RunPosted(bool hold = false) {
        for (int i = 0; i < 1000; ++i) {
            std::vector<std::function<void()>> calls;
            {
                std::lock_guard lock(mutex_);
                if (!posted_.empty() && hold)
                    return true;
                calls.swap(posted_);
            }
            if (!calls.empty()) {
                for (auto& call : calls)
                    call();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Loads the node as a big list (the tree counts channel 7 as one), leaving the first page.
    void ShowBig(TTreeNode* node) {
        tree_.SetCounts(Node(7, true), TNewsList::kBackgroundRows, 0);
        tree_.Select(node);
        list_->ShowNodeNews(node, true, false, true);
    }
    std::vector<std::int64_t> Ids() const {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < model_.Count(); ++i)
            ids.push_back(model_.Item(i)->State().NewsID);
        return ids;
    }
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

TEST_F(FirstPageList, TheFirstPageIsTheWholeListsFirstRowsInEitherDateOrder) {
    Build();
    model_.SetSortColumn(kDateColumn);
    for (const bool channel : {true, false}) {
        for (const bool descending : {true, false}) {
            SCOPED_TRACE(std::string(channel ? "channel" : "folder") +
                         (descending ? " descending" : " ascending"));
            TTreeNode* node = channel ? Node(7, true) : Node(101, false);
            model_.SetSortDescending(descending);
            Show(node);
            const std::vector<std::int64_t> atOnce = Ids();
            const std::string counts = CountText(Node(7, true));
            ASSERT_GT(atOnce.size(), static_cast<std::size_t>(TNewsList::kFirstPageRows));

            Show(Node(9, true));
            ShowBig(node);
            ASSERT_TRUE(list_->LoadPending());
            const std::vector<std::int64_t> page = Ids();
            // A folder's page may end early before a shared story it cannot place yet.
            if (channel)
                EXPECT_EQ(page.size(), static_cast<std::size_t>(TNewsList::kFirstPageRows));
            ASSERT_FALSE(page.empty());
            EXPECT_EQ(page, std::vector<std::int64_t>(atOnce.begin(), atOnce.begin() + page.size()));
            EXPECT_TRUE(model_.Item(0)->TextsRead());
            EXPECT_EQ(model_.SelectedIndex(), 0);
            ASSERT_TRUE(RunPosted());
            EXPECT_EQ(Ids(), atOnce);
            if (channel)
                EXPECT_EQ(CountText(Node(7, true)), counts);
        }
    }
    // The page is read through the index on channel and time, in the list's order.
    std::string plan;
    DB().SQLForEachRow("explain query plan select New_ID,title from News where Channel_id=? and "
                       "mark<>'H' order by pubtime desc, New_ID desc limit 64",
                       {7}, [&](const TRowView& row) { plan += std::string(row.Text(3)) + ";"; });
    EXPECT_NE(plan.find("IndexChannelPubtime"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
}

TEST_F(FirstPageList, WhatChangesInTheFirstPageStaysWhenTheListArrivesAndANewerLoadWins) {
    Build();
    model_.SetSortColumn(kDateColumn);
    model_.SetSortDescending(true);
    TTreeNode* big = Node(7, true);
    Show(big);
    const std::vector<std::int64_t> atOnce = Ids();

    Show(Node(9, true));
    ShowBig(big);
    // The worker has read the rows; then an item is hidden, another marked read, a third
    // selected and opened in the page.
    ASSERT_TRUE(RunPosted(true));
    model_.Select(2);
    const std::int64_t hidden = model_.Selected()->State().NewsID;
    list_->Commands().HideNewsItem();
    TNewsListItem* unread = nullptr;
    for (int i = 0; i < model_.Count() && !unread; ++i)
        if (model_.Item(i)->State().ReadFlag == kUnread)
            unread = model_.Item(i);
    ASSERT_NE(unread, nullptr);
    const std::int64_t read = unread->State().NewsID;
    list_->Commands().MarkItemRead(unread);
    list_->OpenItemAt(6);
    const std::int64_t opened = model_.Selected()->State().NewsID;
    ASSERT_TRUE(RunPosted());
    EXPECT_FALSE(list_->LoadPending());
    EXPECT_EQ(model_.Count(), static_cast<int>(atOnce.size()) - 1);
    EXPECT_EQ(list_->FindListItemByID(hidden), nullptr);
    EXPECT_EQ(list_->FindListItemByID(read)->State().ReadFlag, kRead);
    EXPECT_EQ(model_.Selected()->State().NewsID, opened);
    EXPECT_EQ(list_->LastOpenedItem(), model_.Selected());
    EXPECT_EQ(CountText(big), Recount()[1]);

    // A newer load wins over an older one still being read: its first page shows at once,
    // and the older rows never replace it.
    Show(Node(9, true));
    ShowBig(big);
    ShowBig(Node(101, false));
    const std::int64_t folderFirst = model_.Item(0)->State().NewsID;
    for (int i = 0; i < 2 && list_->LoadPending(); ++i)
        RunPosted();
    EXPECT_FALSE(list_->LoadPending());
    EXPECT_EQ(list_->ListNode(), Node(101, false));
    EXPECT_EQ(model_.Item(0)->State().NewsID, folderFirst);
    EXPECT_GT(model_.Count(), static_cast<int>(atOnce.size()));
}

} // namespace
} // namespace tw
