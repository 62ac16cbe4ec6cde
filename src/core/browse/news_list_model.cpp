// The news list model: items, their images and date texts, selection, and sorting.
#include "browse/news_list_model.h"

#include "store/quote_sql.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_map>

namespace tw {
namespace {

// Publication times before this (mid-1905) show no date.
constexpr TDateTime kFirstShownDate = 2000.0;

// Assigns `text` to `target` with the store's "#1$;" turned back into "%", keeping the
// target's buffer (a reloaded item reuses its texts).
void AssignRestored(std::string& target, std::string_view text) {
    // With no stored marker in `text` the copy is direct; `assign` reuses the target's existing
    // capacity when it is large enough, which is the point of keeping the buffer.
    std::size_t found = text.find(kStoredPercent);
    if (found == std::string_view::npos) {
        target.assign(text);
        return;
    }
    // RestorePercent written into the target's own buffer.
    target.clear();
    // `start` marks the first byte of `text` not yet copied. Each pass copies the run before a
    // marker, adds '%', and jumps past the marker. Example: "a", marker, "b" becomes "a%b".
    std::size_t start = 0;
    while (found != std::string_view::npos) {
        target.append(text, start, found - start);
        target += '%';
        start = found + kStoredPercent.size();
        found = text.find(kStoredPercent, start);
    }
    // Copies the tail after the last marker, which may be empty.
    target.append(text, start);
}

// ASCII-only case folding: any byte outside 'A'..'Z', including UTF-8 bytes above 127, passes
// unchanged, so other letters compare by raw byte value.
unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Reads exactly `digits` decimal digits at `text[pos]`.
bool ReadDigits(std::string_view text, std::size_t pos, int digits, int& value) {
    // A field running past the end fails here instead of indexing out of range. Signs and spaces
    // also fail, so "-1" and " 1" are rejected.
    if (pos + digits > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        // Example: "2024" accumulates 2, 20, 202, 2024.
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

// Indexes 0..3 are the slots SetTexts fills (title, date text, author, category), loaded on demand
// through Texts(). Index 4 always reads "0", and any other index reads empty.
std::string_view TNewsListItem::SubItem(int index) const {
    if (index >= 0 && index < 4)
        return Texts().texts[index];
    if (index == 4)
        return "0";
    return {};
}

// On first access the owner reads this item's page of texts. If nothing was read (no owner, no
// source, or the item is not in the list), an empty TTexts is made, so callers always get a
// reference.
TNewsListItem::TTexts& TNewsListItem::Texts() const {
    if (!texts_) {
        if (owner_)
            owner_->ReadTexts(*this);
        if (!texts_)
            texts_ = std::make_unique<TTexts>();
    }
    // Stamps the item with the owner's current read count, so TrimTexts treats its texts as
    // recently used.
    if (owner_)
        textsUsed_ = owner_->textReads_;
    return *texts_;
}

const std::string& TNewsListItem::Description() const {
    TTexts& texts = Texts();
    // The flag is set before the source is called, so DescriptionSource is asked at most once per
    // loaded texts, even when it returns an empty string.
    if (!texts.descriptionRead) {
        texts.descriptionRead = true;
        if (owner_ && owner_->DescriptionSource)
            texts.description = owner_->DescriptionSource(info_);
    }
    return texts.description;
}

int ItemImage(const TItemInfo& info) {
    // A mark takes precedence over read state: marks map to images 5..9. Unmarked items get 0 when
    // unread and 1 for any other read flag.
    switch (info.Mark) {
    case kRedMark:
        return 5;
    case kBlueMark:
        return 6;
    case kGreenMark:
        return 7;
    case kCheckMark:
        return 8;
    case kHiddenMark:
        return 9;
    default:
        return info.ReadFlag == kUnread ? 0 : 1;
    }
}

namespace {

// The date text of a publication time and the time that text stands for (NaN for none), from
// one decoding: a list of 100,000 items formats 100,000 dates per load.
std::string DateTextAndTime(TDateTime pubTime, TDateTime& shownTime) {
    // NaN stands for "no date". Callers test it with isnan, since comparisons with NaN are always
    // false.
    shownTime = std::numeric_limits<TDateTime>::quiet_NaN();
    // Written negated so that a NaN `pubTime` also yields no date: `NaN >= x` is false.
    if (!(pubTime >= kFirstShownDate))
        return {};
    const DateTimeFields fields = DecodeDateTime(pubTime);
    // Years past four digits overflow the fixed 16-character pattern. The longer text fails
    // ParseNewsDateText's length check, matching `shownTime` staying NaN.
    if (fields.year > 9999) {
        // Longer than a date text: it reads back as no date.
        char text[48];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", fields.year, fields.month,
                      fields.day, fields.hour, fields.minute);
        return text;
    }
    // Fixed template overwritten in place. `put` writes digits right to left, ending just before
    // `end`. Example: put(7, 3, 2) writes '3' at index 6, then '0' at index 5.
    std::string text = "0000-00-00 00:00";
    const auto put = [&text](std::size_t end, int value, int digits) {
        for (int i = 1; i <= digits; ++i, value /= 10)
            text[end - i] = static_cast<char>('0' + value % 10);
    };
    put(4, fields.year, 4);
    put(7, fields.month, 2);
    put(10, fields.day, 2);
    put(13, fields.hour, 2);
    put(16, fields.minute, 2);
    // What ParseNewsDateText gives for the text.
    TDateTime value = 0;
    // If encoding fails, the text is still returned but `shownTime` stays NaN, just as
    // ParseNewsDateText would return nothing for that text.
    if (TryEncodeDateTime(fields.year, fields.month, fields.day, fields.hour, fields.minute, 0, 0,
                          value))
        shownTime = value;
    return text;
}

} // namespace

TDateTime NewsShownTime(TDateTime pubTime) {
    TDateTime shownTime = 0;
    // Only the time is wanted; the text is a by-product of the shared decoding. NaN means no date,
    // which SortItems replaces with now.
    const std::string text = DateTextAndTime(pubTime, shownTime);
    return shownTime;
}

std::string NewsDateText(TDateTime pubTime) {
    TDateTime shownTime = 0;
    return DateTextAndTime(pubTime, shownTime);
}

std::optional<TDateTime> ParseNewsDateText(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Only the exact shape "YYYY-MM-DD hh:mm" passes, e.g. "2021-03-05 14:07". Field ranges are
    // left to TryEncodeDateTime, so a month of 13 fails there.
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
        return std::nullopt;
    if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) ||
        !ReadDigits(text, 8, 2, day) || !ReadDigits(text, 11, 2, hour) ||
        !ReadDigits(text, 14, 2, minute))
        return std::nullopt;
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value))
        return std::nullopt;
    return value;
}

