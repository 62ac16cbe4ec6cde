// The news list as a plain model: the items of the list in display order, each with its
// image index, its four texts (title, date, author, category) and its TItemInfo record, the
// selected item, and the sort column with its order and header images. Views observe it
// through TNewsListObserver; the Qt list view adapts those notifications. Running statements,
// the filter bar and the commands that change items live in news_list.h; this file only
// knows the store's percent form of texts.
//
// Items are kept and reused: a reload overwrites the items it finds in place and removes only
// the surplus at the end, so choosing another channel allocates little. An item's address
// stays the same for as long as it is in the list.
//
// A list of 100,000 items does not hold 100,000 titles: a load may give only each item's
// identifier, flags and time, and the texts (title, date, author, category, link) are read
// through TextSource when first wanted, for the page of neighbouring rows at once, and kept
// for the pages used last. Sorting by a text column reads that column alone (ColumnSource).
#pragma once

#include "platform/date_time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Where an item's row lives: the news table or the favorites table.
inline constexpr int kNewsSource = 14;
inline constexpr int kFavoritesSource = 8;

// Read flags and mark letters of a news row.
inline constexpr char kRead = 'Y';
inline constexpr char kUnread = 'N';
inline constexpr char kNoMark = 'N';
inline constexpr char kRedMark = 'R';
inline constexpr char kGreenMark = 'G';
inline constexpr char kBlueMark = 'B';
inline constexpr char kHiddenMark = 'H';
inline constexpr char kCheckMark = 'Z';

// Columns of the list: the image, then the four text columns.
inline constexpr int kImageColumn = 0;
inline constexpr int kTitleColumn = 1;
inline constexpr int kDateColumn = 2;
inline constexpr int kAuthorColumn = 3;
inline constexpr int kCategoryColumn = 4;
inline constexpr int kNewsColumnCount = 5;
// The star column the window's list shows after these (placed beside the image): not a text
// column, never sorted by and not kept with the column widths.
inline constexpr int kStarColumn = 5;

// Header images of the sort column: descending and ascending.
inline constexpr int kSortDescendingImage = 2;
inline constexpr int kSortAscendingImage = 3;

class TNewsListModel;

struct TItemInfo {
    // New_ID of the news row; bin_id for a favorites item.
    std::int64_t NewsID = 0;
    std::string ItemLink;
    char ReadFlag = kUnread;
    // Publication time; for a favorites item the time it was stored.
    TDateTime PubTime = 0;
    // The row's mark letter; 'N' for favorites items.
    char Mark = kNoMark;
    int Source = kNewsSource;
    // Channel_id of the news row; 0 for a favorites item.
    std::int64_t ChannelID = 0;
    // The item has a row in the starred table; never for a favorites item.
    bool Starred = false;
    // The link is read with the item's texts: through TNewsListItem::Data() it is always
    // there; State() may not have read it yet.
    // The titles of the other channels that hold the same story, joined by ", ", in a list
    // that shows each story once (TNewsList::MergeStories); empty otherwise.
    std::string AlsoIn;
};

// One row of a news list statement, its texts as the store holds them.
struct TItemRow {
    std::int64_t NewsID = 0;
    std::int64_t ChannelID = 0;
    char ReadFlag = kUnread;
    char Mark = kNoMark;
    TDateTime PubTime = 0;
    int Source = kNewsSource;
    bool Starred = false;
    std::string AlsoIn;
    std::string_view Title;
    std::string_view Link;
    std::string_view Category;
    std::string_view Author;
    std::string_view Description;
    // False when the statement did not read the description: the item asks the model's
    // DescriptionSource the first time it is wanted.
    bool HasDescription = true;
    // False when the statement read only the identifiers, flags and times: the texts above
    // are empty and the model reads them through its TextSource when first wanted.
    bool HasTexts = true;
    // Without texts: an item reloaded at its place with the same identifier keeps the texts
    // it has (a list replacing its own first rows).
    bool KeepTexts = false;
};

// The texts of a row read on demand (TNewsListModel::TextSource), as the store holds them.
struct TItemTextRow {
    std::int64_t NewsID = 0;
    std::string_view Title;
    std::string_view Link;
    std::string_view Category;
    std::string_view Author;
};

class TNewsListItem {
public:
    // The record; every item has one. Its link is read first when the item's texts are not
    // yet (see State()).
    TItemInfo* Data() {
        Texts();
        return &info_;
    }
    const TItemInfo* Data() const {
        Texts();
        return &info_;
    }
    // The record without reading the item's texts: identifier, flags, times, source and
    // channel are always there, ItemLink only once the texts are read. Code that walks the
    // whole list uses this.
    TItemInfo& State() { return info_; }
    const TItemInfo& State() const { return info_; }

    int ImageIndex() const { return image_; }

