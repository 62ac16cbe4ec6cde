// The news_enclosure table.
#include "store/news_enclosure.h"

#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <charconv>
#include <cmath>

namespace tw {

namespace {

constexpr const char* kInsertEnclosure =
    "Insert into news_enclosure(News_id,Channel_id,ordinal,url,type,length,duration,thumbnail) "
    "values(?,?,?,?,?,?,?,?)";

// The columns every load reads: the row's own (0-8), then the item's and channel's titles (9,
// 10) and the item's stored tag (11), for an item without rows.
constexpr const char* kColumns =
    "e.Enclosure_id, n.New_id, n.Channel_id, e.ordinal, e.url, e.type, e.length, e.duration, "
    "e.thumbnail, n.title, c.title, n.enclosure";
constexpr const char* kJoin = " from news n left join news_enclosure e on e.News_id=n.New_id "
                              "left join channel c on c.Channel_id=n.Channel_id ";

// Only space, tab, CR and LF count as blanks; other whitespace characters are kept by Trim and by
// the attribute scan.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value of attribute `name` in a start tag, in either quote style or unquoted; nullopt
// when the tag does not carry it.
std::optional<std::string_view> Attribute(std::string_view tag, std::string_view name) {
    // Starts at 1 to step over the opening '<' (the caller's tag begins with it), then skips the
    // element name so that it is never read as an attribute.
    size_t pos = 1;
    while (pos < tag.size() && !IsBlank(tag[pos]) && tag[pos] != '>' && tag[pos] != '/')
        ++pos; // the element name
    while (pos < tag.size()) {
        while (pos < tag.size() && (IsBlank(tag[pos]) || tag[pos] == '/'))
            ++pos;
        // A '/' before '>' is skipped as a blank, so "<enclosure url=\"a\"/>" ends here after its
        // last attribute.
        if (pos >= tag.size() || tag[pos] == '>')
            break;
        const size_t nameStart = pos;
        while (pos < tag.size() && !IsBlank(tag[pos]) && tag[pos] != '=' && tag[pos] != '>' &&
               tag[pos] != '/')
            ++pos;
        // An attribute without '=' keeps an empty value, so `Attribute` returns an empty view
        // rather than nullopt for it.
        const std::string_view attribute = tag.substr(nameStart, pos - nameStart);
        while (pos < tag.size() && IsBlank(tag[pos]))
            ++pos;
        std::string_view value;
        if (pos < tag.size() && tag[pos] == '=') {
            ++pos;
            while (pos < tag.size() && IsBlank(tag[pos]))
                ++pos;
            if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
                // An unterminated quote takes the value to the end of the tag; pos then passes
                // size() and the outer loop ends.
                const size_t close = tag.find(tag[pos], pos + 1);
                const size_t end = close == std::string_view::npos ? tag.size() : close;
                value = tag.substr(pos + 1, end - pos - 1);
                pos = end + 1;
            } else {
                // An unquoted value stops only at a blank or '>', so slashes inside an address
                // stay part of it.
                const size_t start = pos;
                while (pos < tag.size() && !IsBlank(tag[pos]) && tag[pos] != '>')
                    ++pos;
                value = tag.substr(start, pos - start);
            }
        }
        // Names are compared exactly (case matters), and the first attribute with the name wins
        // over later duplicates.
        if (attribute == name)
            return value;
    }
    return std::nullopt;
}

std::string AttributeText(std::string_view tag, std::string_view name) {
    const std::optional<std::string_view> value = Attribute(tag, name);
    // Entities are decoded before trimming, so blanks written as entities at either end are
    // trimmed too; a missing attribute gives an empty string.
    return value ? std::string(Trim(DecodeHTMLEntities(*value))) : std::string();
}

// Reads rows of the shape kColumns gives; an item without rows (NULL Enclosure_id) gives its
// stored tag under StoredTagEnclosureId.
void ReadRow(const TRowView& row, std::vector<TEnclosureRow>& out) {
    TEnclosureRow enclosure;
    // The left join in kJoin gives an item without news_enclosure rows one row with NULL e.*
    // columns, read here as empty text.
    if (row.Text(0).empty()) {
        std::optional<TEnclosureRow> stored = ReadEnclosureTag(RestorePercent(row.Text(11)));
        // An item whose stored tag does not read as an enclosure adds nothing to `out`.
        if (!stored)
            return;
        enclosure = std::move(*stored);
        // For New_id 42 the id becomes -43; ordinal stays 0, and duration and thumbnail keep their
        // defaults, since a stored tag carries neither.
        enclosure.id = StoredTagEnclosureId(row.AsInteger(1));
    } else {
        enclosure.id = row.AsInteger(0);
        enclosure.ordinal = static_cast<int>(row.AsInteger(3));
        enclosure.url = std::string(row.Text(4));
        enclosure.type = std::string(row.Text(5));
        enclosure.length = row.AsInteger(6);
        enclosure.duration = static_cast<int>(row.AsInteger(7));
        enclosure.thumbnail = std::string(row.Text(8));
    }
    // Set in both branches from the news and channel columns, so stored-tag rows carry the item
    // and channel too.
    enclosure.itemId = row.AsInteger(1);
    enclosure.channelId = row.AsInteger(2);
    enclosure.itemTitle = RestorePercent(row.Text(9));
    enclosure.channelTitle = RestorePercent(row.Text(10));
    out.push_back(std::move(enclosure));
}

std::vector<TEnclosureRow> Load(TliteDB& db, const std::string& where, std::int64_t value) {
    std::vector<TEnclosureRow> rows;
    // `where` may end in an order by clause; `value` binds its single placeholder.
    db.SQLForEachRow(std::string("select ") + kColumns + kJoin + where, {value},
                     [&rows](const TRowView& row) { ReadRow(row, rows); });
    return rows;
}

} // namespace

