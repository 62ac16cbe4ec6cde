// Loading the news list through the filter bar, the counts that follow a load, and opening
// items. The commands that change stored items are TNewsCommands (news_commands.h).
#include "browse/news_list.h"

#include "store/full_text.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/news_commands.h"
#include "feeds/update_engine.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "store/full_text.h"
#include "store/lite_db.h"
#include "store/news_story.h"
#include "store/quote_sql.h"
#include "store/starred_items.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace tw {
namespace {

// The columns a load reads, in the order LoadNewsList reads them: identifiers, flags and
// times only; the texts are read for the rows shown (ReadTexts) and a sort's column alone
// (ReadColumn).
// The star is looked up in the starred rows read once (ReadListRows), not row by row.
constexpr std::string_view kNewsColumns =
    "select New_ID,ifread,mark,pubtime,Channel_id,0 from News";
constexpr std::string_view kFavoriteColumns =
    "select bin_id as New_ID,ifread,'N' as mark,downtime as pubtime,0 as Channel_id,0 "
    "from NewsBin where parent_id=? and kind=?";
// Column positions of those statements; the story key follows when stories are folded.
constexpr int kIdField = 0;
constexpr int kReadField = 1;
constexpr int kMarkField = 2;
constexpr int kPubTimeField = 3;
constexpr int kChannelField = 4;
constexpr int kStarredField = 5;
constexpr int kStoryField = 6;
// The feed channels at any depth below a folder (the folder's key is bound).
constexpr std::string_view kChannelsBelowGroup =
    " where Channel_id in (with recursive below(id) as (select ? union select Group_ID from "
    "ChannelGroup join below on Parent_id=below.id) select Channel_id from Channel where kind=14 "
    "and Group_ID in below)";

// The order of lists sorted by date (LoadNewsList).
constexpr std::string_view kListOrder = " order by pubtime desc, New_ID desc";
// The order of a channel's list otherwise: that of the index on its read marks.
constexpr std::string_view kChannelReadOrder = " order by ifread, New_ID";
// The first page's columns: those of kNewsColumns with the star, the story and the texts.
constexpr std::string_view kPageColumns =
    "select New_ID,ifread,mark,pubtime,Channel_id,exists(select 1 from starred where "
    "starred.New_id=News.New_ID),";
constexpr int kTitleField = 7;
// Publication times shown as a date: from 1905-06-22 (2000.0) to the end of the year 9999.
constexpr double kFirstDatedTime = 2000.0;
constexpr double kPastDatedTime = 2958466.0;

// Days back of the time filter's first four entries.
constexpr int kFilterDays[] = {0, 3, 7, 15};

// An account's node lists the news of its channels as a folder does.
bool GroupKind(TNodeKind kind) {
    return kind == TNodeKind::Group || kind == TNodeKind::OutlineGroup ||
           kind == TNodeKind::WebSearch || kind == TNodeKind::Account;
}

bool ListableKind(TNodeKind kind) {
    return kind == TNodeKind::Label || kind == TNodeKind::Starred ||
           kind == TNodeKind::FavoriteRoot || kind == TNodeKind::FavoriteFolder ||
           kind == TNodeKind::Channel || kind == TNodeKind::Watch || GroupKind(kind);
}

bool FavoritesKind(TNodeKind kind) {
    return kind == TNodeKind::FavoriteRoot || kind == TNodeKind::FavoriteFolder;
}

char FirstLetter(std::string_view text, char fallback) {
    return text.empty() ? fallback : text.front();
}

// The titles of the other channels holding a story's copies, joined by ", " (`own` is the
// listed row's channel; channels not in the tree are not named).
std::string AlsoInText(const std::vector<TStoryCopy>& copies, std::int64_t own,
                       const std::unordered_map<std::int64_t, std::string>& channelTitles) {
    std::string alsoIn;
    std::unordered_set<std::int64_t> named{own};
    for (const TStoryCopy& copy : copies) {
        const auto title = channelTitles.find(copy.channelId);
        if (title == channelTitles.end() || !named.insert(copy.channelId).second)
            continue;
        alsoIn += (alsoIn.empty() ? "" : ", ") + title->second;
    }
    return alsoIn;
}

// Sets the flag (listLoading_) for the lifetime of the guard, whatever happens.
class LoadingGuard {
public:
    explicit LoadingGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~LoadingGuard() { flag_ = false; }
    LoadingGuard(const LoadingGuard&) = delete;
    LoadingGuard& operator=(const LoadingGuard&) = delete;

private:
    bool& flag_;
};

} // namespace

void AddToHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty())
        return;
    history.erase(std::remove(history.begin(), history.end(), text), history.end());
    history.insert(history.begin(), text);
    if (history.size() > static_cast<std::size_t>(kHistoryLimit))
        history.resize(kHistoryLimit);
}