// Byte-wise lexicographic comparison, ignoring ASCII case. When one text is a prefix of the other,
// the shorter sorts first. Example: "abc" vs "ABCd" gives -1.
int CompareTextFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

TNewsListItem* TNewsListModel::Item(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[index].get();
}

int TNewsListModel::IndexOf(const TNewsListItem* item) const {
    if (!item)
        return -1;
    // The cached position_ is trusted only when it is in range and that slot holds this very item.
    // Otherwise a linear scan is used, which is O(n).
    if (item->owner_ == this && item->position_ >= 0 && item->position_ < Count() &&
        items_[item->position_].get() == item)
        return item->position_;
    for (int i = 0; i < Count(); ++i)
        if (items_[i].get() == item)
            return i;
    return -1;
}

void TNewsListModel::BeginLoad() {
    // Bumping orderNumber_ and clearing sortPending_ makes ApplyOrder ignore any background sort
    // still running. The selected item is remembered by pointer so EndLoad can find its new index.
    loading_ = true;
    ++orderNumber_;
    sortPending_ = 0;
    loadSelected_ = Selected();
    Notify(&TNewsListObserver::ListAboutToChange);
}

TNewsListItem& TNewsListModel::LoadItem(int position, const TItemRow& row) {
    // Any position at or past the end appends one item at the end, so new rows must be loaded in
    // order. Existing slots are reused with their text buffers.
    if (position >= Count()) {
        position = Count();
        items_.push_back(std::make_unique<TNewsListItem>());
    }
    TNewsListItem& item = *items_[position];
    item.owner_ = this;
    item.position_ = position;
    TItemInfo& info = item.info_;
    // Compared before the record is overwritten: texts may be kept only if the slot still holds
    // the same item from the same source.
    const bool sameItem = info.NewsID == row.NewsID && info.Source == row.Source;
    info.NewsID = row.NewsID;
    info.ChannelID = row.ChannelID;
    info.ReadFlag = row.ReadFlag;
    info.Mark = row.Mark;
    info.PubTime = row.PubTime;
    info.Source = row.Source;
    info.Starred = row.Starred;
    info.AlsoIn = row.AlsoIn;
    item.image_ = ItemImage(info);
    if (!row.HasTexts) {
        // Read with its page when first shown.
        if (item.texts_ && !(row.KeepTexts && sameItem))
            DropTexts(item);
        return item;
    }
    const TItemTextRow texts{row.NewsID, row.Title, row.Link, row.Category, row.Author};
    // SetTexts clears the description, so it is set afterwards: from the row, or left unread.
    SetTexts(item, &texts);
    TNewsListItem::TTexts& kept = *item.texts_;
    if (row.HasDescription)
        AssignRestored(kept.description, row.Description);
    else
        kept.description.clear();
    // When the row carries no description, the false flag makes Description() ask
    // DescriptionSource later.
    kept.descriptionRead = row.HasDescription;
    return item;
}