    // Sub-text `index`: 0 title, 1 date text, 2 author, 3 category, 4 the text "0". Column c
    // (1-4) shows sub-text c - 1; column 0 shows no text.
    std::string_view SubItem(int index) const;
    const std::string& Title() const { return Texts().texts[0]; }
    const std::string& DateText() const { return Texts().texts[1]; }
    const std::string& Author() const { return Texts().texts[2]; }
    const std::string& Category() const { return Texts().texts[3]; }
    // The item's description. A list of 100,000 items does not read 100,000 descriptions:
    // one not read with the list is read from the store when first wanted, and kept.
    const std::string& Description() const;
    // The item's texts are in memory (read with the list or on demand, and not let go).
    bool TextsRead() const { return texts_ != nullptr; }

private:
    friend class TNewsListModel;
    struct TTexts {
        std::array<std::string, 4> texts;
        std::string description;
        bool descriptionRead = true;
    };
    // The texts, read first (with their page) when they are not in memory.
    TTexts& Texts() const;

    const TNewsListModel* owner_ = nullptr;
    mutable std::unique_ptr<TTexts> texts_;
    TItemInfo info_;
    int image_ = 0;
    // The item's index in the list (kept by the model).
    int position_ = 0;
    // When the texts were last used, in the model's reads (the oldest are let go first).
    mutable std::uint32_t textsUsed_ = 0;
};

// The image of an item by its record: mark R 5, B 6, G 7, Z 8, H 9; otherwise unread 0 and
// read 1.
int ItemImage(const TItemInfo& info);
inline int ItemImage(const TNewsListItem& item) {
    return ItemImage(*item.Data());
}

// The date text of a publication time: "YYYY-MM-DD hh:mm" from the year 1905 on (2000.0 and
// later), else empty.
std::string NewsDateText(TDateTime pubTime);
// The time the date text of `pubTime` stands for, what sorting by date compares: NaN when the
// text is empty or no date.
TDateTime NewsShownTime(TDateTime pubTime);
// The date-time a date text stands for; nullopt when it is empty or no date.
std::optional<TDateTime> ParseNewsDateText(std::string_view text);

// Compares two texts for sorting: negative, 0 or positive. The window installs the
// system's order; without one, texts compare byte-wise with ASCII letters folded.
using TTextCompare = std::function<int(std::string_view, std::string_view)>;
int CompareTextFolded(std::string_view a, std::string_view b);
// Ranks texts for sorting: for each text a number, lower for a text that sorts earlier and
// equal for texts that compare equal. Sorting a long list ranks every text once instead of
// comparing texts at every step; the window installs ranks made from the system order's
// sort keys.
using TTextRanks = std::function<std::vector<int>(const std::vector<std::string_view>&)>;
// Ranks by a compare (CompareTextFolded when none is given).
std::vector<int> RankTexts(const std::vector<std::string_view>& texts, const TTextCompare& compare);

class TNewsListObserver {
public:
    virtual ~TNewsListObserver() = default;
    // Around a reload, a sort and clearing: any item may change, move, come or go.
    virtual void ListAboutToChange() {}
    virtual void ListChanged() {}
    // Around the removal of the one item at `index`.
    virtual void ItemAboutToBeRemoved(int /*index*/) {}
    virtual void ItemRemoved(int /*index*/) {}
    // The item's image, texts or record changed.
    virtual void ItemChanged(int /*index*/) {}
    // The images, texts or records of every item changed (none came, went or moved).
    virtual void AllItemsChanged() {}
    // -1: nothing is selected.
    virtual void SelectionChanged(int /*index*/) {}
    // Sort column, order or header images changed.
    virtual void HeaderChanged() {}
};