std::string EscapeLike(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

TNewsCondition BuildFilterCondition(const TNewsFilter& filter, TNodeKind nodeKind,
                                    TDateTime today) {
    TNewsCondition condition;
    std::string timeCondition;
    if (filter.TimeIndex >= 0 && filter.TimeIndex < 4) {
        timeCondition = "pubtime>=?";
        condition.values.push_back(SQLTime(today - kFilterDays[filter.TimeIndex]));
    }
    std::string stateCondition;
    if (nodeKind != TNodeKind::Label) {
        switch (filter.StateIndex) {
        case 0:
            stateCondition = "ifread='N'";
            break;
        case 1:
            stateCondition = "ifread='Y'";
            break;
        case 2:
            if (!FavoritesKind(nodeKind))
                stateCondition = "mark<>'N' and mark<>'H'";
            break;
        default:
            break;
        }
    }
    if (!timeCondition.empty() && !stateCondition.empty())
        condition.sql = "(" + timeCondition + ") and (" + stateCondition + ")";
    else
        condition.sql = timeCondition.empty() ? stateCondition : timeCondition;
    if (!filter.Title.empty()) {
        // Titles are stored with "%" as "#1$;"; the text is matched literally, so its own
        // wildcards are escaped and its quotes need nothing (the value is bound).
        constexpr std::string_view kTitleLike = "title like ? escape '\\'";
        if (condition.sql.empty())
            condition.sql = kTitleLike;
        else
            condition.sql.append(" and ").append(kTitleLike);
        condition.values.push_back("%" + EscapeLike(QuoteSQL(filter.Title, false)) + "%");
    }
    return condition;
}

TNewsList::TNewsList(TDataModule& dm, TChannelTree& tree, TNewsListModel& model,
                     TStatementSink& queue)
    : dm_(dm), tree_(tree), model_(model), queue_(&queue),
      commands_(std::make_unique<TNewsCommands>(dm, tree, *this)) {
    tree_.AddObserver(this);
    model_.onItemRemoving = [this](TNewsListItem* item) { ItemRemoving(item); };
    model_.DescriptionSource = [this](const TItemInfo& info) { return ReadDescription(info); };
    model_.TextSource = [this](int source, const std::vector<std::int64_t>& ids,
                               const TNewsListModel::TTextRowCallback& row) {
        ReadTexts(source, ids, row);
    };
    model_.ColumnSource =
        [this](int column, const std::function<void(std::int64_t, std::string_view)>& text) {
            return ReadColumn(column, text);
        };
    model_.TextSortRunner = [this](int column, bool descending, std::vector<std::int64_t> ids,
                                   std::uint64_t number) {
        return SortInBackground(column, descending, std::move(ids), number);
    };
}

TNewsList::~TNewsList() {
    tree_.RemoveObserver(this);
    model_.onItemRemoving = nullptr;
    model_.DescriptionSource = nullptr;
    model_.TextSource = nullptr;
    model_.ColumnSource = nullptr;
    model_.TextSortRunner = nullptr;
}

void TNewsList::ReadTexts(int source, const std::vector<std::int64_t>& ids,
                          const TNewsListModel::TTextRowCallback& each) {
    if (ids.empty())
        return;
    std::string sql = source == kFavoritesSource
                          ? "select bin_id,title,link,'','' from NewsBin where bin_id in ("
                          : "select New_ID,title,link,category,author from News where New_ID in (";
    std::vector<SQLParam> values;
    values.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        sql.append(i == 0 ? "?" : ",?");
        values.emplace_back(ids[i]);
    }
    sql.append(")");
    try {
        dm_.DB().SQLForEachRow(sql, values, [&each](const TRowView& row) {
            each({row.AsInteger(0), row.Text(1), row.Text(2), row.Text(3), row.Text(4)});
        });
    } catch (const std::exception&) {
        LogDroppedError("news list", "the texts of shown items not read, they show none");
    }
}

std::string TNewsList::ColumnStatement(int column, int source, const std::string& listFrom) {
    const bool favorites = source == kFavoritesSource;
    std::string_view field;
    if (column == kTitleColumn)
        field = "title";
    else if (column == kAuthorColumn)
        field = favorites ? "''" : "author";
    else if (column == kCategoryColumn)
        field = favorites ? "''" : "category";
    else
        return {};
    std::string sql = favorites ? "select bin_id," : "select New_ID,";
    sql.append(field).append(listFrom);
    return sql;
}

std::vector<int> TNewsList::SortByText(TliteDB& db, const TTextSort& sort,
                                       const std::vector<std::int64_t>& ids) {
    const std::string sql = ColumnStatement(sort.column, sort.source, sort.listFrom);
    if (sql.empty() || sort.listFrom.empty())
        return {};
    std::unordered_map<std::int64_t, std::string> read;
    read.reserve(ids.size());
    try {
        db.SQLForEachRow(sql, sort.values, [&read](const TRowView& row) {
            read.emplace(row.AsInteger(0), RestorePercent(row.Text(1)));
        });
    } catch (const std::exception&) {
        LogDroppedError("news list", "a sort column not read on the worker");
        return {};
    }
    std::vector<std::string_view> texts;
    texts.reserve(ids.size());
    for (std::int64_t id : ids) {
        const auto found = read.find(id);
        texts.push_back(found == read.end() ? std::string_view() : std::string_view(found->second));
    }
    std::vector<int> ranks;
    if (sort.ranks)
        ranks = sort.ranks(texts);
    if (ranks.size() != texts.size())
        ranks = RankTexts(texts, sort.compare);
    // Stable, as the model's sort: equal texts keep the order they had.
    std::vector<int> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    const bool descending = sort.descending;
    std::stable_sort(order.begin(), order.end(), [&ranks, descending](int a, int b) {
        return descending ? ranks[b] < ranks[a] : ranks[a] < ranks[b];
    });
    return order;
}

TNewsList::TTextSort TNewsList::TextSortOf(int column) const {
    TTextSort sort;
    sort.column = column;
    sort.descending = model_.SortDescending();
    sort.source = listSource_;
    sort.listFrom = listFrom_;
    sort.values = listValues_;
    sort.ranks = model_.TextRanks();
    sort.compare = model_.TextCompare();
    return sort;
}

bool TNewsList::SortInBackground(int column, bool descending, std::vector<std::int64_t> ids,
                                 std::uint64_t number) {
    if (!PostToUi || listFrom_.empty())
        return false;
    if (!sorter_)
        sorter_ = std::make_unique<TBackgroundReader>(dm_.DB());
    auto sort = std::make_shared<TTextSort>(TextSortOf(column));
    sort->descending = descending;
    auto shared = std::make_shared<std::vector<std::int64_t>>(std::move(ids));
    std::weak_ptr<int> alive = alive_;
    auto post = PostToUi;
    sorter_->Run([alive, post, sort, shared, number, this](TliteDB* db) {
        auto from = std::make_shared<std::vector<int>>();
        if (db)
            *from = SortByText(*db, *sort, *shared);
        if (from->empty()) {
            // Not read: the order stays as it was.
            for (std::size_t i = 0; i < shared->size(); ++i)
                from->push_back(static_cast<int>(i));
        }
        auto ordered = std::make_shared<std::vector<std::int64_t>>();
        ordered->reserve(from->size());
        for (int position : *from)
            ordered->push_back((*shared)[position]);
        post([alive, from, ordered, number, this] {
            if (!alive.expired())
                model_.ApplyOrder(*ordered, *from, number);
        });
    });
    return true;
}

bool TNewsList::ReadColumn(int column,
                           const std::function<void(std::int64_t, std::string_view)>& each) {
    if (listFrom_.empty())
        return false;
    const std::string sql = ColumnStatement(column, listSource_, listFrom_);
    if (sql.empty())
        return false;
    try {
        dm_.DB().SQLForEachRow(sql, listValues_, [&each](const TRowView& row) {
            each(row.AsInteger(0), row.Text(1));
        });
        return true;
    } catch (const std::exception&) {
        LogDroppedError("news list", "a sort column not read at once, the rows are read instead");
        return false;
    }
}