std::optional<TEnclosureRow> LoadEnclosure(TliteDB& db, std::int64_t enclosureId) {
    // 0 is the struct's default id and -1 would map to New_id 0, so neither names an enclosure.
    if (enclosureId == 0 || enclosureId == -1)
        return std::nullopt;
    // A negative id is turned back into its New_id (-43 gives 42); requiring a NULL Enclosure_id
    // makes the lookup fail once the item has rows of its own.
    std::vector<TEnclosureRow> rows =
        enclosureId > 0
            ? Load(db, "where e.Enclosure_id=?", enclosureId)
            : Load(db, "where n.New_id=? and e.Enclosure_id is null", -1 - enclosureId);
    // Also empty when the item exists but its stored tag does not read as an enclosure.
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

std::vector<TEnclosureRow> LoadItemEnclosures(TliteDB& db, std::int64_t itemId) {
    // An unknown item gives no rows, an item without rows gives its stored tag (if readable) as
    // the single entry.
    return Load(db, "where n.New_id=? order by e.ordinal", itemId);
}

std::vector<TEnclosureRow> LoadChannelEnclosures(TliteDB& db, std::int64_t channelId) {
    // Items with neither rows nor a non-empty stored tag are filtered out in SQL, so only readable
    // tags reach ReadRow.
    return Load(db,
                "where n.Channel_id=? and n.mark<>'H' and (e.Enclosure_id is not null or "
                "ifnull(n.enclosure,'')<>'') order by n.pubtime desc, n.New_id desc, e.ordinal",
                channelId);
}

void StoreItemEnclosures(TliteDB& db, std::int64_t itemId, std::int64_t channelId,
                         const std::vector<TEnclosureRow>& enclosures) {
    // Ordinals follow the vector's order from 0; an empty vector writes nothing.
    int ordinal = 0;
    for (const TEnclosureRow& enclosure : enclosures) {
        // Lengths of 0 or less and negative durations are all written as -1, the unknown value
        // TEnclosureRow uses.
        db.SQLExec(kInsertEnclosure,
                   {itemId, channelId, ordinal, enclosure.url, enclosure.type,
                    enclosure.length > 0 ? enclosure.length : std::int64_t{-1},
                    enclosure.duration >= 0 ? enclosure.duration : -1, enclosure.thumbnail});
        ++ordinal;
    }
}

std::int64_t EnclosureLengthOf(std::string_view text) {
    text = Trim(text);
    std::int64_t bytes = 0;
    // from_chars accepts a leading '-' but not '+' or blanks; an out-of-range number sets `error`.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // For example "  2048 " gives 2048, while "12kb" fails the end check and "0" fails bytes <= 0,
    // both giving -1.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || bytes <= 0 ||
        bytes > kMaxEnclosureLength)
        return -1;
    return bytes;
}