void TNewsListModel::SetTexts(const TNewsListItem& item, const TItemTextRow* row) const {
    // Only newly allocated texts are counted in textsInMemory_, so refilling existing texts keeps
    // the count right.
    if (!item.texts_) {
        item.texts_ = std::make_unique<TNewsListItem::TTexts>();
        ++textsInMemory_;
    }
    TNewsListItem::TTexts& texts = *item.texts_;
    // The record's link is filled with the texts (the item is the model's own).
    std::string& link = const_cast<TNewsListItem&>(item).info_.ItemLink;
    TDateTime shownTime = 0;
    // The date text is always rebuilt from PubTime, even for a null row.
    texts.texts[1] = DateTextAndTime(item.info_.PubTime, shownTime);
    if (row) {
        AssignRestored(texts.texts[0], row->Title);
        AssignRestored(texts.texts[2], row->Author);
        AssignRestored(texts.texts[3], row->Category);
        AssignRestored(link, row->Link);
    } else {
        texts.texts[0].clear();
        texts.texts[2].clear();
        texts.texts[3].clear();
        link.clear();
    }
    texts.description.clear();
    texts.descriptionRead = false;
    // Stamped with the current read count, so a TrimTexts run right after this read keeps these
    // texts.
    item.textsUsed_ = textReads_;
}

void TNewsListModel::DropTexts(TNewsListItem& item) const {
    if (!item.texts_)
        return;
    item.texts_.reset();
    // Swapping with an empty string frees the link's capacity, which clear() would keep.
    std::string().swap(item.info_.ItemLink);
    --textsInMemory_;
}

void TNewsListModel::ReadTexts(const TNewsListItem& item) const {
    // Items not in this list get nothing here; Texts() then gives them empty texts.
    if (!TextSource || IndexOf(&item) < 0)
        return;
    ++textReads_;
    // The item's page of rows, each without texts, by source.
    const int first = item.position_ / kTextPage * kTextPage;
    const int last = std::min(Count(), first + kTextPage);
    std::vector<const TNewsListItem*> wanted;
    wanted.reserve(kTextPage);
    // TextSource takes one source per call, so only same-source items still lacking texts are
    // requested.
    for (int i = first; i < last; ++i)
        if (!items_[i]->texts_ && items_[i]->info_.Source == item.info_.Source)
            wanted.push_back(items_[i].get());
    std::vector<std::int64_t> ids;
    ids.reserve(wanted.size());
    for (const TNewsListItem* each : wanted)
        ids.push_back(each->info_.NewsID);
    try {
        TextSource(item.info_.Source, ids, [&](const TItemTextRow& row) {
            // Rows may come in any order. Ids not in `wanted` are ignored, and a duplicate row
            // cannot refill an item already set.
            for (const TNewsListItem* each : wanted)
                if (each->info_.NewsID == row.NewsID && !each->texts_)
                    SetTexts(*each, &row);
        });
    } catch (const std::exception&) {
        // The items show empty texts (below) rather than failing the view that asked.
    }
    // Rows the store no longer has show empty texts, and are not asked for again.
    for (const TNewsListItem* each : wanted)
        if (!each->texts_)
            SetTexts(*each, nullptr);
    // Items filled by this read carry the newest stamp, so the trim keeps them.
    TrimTexts();
}