std::string TNewsList::ReadDescription(const TItemInfo& info) {
    try {
        const std::string stored = dm_.DB().SQLValue(
            info.Source == kFavoritesSource ? "select description from NewsBin where bin_id=?"
                                            : "select description from News where New_ID=?",
            {info.NewsID}, "");
        return RestorePercent(stored);
    } catch (const std::exception&) {
        LogDroppedError("news list", "an item's description not read, it shows none");
        return {};
    }
}

TItemPageText TNewsList::PageText(const TNewsListItem& item) const {
    const TItemInfo& info = *item.Data();
    TItemPageText page;
    if (info.Source == kNewsSource) {
        // The article fetched from the item's web page, for channels with full text on.
        try {
            if (std::optional<TFullText> article = LoadFullText(dm_.DB(), info.NewsID))
                page.text = std::move(article->html);
        } catch (const std::exception&) {
            LogDroppedError("news list", "an item's fetched article not read");
        }
    }
    if (info.Source == kNewsSource && page.text.empty()) {
        try {
            page.text = RestorePercent(dm_.DB().SQLValue(
                "select content from news_content where New_id=?", {info.NewsID}, ""));
        } catch (const std::exception&) {
            // A store opened read-only from an older build has no such table.
            LogDroppedError("news list", "an item's full text not read, its description shows");
        }
    }
    if (page.text.empty())
        page.text = item.Description();
    if (info.Source == kNewsSource) {
        try {
            page.enclosure = RestorePercent(
                dm_.DB().SQLValue("select enclosure from News where New_id=?", {info.NewsID}, ""));
        } catch (const std::exception&) {
            LogDroppedError("news list", "an item's enclosure not read, its page shows none");
        }
        try {
            page.enclosures = LoadItemEnclosures(dm_.DB(), info.NewsID);
        } catch (const std::exception&) {
            // A store opened read-only from an older build has no such table: the stored tag
            // shows, without the commands that need its row.
            LogDroppedError("news list", "an item's enclosures not read, its stored tag shows");
            if (std::optional<TEnclosureRow> stored = ReadEnclosureTag(page.enclosure))
                page.enclosures.push_back(std::move(*stored));
        }
    }
    page.baseAddress = TrimBlanks(info.ItemLink);
    if (page.baseAddress.empty() && info.ChannelID != 0) {
        try {
            page.baseAddress = TrimBlanks(RestorePercent(dm_.DB().SQLValue(
                "select link from Channel where Channel_id=?", {info.ChannelID}, "")));
        } catch (const std::exception&) {
            LogDroppedError("news list", "a channel's address not read for an item's page");
        }
    }
    return page;
}

void TNewsList::SetListNode(TTreeNode* node) {
    listNode_ = node;
    showsListNode_ = false;
}

void TNewsList::ItemRemoving(TNewsListItem* item) {
    if (lastOpenedItem_ == item)
        lastOpenedItem_ = nullptr;
    commands_->ItemRemoving(item);
}

void TNewsList::NodeAboutToBeRemoved(TTreeNode* node) {
    // A list still being read for a node that goes away is not shown; one read for another
    // node (the one selected next) still comes.
    for (TTreeNode* n = backgroundNode_; n; n = n->Parent()) {
        if (n == node) {
            CancelBackgroundLoad();
            break;
        }
    }
    for (TTreeNode* n = listNode_; n; n = n->Parent()) {
        if (n == node) {
            listNode_ = nullptr;
            showsListNode_ = false;
            ClearRows();
            return;
        }
    }
}

void TNewsList::TreeAboutToBeCleared() {
    CancelBackgroundLoad();
    if (!listNode_)
        return;
    listNode_ = nullptr;
    showsListNode_ = false;
    ClearNewsList();
}

void TNewsList::ShowNodeNews(TTreeNode* node, bool force, bool render, bool background) {
    if (filterResetting_)
        return;
    if (!node)
        node = tree_.Selected();
    if (!node || !node->Data())
        return;
    if (!force && node == listNode_)
        return;
    const TNewsCondition condition = BuildFilterCondition(filter_, node->Data()->NodeKind, Today());
    LoadNewsList(node, condition, {.render = render, .background = background});
}