class TNewsListModel {
public:
    TNewsListModel() = default;
    TNewsListModel(const TNewsListModel&) = delete;
    TNewsListModel& operator=(const TNewsListModel&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    // nullptr when out of range.
    TNewsListItem* Item(int index) const;
    // -1 when the item is not in the list.
    int IndexOf(const TNewsListItem* item) const;

    // --- loading: BeginLoad, then LoadItem for positions 0, 1, ... in order, then EndLoad
    // with the number of items loaded. Observers hear one change around the whole load.
    void BeginLoad();
    // Fills position `position` (at most Count()) from a row: reuses the item that is there,
    // with its record, or adds one. Texts arrive as the store holds them ("#1$;" for "%")
    // and are turned back here.
    TNewsListItem& LoadItem(int position, const TItemRow& row);
    // Removes the items from `count` on; keeps the selection when it still exists. With
    // `sort`, re-applies the current sort first (as SortByColumn without a column), so that
    // observers hear one change for the load and the sort together; `inOrder` says the items
    // were loaded in that order already (only the header follows).
    void EndLoad(int count, bool sort = false, bool inOrder = false);

    // Removes every item.
    void Clear();
    // Removes the item at `index`.
    void Remove(int index);
    // Sets the item's image from its record and tells the observers.
    void RefreshItem(int index);
    void RefreshItem(TNewsListItem* item);
    // Sets the read flag of every item and their images, and tells the observers once.
    void SetAllReadFlags(char readFlag);
    // Hears every removal before it happens (the list uses it to forget references).
    std::function<void(TNewsListItem*)> onItemRemoving;
    // Reads the description of an item loaded without it ("" when there is none).
    std::function<std::string(const TItemInfo&)> DescriptionSource;
    // Reads the texts of the items `ids` (all of source `source`), calling `row` for each
    // row found; an item without a row shows empty texts.
    using TTextRowCallback = std::function<void(const TItemTextRow&)>;
    std::function<void(int source, const std::vector<std::int64_t>& ids, const TTextRowCallback& row)>
        TextSource;
    // Reads one text column (kTitleColumn, kAuthorColumn, kCategoryColumn) of every item of
    // the list for a sort, calling `text` with each item's identifier and stored text. Without
    // it (or when it fails: false) a sort reads the items' texts page by page.
    std::function<bool(int column, const std::function<void(std::int64_t, std::string_view)>& text)>
        ColumnSource;
    // Sorts a long list by a text column off the UI thread: gets the column, the order, the
    // items' identifiers in their present order and the sort's number, and returns false when
    // it cannot (the model sorts at once). Its result comes back through ApplyOrder; until
    // then the list keeps its order (the header shows the new one).
    std::function<bool(int column, bool descending, std::vector<std::int64_t> ids,
                       std::uint64_t number)>
        TextSortRunner;
    static constexpr int kBackgroundSortItems = 10000;
    // Puts the items in the order of `ids`, the result of the TextSortRunner's sort `number`
    // (dropped when a load, a clearing or another sort came since); `from` gives each one's
    // position when the sort began. Items not named follow in their order.
    void ApplyOrder(const std::vector<std::int64_t>& ids, const std::vector<int>& from,
                    std::uint64_t number);
    // A sort given to the TextSortRunner has not come back yet.
    bool SortPending() const { return sortPending_ != 0; }
    // Items whose texts are kept in memory at most (besides those read last), and the rows
    // read together.
    static constexpr int kTextsKept = 4096;
    static constexpr int kTextPage = 64;
    // Items whose texts are in memory now.
    int TextsInMemory() const { return textsInMemory_; }

    // Selection.
    int SelectedIndex() const { return selected_; }
    TNewsListItem* Selected() const { return Item(selected_); }
    // -1 (or any index outside the list) selects nothing.
    void Select(int index);

    // Sorting. `SortColumn` 0 means no sorting.
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }
    void SetSortColumn(int column);
    void SetSortDescending(bool descending) { sortDescending_ = descending; }
    // With a column: inverts the order and sorts by that column (column 0: no sorting).
    // Without one: re-applies the current sort. The sort column's header gets image 2 when
    // descending, 3 when ascending; the other columns none.
    void SortByColumn(std::optional<int> column);
    // The header image of a column, -1 for none.
    int HeaderImage(int column) const;
    // Compares two items by the sort column and order (what sorting uses). `now` stands for
    // date texts that are empty or no date.
    int CompareItems(const TNewsListItem& a, const TNewsListItem& b, TDateTime now) const;
    void SetTextCompare(TTextCompare compare) { textCompare_ = std::move(compare); }
    // Sorting by a text column uses these ranks; they must order as the text compare does.
    // Both may be called on a worker thread (a long list sorted off the UI thread).
    void SetTextRanks(TTextRanks ranks) { textRanks_ = std::move(ranks); }
    const TTextCompare& TextCompare() const { return textCompare_; }
    const TTextRanks& TextRanks() const { return textRanks_; }

    void AddObserver(TNewsListObserver* observer);
    void RemoveObserver(TNewsListObserver* observer);

private:
    friend class TNewsListItem;
    // Reads the texts of `item` and the items of its page that lack theirs.
    void ReadTexts(const TNewsListItem& item) const;
    // Lets go of the texts used least recently when more than kTextsKept are kept.
    void TrimTexts() const;
    void SetTexts(const TNewsListItem& item, const TItemTextRow* row) const;
    void DropTexts(TNewsListItem& item) const;
    void Sort();
    // The sort column's stored text of every item, by position, through ColumnSource; empty
    // when it is not used.
    std::vector<std::string> ReadSortColumn() const;
    // Sorts the items by the sort column without telling the observers.
    void SortItems();
    void Notify(void (TNewsListObserver::*notify)());
    void NotifyIndex(void (TNewsListObserver::*notify)(int), int index);

    std::vector<std::unique_ptr<TNewsListItem>> items_;
    int selected_ = -1;
    // The selected item across a load or sort, to find it again.
    TNewsListItem* loadSelected_ = nullptr;
    bool loading_ = false;
    int sortColumn_ = 0;
    bool sortDescending_ = false;
    std::array<int, kNewsColumnCount> headerImages_{-1, -1, kSortDescendingImage, -1, -1};
    TTextCompare textCompare_;
    TTextRanks textRanks_;
    std::vector<TNewsListObserver*> observers_;
    mutable int textsInMemory_ = 0;
    // Raised by every load, clearing and sort: a sort's result for an older number is stale.
    std::uint64_t orderNumber_ = 0;
    std::uint64_t sortPending_ = 0;
    mutable std::uint32_t textReads_ = 0;
};

} // namespace tw