void TNewsListModel::TrimTexts() const {
    if (textsInMemory_ <= kTextsKept)
        return;
    // Keeps the texts used in the last few reads (their references may still be held by the
    // caller that asked) and the selected item's.
    constexpr std::uint32_t kRecentReads = 8;
    // Example: at read 20, keepFrom is 12, so texts last used in reads 12..20 stay. The guard
    // avoids unsigned wraparound in early reads.
    const std::uint32_t keepFrom = textReads_ > kRecentReads ? textReads_ - kRecentReads : 0;
    for (int i = 0; i < Count(); ++i) {
        TNewsListItem& each = *items_[i];
        if (each.texts_ && each.textsUsed_ < keepFrom && i != selected_)
            DropTexts(each);
    }
}

void TNewsListModel::EndLoad(int count, bool sort, bool inOrder) {
    // Items past `count` are removed from the end, so kept items' positions stay valid. The
    // removal callback runs before each item's texts are dropped.
    count = std::clamp(count, 0, Count());
    for (int i = Count() - 1; i >= count; --i) {
        if (onItemRemoving)
            onItemRemoving(items_[i].get());
        DropTexts(*items_[i]);
        items_.pop_back();
    }
    // Column 0 means unsorted. `inOrder` means the rows already arrived sorted, so only the header
    // image is set.
    const bool sorted = sort && sortColumn_ > 0;
    if (sorted) {
        headerImages_[sortColumn_] = sortDescending_ ? kSortDescendingImage : kSortAscendingImage;
        if (!inOrder)
            SortItems();
    }
    const int before = selected_;
    // Gives -1 when the remembered item is no longer in the list.
    selected_ = IndexOf(loadSelected_);
    loadSelected_ = nullptr;
    loading_ = false;
    Notify(&TNewsListObserver::ListChanged);
    if (sorted)
        Notify(&TNewsListObserver::HeaderChanged);
    // Sent whenever a selection exists, even at an unchanged index, since loading may have put a
    // different item there. Nothing is sent when the selection stays -1.
    if (selected_ != before || selected_ >= 0)
        NotifyIndex(&TNewsListObserver::SelectionChanged, selected_);
}

void TNewsListModel::Clear() {
    ++orderNumber_;
    sortPending_ = 0;
    Notify(&TNewsListObserver::ListAboutToChange);
    if (onItemRemoving)
        for (auto& item : items_)
            onItemRemoving(item.get());
    items_.clear();
    // Every item is destroyed by the clear above, so the count is reset directly rather than
    // through DropTexts.
    textsInMemory_ = 0;
    const bool hadSelection = selected_ >= 0;
    selected_ = -1;
    Notify(&TNewsListObserver::ListChanged);
    if (hadSelection)
        NotifyIndex(&TNewsListObserver::SelectionChanged, -1);
}

void TNewsListModel::Remove(int index) {
    if (index < 0 || index >= Count())
        return;
    // Observers hear about the removal before and after it. Positions past `index` shift down by
    // one.
    NotifyIndex(&TNewsListObserver::ItemAboutToBeRemoved, index);
    if (onItemRemoving)
        onItemRemoving(items_[index].get());
    DropTexts(*items_[index]);
    items_.erase(items_.begin() + index);
    for (int i = index; i < Count(); ++i)
        items_[i]->position_ = i;
    bool selectionChanged = false;
    // Example: with item 5 selected, removing 3 selects 4; removing 5 clears the selection and
    // sends SelectionChanged(-1).
    if (selected_ == index) {
        selected_ = -1;
        selectionChanged = true;
    } else if (selected_ > index) {
        --selected_;
    }
    NotifyIndex(&TNewsListObserver::ItemRemoved, index);
    if (selectionChanged)
        NotifyIndex(&TNewsListObserver::SelectionChanged, selected_);
}