bool TNewsList::LoadNewsList(TTreeNode* node, const TNewsCondition& condition,
                             const TLoadOptions& options) {
    const bool query = options.query;
    const bool includeHidden = options.includeHidden;
    const bool render = options.render;
    if (listLoading_)
        return false;
    if (!node && !query)
        return false;
    TNodeInfo* info = node ? node->Data() : nullptr;
    if (node && (!info || !ListableKind(info->NodeKind)))
        return false;
    // No kind for a search over all news.
    const std::optional<TNodeKind> kind =
        info ? std::optional<TNodeKind>(info->NodeKind) : std::nullopt;
    const bool group = kind && GroupKind(*kind);
    // A watch is a search itself: its caption counts what its list shows, filter included.
    const bool countMode = info && kind != TNodeKind::Label && kind != TNodeKind::Starred &&
                           kind != TNodeKind::Watch && !group && !condition.Empty();

    LoadingGuard loading(listLoading_);
    int source = kNewsSource;
    std::string sql;
    std::vector<SQLParam> values;
    if (query) {
        sql.append(kNewsColumns).append(" where ").append(condition.sql);
    } else if (kind == TNodeKind::Channel) {
        sql.append(kNewsColumns).append(" where Channel_id=?");
        values.emplace_back(info->ID);
    } else if (kind == TNodeKind::Label) {
        sql.append(kNewsColumns)
            .append(info->ID == kGreenLabelKey  ? " where mark='G'"
                    : info->ID == kBlueLabelKey ? " where mark='B'"
                                                : " where mark='R'");
    } else if (kind == TNodeKind::Watch) {
        TWatchCondition watch = WatchCondition(info->ID, info->Link);
        sql.append(kNewsColumns).append(" where ").append(watch.sql);
        values = std::move(watch.values);
    } else if (kind == TNodeKind::Starred) {
        // The starred items of the node's scope, from every channel.
        TStarredCondition starred = StarredCondition(StarredNodeScope(node->Parent()));
        sql.append(kNewsColumns).append(" where ").append(starred.sql);
        values = std::move(starred.values);
    } else if (group) {
        // A folder lists the news of every channel below it.
        sql.append(kNewsColumns).append(kChannelsBelowGroup);
        values.emplace_back(info->ID);
    } else {
        source = kFavoritesSource;
        sql.append(kFavoriteColumns);
        values.emplace_back(info->ID);
        values.push_back(StoredNumber(TNodeKind::Favorite));
    }
    // A list that meets several channels shows each story once: its rows carry their story.
    const bool foldStories = MergeStories && source == kNewsSource && kind != TNodeKind::Channel;
    if (foldStories) {
        const std::size_t from = sql.find(" from News");
        sql.insert(from, std::string(",") + std::string(kStoryColumn));
    }
    if (!condition.Empty() && !query)
        sql.append(" and ").append(condition.sql);
    values.insert(values.end(), condition.values.begin(), condition.values.end());
    // Lists sorted by date are read newest first, equal times by the newest row: the sort by
    // date keeps that order within a minute, and the first page reads the same order through
    // the index on channel and time. Folders and Starred read in it always (the newest copy
    // of a story stands for it).
    const bool byDate = model_.SortColumn() == kDateColumn;
    std::string order;
    if (group || kind == TNodeKind::Starred || (kind == TNodeKind::Channel && byDate))
        order = std::string(kListOrder);
    else if (kind == TNodeKind::Channel)
        // Otherwise a channel lists its rows in the order of the index on its read marks
        // (unread first), as it always did: the index on channel and time would otherwise be
        // taken for it.
        order = std::string(kChannelReadOrder);
    // A sort by a text column reads that column over the same rows.
    const std::string listFrom = sql.substr(sql.find(source == kNewsSource ? " from News" : " from NewsBin"));

    // A filtered list shows part of the node's news; the caption keeps the node's own counts,
    // so they are counted over all of its news.
    std::optional<TFullCount> fullCount;
    if (countMode)
        fullCount = CountFullContent(*info);

    // A Mark All still on its way to the store: the list and the counts follow the command.
    const char markAllFlag = info && !query ? PendingMarkAllFlag(*info) : '\0';
    if (markAllFlag != '\0' && fullCount)
        fullCount->read = markAllFlag == kRead ? fullCount->total : 0;

    TListQuery listQuery;
    listQuery.sql = std::move(sql);
    listQuery.order = std::move(order);
    listQuery.values = std::move(values);
    listQuery.source = source;
    listQuery.includeHidden = includeHidden;
    listQuery.markAllFlag = markAllFlag;
    listQuery.foldStories = foldStories;
    if (foldStories)
        tree_.ForEach([&listQuery](TTreeNode& each) {
            const TNodeInfo* data = each.Data();
            if (data && data->NodeKind == TNodeKind::Channel)
                listQuery.channelTitles.emplace(data->ID, data->Title);
        });
    TLoadEnd end;
    end.node = node;
    end.source = source;
    end.listFrom = listFrom;
    end.listValues = listQuery.values;
    end.group = group;
    end.render = render;
    end.countMode = countMode;
    end.countFilter = !condition.Empty();
    end.fullCount = fullCount;

    // Every load supersedes the one still being read in the background.
    ++loadNumber_;
    firstPage_.clear();
    if (options.background && PostToUi && node && !query &&
        ExpectedRows(*node) >= kBackgroundRows) {
        // Sorted by date, the first rows are read at once and shown while the worker reads
        // the list.
        std::vector<TListRow> page;
        if (byDate && source == kNewsSource)
            page = ReadFirstPage(dm_.DB(), listQuery, model_.SortDescending(), Now());
        const TLoadEnd pageEnd = end;
        ReadInBackground(std::move(listQuery), std::move(end));
        if (!page.empty())
            ShowFirstPage(std::move(page), pageEnd);
        return true;
    }
    pendingSelection_ = -1;
    backgroundLoad_ = false;
    backgroundNode_ = nullptr;
    TListRead read = ReadListRows(dm_.DB(), listQuery);
    return EndListLoad(std::move(read), end);
}

TNewsList::TListRead TNewsList::ReadListRows(TliteDB& db, const TListQuery& query) {
    TListRead read;
    // The stories shared by several items, and those already listed (foldStories).
    std::unordered_map<std::int64_t, std::vector<TStoryCopy>> shared;
    std::unordered_set<std::int64_t> listedStories;
    if (query.foldStories) {
        try {
            shared = SharedStories(db);
        } catch (const std::exception&) {
            LogDroppedError("news list", "stories not read, the list shows every copy");
        }
    }
    std::unordered_set<std::int64_t> starred;
    if (query.source == kNewsSource) {
        try {
            db.SQLForEachRow("select New_id from starred", {},
                             [&starred](const TRowView& row) { starred.insert(row.AsInteger(0)); });
        } catch (const std::exception&) {
            LogDroppedError("news list", "stars not read, the list shows none");
        }
    }
    const auto readRow = [&](const TRowView& row) {
        read.anyRow = true;
        const char mark = FirstLetter(row.Text(kMarkField), kNoMark);
        if (mark == kHiddenMark && !query.includeHidden)
            return;
        TListRow item;
        if (!shared.empty()) {
            const auto story = shared.find(row.AsInteger(kStoryField));
            if (story != shared.end()) {
                // The first row of a story stands for it (the newest where the list is sorted
                // by date); the others are named on it.
                if (!listedStories.insert(story->first).second)
                    return;
                item.alsoIn = AlsoInText(story->second, row.AsInteger(kChannelField),
                                         query.channelTitles);
            }
        }
        item.readFlag = query.markAllFlag != '\0' ? query.markAllFlag
                                                   : FirstLetter(row.Text(kReadField), '\0');
        ++read.loaded;
        if (item.readFlag != kUnread)
            ++read.loadedRead;
        item.id = row.AsInteger(kIdField);
        item.channel = row.AsInteger(kChannelField);
        item.mark = mark;
        item.pubTime = row.AsFloat(kPubTimeField);
        item.starred = row.AsInteger(kStarredField) != 0 || starred.count(item.id) != 0;
        read.rows.push_back(std::move(item));
    };
    try {
        db.SQLForEachRow(query.sql + query.order, query.values, readRow);
    } catch (const std::exception&) {
        LogDroppedError("news list", "news not read, the list keeps what it had");
        read.failed = true;
    }
    return read;
}