int EnclosureDurationOf(std::string_view text) {
    text = Trim(text);
    if (text.empty())
        return -1;
    // Up to three parts; the last may carry a fraction of a second, which is dropped.
    long long total = 0;
    int parts = 0;
    size_t pos = 0;
    while (true) {
        // Each pass takes the text up to the next colon; the final part has no colon after it.
        const size_t colon = text.find(':', pos);
        std::string_view part =
            text.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        const bool last = colon == std::string_view::npos;
        if (last) {
            // Only the final part may carry a fraction: "1834.5" gives 1834, and "1834." passes
            // with an empty fraction; a dot in an earlier part fails the end check below.
            if (const size_t dot = part.find('.'); dot != std::string_view::npos) {
                const std::string_view fraction = part.substr(dot + 1);
                for (const char c : fraction)
                    if (c < '0' || c > '9')
                        return -1;
                part = part.substr(0, dot);
            }
        }
        long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The nine-digit cap keeps every part below 10^9, so total*60+value cannot overflow long
        // long before the range check.
        if (part.empty() || part.size() > 9 || error != std::errc() ||
            end != part.data() + part.size() || value < 0)
            return -1;
        // Minutes and seconds after the first part stay below 60.
        if (parts > 0 && value >= 60)
            return -1;
        total = total * 60 + value;
        // "1:02:03" runs 1, then 62, then 3723; the first part may exceed 59 ("90:00" gives 5400),
        // and a fourth part returns -1.
        if (++parts > 3 || total > 0x7FFFFFFF)
            return -1;
        if (last)
            break;
        pos = colon + 1;
    }
    return static_cast<int>(total);
}

std::string EnclosureTag(const TEnclosureRow& enclosure) {
    // The address is written even when empty; duration and thumbnail are not part of the tag.
    std::string tag = "<enclosure url=\"" + EscapeHTML(enclosure.url) + "\"";
    if (enclosure.length > 0)
        tag += " length=\"" + std::to_string(enclosure.length) + "\"";
    if (!enclosure.type.empty())
        tag += " type=\"" + EscapeHTML(enclosure.type) + "\"";
    return tag + "/>";
}

std::optional<TEnclosureRow> ReadEnclosureTag(std::string_view tag) {
    tag = Trim(tag);
    TEnclosureRow enclosure;
    // Account syncs of earlier builds stored the bare address.
    if (IsHttpAddress(tag) && tag.find_first_of(" \t\r\n<>\"") == std::string_view::npos) {
        enclosure.url = std::string(tag);
        return enclosure;
    }
    // The element name is matched without regard to case.
    if (!StartsWithNoCase(tag, "<enclosure"))
        return std::nullopt;
    enclosure.url = AttributeText(tag, "url");
    // The address is checked after entity decoding and trimming, so an entity-encoded address
    // still qualifies.
    if (!IsHttpAddress(enclosure.url))
        return std::nullopt;
    enclosure.type = AttributeText(tag, "type");
    // An unreadable length becomes -1; the stored tag never yields a duration.
    enclosure.length = EnclosureLengthOf(AttributeText(tag, "length"));
    return enclosure;
}

void FillEnclosures(TliteDB& db) {
    std::vector<std::pair<TEnclosureRow, std::int64_t>> found;
    // All rows are gathered before any insert, so no insert runs inside the select's row callback.
    db.SQLForEachRow("select New_id, Channel_id, enclosure from news where "
                     "ifnull(enclosure,'')<>''",
                     {}, [&found](const TRowView& row) {
                         std::optional<TEnclosureRow> stored =
                             ReadEnclosureTag(RestorePercent(row.Text(2)));
                         if (!stored)
                             return;
                         // The channel is carried on the enclosure because StoreItemEnclosures
                         // takes it separately; the item id travels beside it in the pair.
                         stored->channelId = row.AsInteger(1);
                         found.emplace_back(std::move(*stored), row.AsInteger(0));
                     });
    // Each item gets a single row with ordinal 0; items whose tag does not read get none and keep
    // being read from their stored tag.
    for (const auto& [enclosure, itemId] : found)
        StoreItemEnclosures(db, itemId, enclosure.channelId, {enclosure});
}

} // namespace tw