void TNewsListModel::RefreshItem(int index) {
    TNewsListItem* item = Item(index);
    if (!item)
        return;
    // The image is recomputed from the current record, so call this after changing Mark or
    // ReadFlag.
    item->image_ = ItemImage(item->info_);
    NotifyIndex(&TNewsListObserver::ItemChanged, index);
}

void TNewsListModel::RefreshItem(TNewsListItem* item) {
    // An item not in the list gives -1, which Item() rejects, so nothing happens.
    RefreshItem(IndexOf(item));
}

void TNewsListModel::SetAllReadFlags(char readFlag) {
    if (items_.empty())
        return;
    for (auto& item : items_) {
        // Marks are left alone, so only unmarked items visibly change image.
        item->info_.ReadFlag = readFlag;
        item->image_ = ItemImage(item->info_);
    }
    Notify(&TNewsListObserver::AllItemsChanged);
}

void TNewsListModel::Select(int index) {
    // An out-of-range index clears the selection. No notification is sent when nothing changes.
    if (index < 0 || index >= Count())
        index = -1;
    if (index == selected_)
        return;
    selected_ = index;
    NotifyIndex(&TNewsListObserver::SelectionChanged, index);
}

void TNewsListModel::SetSortColumn(int column) {
    // Sets the column only: no sort is done and header images are left as they are.
    sortColumn_ = std::clamp(column, 0, kNewsColumnCount - 1);
}

void TNewsListModel::SortByColumn(std::optional<int> column) {
    if (column) {
        // Each call with a column flips the direction, so clicking the same header toggles it.
        // Switching columns flips it too. Without a column, the list re-sorts with the current
        // settings.
        sortDescending_ = !sortDescending_;
        sortColumn_ = std::clamp(*column, 0, kNewsColumnCount - 1);
        // Column 0 only notifies observers, with no sort.
        if (sortColumn_ == 0) {
            Notify(&TNewsListObserver::HeaderChanged);
            return;
        }
        for (int i = 1; i < kNewsColumnCount; ++i)
            headerImages_[i] = -1;
    } else if (sortColumn_ == 0) {
        return;
    }
    headerImages_[sortColumn_] = sortDescending_ ? kSortDescendingImage : kSortAscendingImage;
    Notify(&TNewsListObserver::HeaderChanged);
    Sort();
}

int TNewsListModel::HeaderImage(int column) const {
    if (column < 0 || column >= kNewsColumnCount)
        return -1;
    return headerImages_[column];
}

int TNewsListModel::CompareItems(const TNewsListItem& a, const TNewsListItem& b,
                                 TDateTime now) const {
    // Returns the order as displayed: descending negates the result. Example: "b" vs "a" gives 1
    // ascending and -1 descending.
    if (sortColumn_ <= 0)
        return 0;
    const std::string_view textA = a.SubItem(sortColumn_ - 1);
    const std::string_view textB = b.SubItem(sortColumn_ - 1);
    int result = 0;
    if (sortColumn_ == kDateColumn) {
        // Dates compare as points in time; a text that is no date stands for now. (Their
        // decimal texts would misorder dates of different digit counts.)
        const TDateTime timeA = ParseNewsDateText(textA).value_or(now);
        const TDateTime timeB = ParseNewsDateText(textB).value_or(now);
        result = timeA < timeB ? -1 : (timeA > timeB ? 1 : 0);
    } else {
        // The custom comparator, when set, replaces ASCII folding.
        result = textCompare_ ? textCompare_(textA, textB) : CompareTextFolded(textA, textB);
    }
    return sortDescending_ ? -result : result;
}