std::vector<TNewsList::TListRow> TNewsList::ReadFirstPage(TliteDB& db, const TListQuery& query,
                                                          bool descending, TDateTime now) {
    const std::size_t from = query.sql.find(" from News");
    if (from == std::string::npos)
        return {};
    std::string select(kPageColumns);
    select.append(query.foldStories ? kStoryColumn : "0").append(",title,link,category,author");
    // The list's rows, hidden ones left out here so that each limit counts shown rows, read
    // through the index on channel and time (a store without it reads no first page).
    std::string where = " from News indexed by IndexChannelPubtime" +
                        query.sql.substr(from + std::string_view(" from News").size());
    if (!query.includeHidden)
        where.append(" and mark<>'H'");
    struct TCandidate {
        TListRow row;
        // Among the list's first rows in its read order (kListOrder).
        bool leading = false;
    };
    std::unordered_map<std::int64_t, TCandidate> found;
    double lastTime = 0;
    int count = 0;
    const auto read = [&](const std::string& tail, const std::vector<SQLParam>& extra,
                          bool leading) {
        std::vector<SQLParam> values = query.values;
        values.insert(values.end(), extra.begin(), extra.end());
        count = 0;
        db.SQLForEachRow(select + where + tail, values, [&](const TRowView& row) {
            ++count;
            TListRow item;
            item.id = row.AsInteger(kIdField);
            item.channel = row.AsInteger(kChannelField);
            item.readFlag = query.markAllFlag != '\0' ? query.markAllFlag
                                                       : FirstLetter(row.Text(kReadField), '\0');
            item.mark = FirstLetter(row.Text(kMarkField), kNoMark);
            item.pubTime = row.AsFloat(kPubTimeField);
            item.starred = row.AsInteger(kStarredField) != 0;
            item.story = row.AsInteger(kStoryField);
            item.title = row.Text(kTitleField);
            item.link = row.Text(kTitleField + 1);
            item.category = row.Text(kTitleField + 2);
            item.author = row.Text(kTitleField + 3);
            lastTime = item.pubTime;
            TCandidate& candidate = found[item.id];
            candidate.leading = candidate.leading || leading;
            candidate.row = std::move(item);
        });
    };
    const std::string limit = " limit " + std::to_string(kFirstPageRows);
    try {
        // The sort by date is stable over the read order: newest first, then the newest row.
        // Its first rows are among the list's first rows in time order (both directions), the
        // rows of the last one's minute (ascending: that minute lists its rows newest first),
        // and the rows that show no date, which sort as now.
        if (descending) {
            read(std::string(kListOrder) + limit, {}, true);
        } else {
            read(" and pubtime>=? order by pubtime, New_ID" + limit, {kFirstDatedTime}, false);
            if (count == kFirstPageRows)
                read(" and pubtime>=? and pubtime<=?",
                     {lastTime - 2.0 / 1440.0, lastTime + 2.0 / 1440.0}, false);
        }
        // Each range on its own, so that each is a range of the index.
        read(" and pubtime>=?" + std::string(kListOrder) + limit, {kPastDatedTime}, false);
        read(" and pubtime<?" + std::string(kListOrder) + limit, {kFirstDatedTime}, false);
        read(" and pubtime is null" + std::string(kListOrder) + limit, {}, false);
    } catch (const std::exception&) {
        LogDroppedError("news list", "the first rows not read, the list shows when read whole");
        return {};
    }
    std::vector<TCandidate> candidates;
    candidates.reserve(found.size());
    for (auto& [id, candidate] : found)
        candidates.push_back(std::move(candidate));
    // The read order (kListOrder; no time sorts lowest, as the store orders it).
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        return a.row.pubTime != b.row.pubTime ? a.row.pubTime > b.row.pubTime : a.row.id > b.row.id;
    });
    // A story shared by several items shows once, on its first row in the read order; the page
    // ends before a shared row whose earlier copies it may not have read.
    std::unordered_map<std::int64_t, std::vector<TStoryCopy>> shared;
    if (query.foldStories) {
        std::string sql = "select s.story,n.New_id,n.Channel_id from news_story s join News n on "
                          "n.New_id=s.New_id where n.mark<>'H' and s.story in (";
        std::vector<SQLParam> stories;
        for (const TCandidate& each : candidates) {
            sql.append(stories.empty() ? "?" : ",?");
            stories.emplace_back(each.row.story);
        }
        sql.append(") order by s.story,n.New_id");
        try {
            if (!stories.empty())
                db.SQLForEachRow(sql, stories, [&shared](const TRowView& row) {
                    shared[row.AsInteger(0)].push_back(
                        {row.AsInteger(1), row.AsInteger(2), false, 'N'});
                });
        } catch (const std::exception&) {
            return {};
        }
        std::erase_if(shared, [](const auto& story) { return story.second.size() < 2; });
    }
    std::vector<TListRow> rows;
    std::unordered_set<std::int64_t> listedStories;
    for (TCandidate& each : candidates) {
        const auto story = shared.find(each.row.story);
        // From here on `story` says whether the row's place is uncertain: a shared story's
        // row read out of the list's order may not be the copy that stands for it.
        each.row.story = 0;
        if (story != shared.end()) {
            if (!listedStories.insert(story->first).second)
                continue;
            each.row.alsoIn = AlsoInText(story->second, each.row.channel, query.channelTitles);
            each.row.story = each.leading ? 0 : 1;
        }
        rows.push_back(std::move(each.row));
    }
    // Sorted as the whole list will be, and cut before an uncertain row.
    SortRowsByDate(rows, descending, now);
    std::size_t end = std::min(rows.size(), static_cast<std::size_t>(kFirstPageRows));
    for (std::size_t i = 0; i < end; ++i)
        if (rows[i].story != 0)
            end = i;
    rows.resize(end);
    return rows;
}

void TNewsList::SortRowsByDate(std::vector<TListRow>& rows, bool descending, TDateTime now) {
    // The order TNewsListModel's sort by date gives: the shown minute (now for none), stable.
    std::vector<std::pair<TDateTime, std::uint32_t>> keyed;
    keyed.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TDateTime shown = NewsShownTime(rows[i].pubTime);
        keyed.emplace_back(std::isnan(shown) ? now : shown, static_cast<std::uint32_t>(i));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    std::vector<TListRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keyed)
        sorted.push_back(std::move(rows[key.second]));
    rows = std::move(sorted);
}

void TNewsList::ShowFirstPage(std::vector<TListRow> rows, const TLoadEnd& end) {
    TTreeNode* node = end.node;
    const int source = end.source;
    model_.BeginLoad();
    firstPage_.clear();
    TItemRow item;
    item.Source = source;
    item.HasDescription = false;
    int position = 0;
    for (const TListRow& row : rows) {
        item.NewsID = row.id;
        item.ChannelID = row.channel;
        item.ReadFlag = row.readFlag;
        item.Mark = row.mark;
        item.PubTime = row.pubTime;
        item.Starred = row.starred;
        item.AlsoIn = row.alsoIn;
        item.Title = row.title;
        item.Link = row.link;
        item.Category = row.category;
        item.Author = row.author;
        model_.LoadItem(position++, item);
        firstPage_[row.id] = {row.readFlag, row.mark, row.starred};
    }
    model_.EndLoad(position, true, true);
    // The list shows the node's first rows: it is the node shown (its counts follow with the
    // whole list).
    listNode_ = node;
    showsListNode_ = true;
    listFrom_.clear();
    listValues_.clear();
    listSource_ = source;
    model_.Select(0);
    if (pendingSelection_ >= 0) {
        if (TNewsListItem* wanted = FindListItemByID(pendingSelection_))
            model_.Select(model_.IndexOf(wanted));
    }
    ShowLoadedPage(end);
}