// Dense ranks: equal texts share a rank, and each next distinct text gets one more. Example:
// ["b","a","B"] with the default comparison gives [1,0,1].
std::vector<int> RankTexts(const std::vector<std::string_view>& texts,
                           const TTextCompare& compare) {
    const auto compareTexts = [&compare](std::string_view a, std::string_view b) {
        return compare ? compare(a, b) : CompareTextFolded(a, b);
    };
    std::vector<int> order(texts.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return compareTexts(texts[a], texts[b]) < 0; });
    std::vector<int> ranks(texts.size());
    int rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Comparing neighbours is enough because sorting puts equal texts next to each other.
        if (i > 0 && compareTexts(texts[order[i - 1]], texts[order[i]]) != 0)
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

void TNewsListModel::Sort() {
    if (sortColumn_ <= 0 || items_.size() < 2)
        return;
    // The new number makes any earlier pending background sort stale.
    const std::uint64_t number = ++orderNumber_;
    sortPending_ = 0;
    // Large text sorts may be handed off. If the runner accepts, the result arrives later through
    // ApplyOrder with this number. If it declines, sorting happens here. Date sorts always run
    // here.
    if (sortColumn_ != kDateColumn && TextSortRunner && Count() >= kBackgroundSortItems) {
        std::vector<std::int64_t> ids;
        ids.reserve(items_.size());
        for (const auto& item : items_)
            ids.push_back(item->info_.NewsID);
        if (TextSortRunner(sortColumn_, sortDescending_, std::move(ids), number)) {
            sortPending_ = number;
            return;
        }
    }
    TNewsListItem* selected = Selected();
    Notify(&TNewsListObserver::ListAboutToChange);
    SortItems();
    selected_ = IndexOf(selected);
    Notify(&TNewsListObserver::ListChanged);
    if (selected_ >= 0)
        NotifyIndex(&TNewsListObserver::SelectionChanged, selected_);
}

void TNewsListModel::ApplyOrder(const std::vector<std::int64_t>& ids,
                                const std::vector<int>& from, std::uint64_t number) {
    // The result is applied only if no load, clear, or newer sort started meanwhile; each of these
    // bumps orderNumber_ or clears sortPending_.
    if (number != orderNumber_ || number != sortPending_)
        return;
    sortPending_ = 0;
    std::vector<std::unique_ptr<TNewsListItem>> ordered;
    ordered.reserve(items_.size());
    // The list is as it was when the sort began (identifiers are unique in a list): each item
    // moves from its position.
    bool same = ids.size() == items_.size() && from.size() == ids.size();
    for (std::size_t i = 0; same && i < ids.size(); ++i)
        same = from[i] >= 0 && from[i] < Count() && items_[from[i]]->info_.NewsID == ids[i];
    if (same) {
        for (int position : from)
            ordered.push_back(std::move(items_[position]));
        // A position named twice is moved from a slot already emptied, leaving a null entry.
        same = std::all_of(ordered.begin(), ordered.end(), [](const auto& item) { return !!item; });
        if (!same) {
            // A position named twice: put everything back as it was.
            for (std::size_t i = 0; i < ordered.size(); ++i)
                if (ordered[i])
                    items_[from[i]] = std::move(ordered[i]);
            ordered.clear();
        }
    }
    if (!same) {
        // Items were removed meanwhile: those named come first in the sort's order, the
        // others follow as they were.
        std::unordered_map<std::int64_t, int> positions;
        positions.reserve(items_.size());
        for (int i = 0; i < Count(); ++i)
            positions.emplace(items_[i]->info_.NewsID, i);
        for (std::int64_t id : ids) {
            const auto found = positions.find(id);
            if (found != positions.end() && items_[found->second])
                ordered.push_back(std::move(items_[found->second]));
        }
        // Items the sort did not name keep their current relative order.
        for (auto& item : items_)
            if (item)
                ordered.push_back(std::move(item));
    }
    TNewsListItem* selected = Selected();
    Notify(&TNewsListObserver::ListAboutToChange);
    items_ = std::move(ordered);
    // position_ must be renumbered after any reorder, or IndexOf's fast path would fail.
    for (int i = 0; i < Count(); ++i)
        items_[i]->position_ = i;
    selected_ = IndexOf(selected);
    Notify(&TNewsListObserver::ListChanged);
    if (selected_ >= 0)
        NotifyIndex(&TNewsListObserver::SelectionChanged, selected_);
}