void TNewsList::FollowFirstPage(TListRead& read) {
    if (firstPage_.empty())
        return;
    std::unordered_map<std::int64_t, const TItemInfo*> shown;
    for (int i = 0; i < model_.Count(); ++i) {
        const TItemInfo& info = model_.Item(i)->State();
        shown.emplace(info.NewsID, &info);
    }
    const auto removed = [&](const TListRow& row) {
        return firstPage_.count(row.id) != 0 && shown.count(row.id) == 0;
    };
    for (const TListRow& row : read.rows) {
        if (!removed(row))
            continue;
        // An item deleted from the page: its statement may not have reached the store yet.
        --read.loaded;
        if (row.readFlag != kUnread)
            --read.loadedRead;
    }
    std::erase_if(read.rows, removed);
    for (TListRow& row : read.rows) {
        const auto page = firstPage_.find(row.id);
        const auto now = shown.find(row.id);
        if (page == firstPage_.end() || now == shown.end())
            continue;
        const TItemInfo& info = *now->second;
        if (info.ReadFlag != page->second.readFlag && row.readFlag != info.ReadFlag) {
            if (info.ReadFlag == kUnread)
                --read.loadedRead;
            else if (row.readFlag == kUnread)
                ++read.loadedRead;
            row.readFlag = info.ReadFlag;
        }
        if (info.Mark != page->second.mark)
            row.mark = info.Mark;
        if (info.Starred != page->second.starred)
            row.starred = info.Starred;
    }
}

TBackgroundReader::TBackgroundReader(const TliteDB& db) : source_(db) {}

TBackgroundReader::~TBackgroundReader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        job_ = nullptr;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void TBackgroundReader::Run(std::function<void(TliteDB*)> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_all();
}

void TBackgroundReader::Loop() {
    std::unique_ptr<TliteDB> connection;
    bool connectFailed = false;
    for (;;) {
        std::function<void(TliteDB*)> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || job_; });
            if (stop_)
                return;
            job = std::move(job_);
            job_ = nullptr;
        }
        if (!connection && !connectFailed) {
            try {
                connection = source_.Clone();
            } catch (const std::exception&) {
                LogDroppedError("news list", "no connection of its own, big lists load at once");
                connectFailed = true;
            }
        }
        job(connection.get());
    }
}

void TNewsList::ReadInBackground(TListQuery query, TLoadEnd end) {
    if (!reader_)
        reader_ = std::make_unique<TBackgroundReader>(dm_.DB());
    // The rows come back sorted: by date, or by a text column through the window's ranks
    // (each call makes its own collator).
    const int sortColumn = model_.SortColumn();
    const bool byDate = sortColumn == kDateColumn;
    const bool descending = model_.SortDescending();
    // A text sort runs there too, on the rows as read.
    std::shared_ptr<TTextSort> textSort;
    if (sortColumn > 0 && !byDate) {
        textSort = std::make_shared<TTextSort>(TextSortOf(sortColumn));
        textSort->source = end.source;
        textSort->listFrom = end.listFrom;
        textSort->values = end.listValues;
    }
    const std::uint64_t number = loadNumber_;
    backgroundLoad_ = true;
    std::weak_ptr<int> alive = alive_;
    auto post = PostToUi;
    auto shared = std::make_shared<TListQuery>(std::move(query));
    auto ending = std::make_shared<TLoadEnd>(std::move(end));
    backgroundNode_ = ending->node;
    markAllsDuringLoad_.clear();
    reader_->Run([alive, post, shared, ending, number, byDate, descending, textSort,
                  this](TliteDB* db) {
        auto read = std::make_shared<TListRead>();
        if (db) {
            *read = ReadListRows(*db, *shared);
            if (byDate && !read->failed)
                SortRowsByDate(read->rows, descending, Now());
            read->inOrder = byDate && !read->failed;
            if (textSort && !read->failed) {
                std::vector<std::int64_t> ids;
                ids.reserve(read->rows.size());
                for (const TListRow& row : read->rows)
                    ids.push_back(row.id);
                const std::vector<int> order = SortByText(*db, *textSort, ids);
                if (order.size() == read->rows.size()) {
                    std::vector<TListRow> sorted;
                    sorted.reserve(order.size());
                    for (int position : order)
                        sorted.push_back(std::move(read->rows[position]));
                    read->rows = std::move(sorted);
                    read->inOrder = true;
                }
            }
        } else {
            read->noConnection = true;
        }
        post([alive, shared, ending, read, number, this] {
            if (alive.expired() || number != loadNumber_)
                return;
            backgroundLoad_ = false;
            backgroundNode_ = nullptr;
            if (read->noConnection)
                *read = ReadListRows(dm_.DB(), *shared);
            FollowMarkAllsDuringLoad(*read, *ending);
            const bool swap = !firstPage_.empty();
            if (swap) {
                // The first page gives way to the whole list: the item selected in it stays
                // selected (unless another is asked for), the last opened one stays so.
                FollowFirstPage(*read);
                if (pendingSelection_ < 0 && model_.Selected())
                    pendingSelection_ = model_.Selected()->State().NewsID;
            }
            const std::int64_t lastOpened =
                swap && lastOpenedItem_ ? lastOpenedItem_->State().NewsID : -1;
            firstPage_.clear();
            LoadingGuard loading(listLoading_);
            EndListLoad(std::move(*read), *ending, swap);
            if (lastOpened >= 0)
                lastOpenedItem_ = FindListItemByID(lastOpened);
        });
    });
}

int TNewsList::ExpectedRows(const TTreeNode& node) const {
    const TNodeInfo* info = node.Data();
    if (!info)
        return 0;
    if (info->NodeKind == TNodeKind::Channel)
        return info->Total;
    if (!GroupKind(info->NodeKind))
        return 0;
    int rows = 0;
    for (int i = 0; i < node.Count(); ++i)
        rows += ExpectedRows(*node.Item(i));
    return rows;
}

bool TNewsList::EndListLoad(TListRead read, const TLoadEnd& end, bool swap) {
    if (read.failed && !read.anyRow)
        return false;
    const std::int64_t shownBefore = swap && model_.Selected() ? model_.Selected()->State().NewsID : -1;
    model_.BeginLoad();
    int position = 0;
    TItemRow item;
    item.Source = end.source;
    // Texts are read for the rows shown, descriptions when an item's page wants them; the
    // first page's rows keep those they have.
    item.HasTexts = false;
    item.HasDescription = false;
    item.KeepTexts = swap;
    for (TListRow& row : read.rows) {
        item.NewsID = row.id;
        item.ChannelID = row.channel;
        item.ReadFlag = row.readFlag;
        item.Mark = row.mark;
        item.PubTime = row.pubTime;
        item.Starred = row.starred;
        item.AlsoIn = std::move(row.alsoIn);
        model_.LoadItem(position, item);
        ++position;
    }
    if (read.failed) {
        // A statement that failed on the way keeps the rows read so far.
        model_.EndLoad(position);
        return false;
    }
    listFrom_ = end.listFrom;
    listValues_ = end.listValues;
    listSource_ = end.source;
    // The load and the sort reach the view as one change.
    model_.EndLoad(position, true, read.inOrder);

    if (!model_.Empty()) {
        TNewsListItem* wanted =
            pendingSelection_ >= 0 ? FindListItemByID(pendingSelection_) : nullptr;
        model_.Select(wanted ? model_.IndexOf(wanted) : 0);
    }
    pendingSelection_ = -1;

    TTreeNode* node = end.node;
    if (node) {
        listNode_ = node;
        showsListNode_ = true;
        ApplyLoadCounts(node, end.countMode, end.countFilter, end.fullCount, read.loaded,
                        read.loadedRead);
    } else {
        showsListNode_ = false;
    }

    // The first page showed the item still selected: its page stays.
    if (swap && !model_.Empty() && model_.Selected() &&
        model_.Selected()->State().NewsID == shownBefore)
        return true;
    ShowLoadedPage(end);
    return true;
}

void TNewsList::ShowLoadedPage(const TLoadEnd& end) {
    TTreeNode* node = end.node;
    // A folder's page is the window's to show, whatever its list holds.
    if (!(IsBusy && IsBusy()) && !end.group) {
        if (StyleMode) {
            if (end.render && ReadingPane)
                ReadingPane->ShowChannelPage(TPageStep::First);
        } else if (model_.Empty()) {
            // The page of the node shown before must not stay.
            if (end.render && ReadingPane && node)
                ReadingPane->ShowEmptyPage(node, TEmptyPage::NoNews);
        } else {
            ShowListItem(model_.Selected(), false);
        }
    }
}

void TNewsList::SelectItemByID(std::int64_t id) {
    if (backgroundLoad_) {
        pendingSelection_ = id;
        // The first page shown may hold it already.
        if (!firstPage_.empty())
            if (TNewsListItem* wanted = FindListItemByID(id))
                model_.Select(model_.IndexOf(wanted));
        return;
    }
    model_.Select(model_.IndexOf(FindListItemByID(id)));
}

void TNewsList::RememberMarkAll(const TNodeInfo& info, char readFlag) {
    // A list being read on the worker may have read the rows before this: it follows the
    // command when it arrives.
    if (backgroundLoad_)
        markAllsDuringLoad_.push_back({{info.NodeKind, info.ID}, readFlag});
    if (queue_->QueuedThrough() > queue_->WrittenThrough())
        pendingMarkAll_[{info.NodeKind, info.ID}] = {readFlag, queue_->QueuedThrough()};
}

char TNewsList::PendingMarkAllFlag(const TNodeInfo& info) {
    if (pendingMarkAll_.empty())
        return '\0';
    const std::uint64_t written = queue_->WrittenThrough();
    std::erase_if(pendingMarkAll_, [written](const auto& entry) {
        return entry.second.statement <= written;
    });
    const auto found = pendingMarkAll_.find({info.NodeKind, info.ID});
    return found == pendingMarkAll_.end() ? '\0' : found->second.readFlag;
}

std::optional<TNewsList::TFullCount> TNewsList::CountFullContent(const TNodeInfo& info) {
    TliteDB& db = dm_.DB();
    try {
        TFullCount count;
        const auto readCounts = [&db](const std::string& sql, const std::vector<SQLParam>& values,
                                      TFullCount& into) {
            db.SQLForEachRow(sql, values, [&into](const TRowView& row) {
                into.total = static_cast<int>(row.AsInteger(0));
                into.read = static_cast<int>(row.AsInteger(1));
            });
        };
        constexpr std::string_view kBothCounts =
            "select Count(*),Count(case when ifRead='Y' then 1 end) from News where ";
        if (info.NodeKind == TNodeKind::Channel) {
            // The channel's rows counted from the (Channel_id, ifread) index alone, less its
            // hidden rows found through the mark index ("+0" keeps the engine off the
            // channel index there): a channel of 100,000 items is counted without reading
            // its rows.
            TFullCount all;
            TFullCount hidden;
            readCounts(std::string(kBothCounts) + "Channel_id=?", {info.ID}, all);
            readCounts(std::string(kBothCounts) + "mark='H' and Channel_id+0=?", {info.ID}, hidden);
            count.total = all.total - hidden.total;
            count.read = all.read - hidden.read;
        } else {
            return std::nullopt;
        }
        return count;
    } catch (const std::exception&) {
        LogDroppedError("news list", "full count not read, the node keeps its counts");
        return std::nullopt;
    }
}

void TNewsList::ApplyLoadCounts(TTreeNode* node, bool countMode, bool countFilter,
                                const std::optional<TFullCount>& fullCount, int loaded,
                                int loadedRead) {
    const TNodeInfo& info = *node->Data();
    // Folders count the unread news below them through their channels.
    if (FavoritesKind(info.NodeKind) || GroupKind(info.NodeKind))
        return;
    if (info.NodeKind == TNodeKind::Label) {
        // A label list filtered by time or title shows part of the label's news.
        const int count = countFilter ? LabelCount(dm_.DB(), info.ID) : loaded;
        const int change = count - info.Total;
        tree_.SetCounts(node, count, count);
        tree_.AddToAncestorTotals(node, change, false);
    } else if (info.NodeKind == TNodeKind::Starred) {
        // As a label: a filtered list shows part of the starred news, which are counted
        // anew. No folder counts them.
        if (countFilter) {
            const TStarredCounts counts = CountStarred(dm_.DB(), StarredNodeScope(node->Parent()));
            tree_.SetCounts(node, counts.total, counts.read);
        } else {
            tree_.SetCounts(node, loaded, loadedRead);
        }
    } else if (fullCount) {
        const int oldUnread = info.Total - info.ReadCount;
        tree_.SetCounts(node, fullCount->total, fullCount->read);
        tree_.AddToAncestorTotals(node, info.Unread() - oldUnread, false);
    } else if (countMode) {
        // The full count failed: the filtered list says nothing about the node's counts.
    } else {
        const int change = (loaded - loadedRead) - (info.Total - info.ReadCount);
        tree_.SetCounts(node, loaded, loadedRead);
        tree_.AddToAncestorTotals(node, change, false);
    }
}