void TNewsListModel::SortItems() {
    if (sortColumn_ <= 0 || items_.size() < 2)
        return;
    // Every item gets its sort key once (a date, or the rank of its text), then the items are
    // sorted by key: parsing or collating texts at every comparison costs seconds in a list of
    // 100,000 items. The sort is stable, so equal keys keep the order they had.
    std::vector<std::pair<double, std::unique_ptr<TNewsListItem>>> keyed;
    keyed.reserve(items_.size());
    if (sortColumn_ == kDateColumn) {
        // Dates compare as points in time; a text that is no date stands for now, one "now"
        // for the whole sort. (Their decimal texts would misorder dates of different digit
        // counts.)
        const TDateTime now = Now();
        for (auto& item : items_) {
            // NewsShownTime gives the time ParseNewsDateText would read from the date text, so
            // this ordering matches CompareItems.
            const TDateTime shown = NewsShownTime(item->info_.PubTime);
            keyed.emplace_back(std::isnan(shown) ? now : shown, std::move(item));
        }
    } else {
        // Column texts read in bulk from the store. The result is empty when bulk reading is
        // declined or fails.
        const std::vector<std::string> read = ReadSortColumn();
        std::vector<std::string_view> texts;
        texts.reserve(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i)
            texts.push_back(read.empty() ? items_[i]->SubItem(sortColumn_ - 1)
                            : items_[i]->texts_ ? std::string_view(items_[i]->texts_->texts[sortColumn_ - 1])
                                                : std::string_view(read[i]));
        std::vector<int> ranks;
        if (textRanks_)
            ranks = textRanks_(texts);
        if (ranks.size() != texts.size())
            ranks = RankTexts(texts, textCompare_);
        for (std::size_t i = 0; i < items_.size(); ++i)
            keyed.emplace_back(static_cast<double>(ranks[i]), std::move(items_[i]));
    }
    const bool descending = sortDescending_;
    // Identical keys keep their prior order because the sort is stable, even when descending.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        items_[i] = std::move(keyed[i].second);
        items_[i]->position_ = static_cast<int>(i);
    }
}

std::vector<std::string> TNewsListModel::ReadSortColumn() const {
    // Only worth it when most items have no texts in memory.
    if (!ColumnSource || textsInMemory_ * 2 >= Count() || sortColumn_ <= 0 ||
        sortColumn_ == kDateColumn)
        return {};
    std::unordered_map<std::int64_t, int> positions;
    positions.reserve(items_.size());
    for (int i = 0; i < Count(); ++i)
        positions.emplace(items_[i]->info_.NewsID, i);
    std::vector<std::string> texts(items_.size());
    bool read = false;
    try {
        // Ids the list lacks are ignored, and unmentioned items keep empty text. A false return or
        // an exception discards everything.
        read = ColumnSource(sortColumn_, [&](std::int64_t id, std::string_view text) {
            const auto found = positions.find(id);
            if (found != positions.end())
                AssignRestored(texts[found->second], text);
        });
    } catch (const std::exception&) {
        read = false;
    }
    if (!read)
        return {};
    return texts;
}

void TNewsListModel::AddObserver(TNewsListObserver* observer) {
    // Null and already-added observers are ignored.
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TNewsListModel::RemoveObserver(TNewsListObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TNewsListModel::Notify(void (TNewsListObserver::*notify)()) {
    // Works on a copy, so observers can add or remove observers during a notification without
    // breaking the loop.
    const auto observers = observers_;
    for (TNewsListObserver* observer : observers)
        (observer->*notify)();
}

void TNewsListModel::NotifyIndex(void (TNewsListObserver::*notify)(int), int index) {
    // Copied for the same reason as in Notify.
    const auto observers = observers_;
    for (TNewsListObserver* observer : observers)
        (observer->*notify)(index);
}

} // namespace tw