void TNewsList::ResetFilterBar() {
    filterResetting_ = true;
    filter_.Title.clear();
    filter_.TimeIndex = kFilterTimeAll;
    filter_.StateIndex = kFilterStateAll;
    if (OnFilterReset)
        OnFilterReset();
    filterResetting_ = false;
}

void TNewsList::NewFilter() {
    if (IsBusy && IsBusy())
        return;
    ShowNodeNews(nullptr, true, true, true);
}

void TNewsList::FollowMarkAllsDuringLoad(TListRead& read, TLoadEnd& end) {
    const TNodeInfo* info = end.node ? end.node->Data() : nullptr;
    char flag = '\0';
    for (const auto& [key, readFlag] : markAllsDuringLoad_)
        if (info && key == std::pair(info->NodeKind, info->ID))
            flag = readFlag;
    markAllsDuringLoad_.clear();
    if (flag == '\0' || read.failed)
        return;
    for (TListRow& row : read.rows)
        row.readFlag = flag;
    read.loadedRead = flag == kRead ? read.loaded : 0;
    if (end.fullCount)
        end.fullCount->read = flag == kRead ? end.fullCount->total : 0;
}

void TNewsList::CancelBackgroundLoad() {
    markAllsDuringLoad_.clear();
    firstPage_.clear();
    if (!backgroundLoad_)
        return;
    ++loadNumber_;
    backgroundLoad_ = false;
    backgroundNode_ = nullptr;
    pendingSelection_ = -1;
}

void TNewsList::ClearNewsList() {
    CancelBackgroundLoad();
    ClearRows();
}

void TNewsList::ClearRows() {
    model_.Clear();
    listFrom_.clear();
    listValues_.clear();
}

void TNewsList::RefreshIfEmpty(TTreeNode* node) {
    if (node && node == tree_.Selected() && model_.Empty() && PostSelectionRefresh) {
        refreshedAfterUpdate_ = node;
        PostSelectionRefresh();
    }
}

bool TNewsList::FetchWhenShown(TTreeNode* node) {
    const bool afterItsUpdate = node == refreshedAfterUpdate_;
    refreshedAfterUpdate_ = nullptr;
    return node && node->Data() && node->Data()->IsChannel && node->Data()->Total == 0 &&
           !afterItsUpdate;
}

TChannelNewsCount TNewsList::CountChannelNews(std::int64_t channelId) {
    TChannelNewsCount count;
    count.all = static_cast<int>(
        dm_.DB().SQLValueInt("select Count(*) from News where Channel_id=? ", {channelId}, 0));
    count.read = static_cast<int>(dm_.DB().SQLValueInt(
        "select Count(*) from News where Channel_id=? and ifRead='Y'", {channelId}, 0));
    return count;
}

void TNewsList::ShowListItem(TNewsListItem* item, bool markRead) {
    // An item without a link is shown too: its page carries its text.
    if (!item)
        return;
    if (SetStatusText)
        SetStatusText(LangText("Message", "T2100", "Generating news summary..."));
    if (markRead)
        commands_->MarkItemRead(item);
    if (ReadingPane)
        ReadingPane->ShowItem(*item);
}

void TNewsList::OpenItemAt(int position) {
    TNewsListItem* item = model_.Item(position);
    if (!item)
        return;
    model_.Select(position);
    lastOpenedItem_ = item;
    ShowListItem(item, true);
}

void TNewsList::OpenSelectedItem(bool onlyIfChanged) {
    TNewsListItem* selected = model_.Selected();
    if (onlyIfChanged && selected == lastOpenedItem_)
        return;
    lastOpenedItem_ = selected;
    if (selected)
        ShowListItem(selected, true);
}

TItemWebPage TNewsList::ItemWebPage(const TNewsListItem& item, bool useDownLoad) const {
    if (useDownLoad && OfflineCopyPath) {
        // The program's own copy under the home folder: safe whatever the feed's link says.
        const std::string offline = OfflineCopyPath(item);
        if (!offline.empty() && FileExists(offline))
            return {offline, {}};
    }
    const std::string& link = item.Data()->ItemLink;
    if (TrimBlanks(link).empty())
        return {};
    if (!IsOpenableFeedLink(link))
        return {{}, link};
    return {link, {}};
}

TItemWebPage TNewsList::OpenItemWebPage(bool useDownLoad) {
    TNewsListItem* selected = model_.Selected();
    if (!selected)
        return {};
    lastOpenedItem_ = selected;
    commands_->MarkItemRead(selected);
    if (TrimBlanks(selected->Data()->ItemLink).empty()) {
        // No web page to open: the item's own page shows its text instead of leaving the
        // previous item's page in the pane.
        if (ReadingPane)
            ReadingPane->ShowItem(*selected);
        return {};
    }
    return ItemWebPage(*selected, useDownLoad);
}

void TNewsList::StepSelection(int step) {
    if (model_.Empty())
        return;
    const int current = model_.SelectedIndex();
    const int target = current < 0 ? 0 : std::clamp(current + step, 0, model_.Count() - 1);
    model_.Select(target);
    ShowListItem(model_.Selected(), true);
}

void TNewsList::PriorNews() {
    if (model_.SelectedIndex() < 0 && !model_.Empty())
        model_.Select(0);
    StepSelection(-1);
}

void TNewsList::NextNews() {
    if (model_.SelectedIndex() < 0 && !model_.Empty())
        model_.Select(0);
    StepSelection(1);
}

bool TNewsList::PriorNewsEnabled() const {
    const int selected = model_.SelectedIndex();
    return !model_.Empty() && selected != 0;
}

bool TNewsList::NextNewsEnabled() const {
    const int selected = model_.SelectedIndex();
    return !model_.Empty() && (selected < 0 || selected != model_.Count() - 1);
}

TNewsListItem* TNewsList::FindListItemByID(std::int64_t id) const {
    for (int i = 0; i < model_.Count(); ++i) {
        TNewsListItem* item = model_.Item(i);
        if (item->State().NewsID == id)
            return item;
    }
    return nullptr;
}

} // namespace tw
