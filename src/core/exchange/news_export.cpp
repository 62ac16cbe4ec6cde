// The news export file.
#include "exchange/news_export.h"

#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/news_list_model.h"
#include "platform/paths.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <clocale>
#include <cmath>
#include <ctime>
#include <locale.h>

namespace tw {

namespace {

// Every line of the document ends with CR LF, including the closing "</rss>" line.
constexpr const char* kLineEnd = "\r\n";

// Characters XML 1.0 does not allow (C0 controls other than tab, line feed and carriage
// return) would make the whole file unreadable for a strict parser.
std::string XmlChars(std::string_view text) {
    // Only single bytes below 0x20 other than tab, line feed and carriage return are dropped.
    // Bytes of 0x80 and above pass through, so UTF-8 sequences stay whole. For example, "a\x01b"
    // becomes "ab".
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        out += c;
    }
    return out;
}

// The stripping runs before escaping, so the escaped result holds no disallowed character. It is
// used for item titles, authors and the creation time.
std::string EscapedText(std::string_view text) {
    return EscapeXmlText(XmlChars(text));
}

// Stripped first, then wrapped by XmlCData. It is used for the channel title and link and for each
// item's link and description.
std::string CData(std::string_view text) {
    return XmlCData(XmlChars(text));
}

// The current local date and time in the user's short date and time form.
std::string CreateTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[128] = {};
    // newlocale with "" builds the time category from the environment's locale settings, so %x %X
    // follow the user's preferences rather than the process's current locale. When that fails,
    // plain strftime falls back to the process locale.
    locale_t userLocale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    size_t length = 0;
    if (userLocale) {
        length = strftime_l(buffer, sizeof buffer, "%x %X", &local, userLocale);
        freelocale(userLocale);
    } else {
        length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
    }
    // strftime returns 0 when the text would not fit in the 128-byte buffer, and the result is
    // then an empty string.
    return std::string(buffer, length);
}

} // namespace

std::string Rfc822LocalDate(TDateTime value) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // TDateTime counts days, so multiplying by 86400 gives seconds, which are rounded and turned
    // back into days. For example, 09:29:59.6 becomes 09:30:00.
    const TDateTime rounded = std::round(value * 86400.0) / 86400.0;
    const std::time_t seconds = ToUnixTimeLocal(rounded);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is the offset east of UTC in seconds at that moment, so daylight saving is
    // included. For example, 3600 gives 60 minutes, written "+0100". -16200 gives -270, an
    // absolute value of 270, written "-0430".
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buffer[64];
    // Day and month names come from the English tables rather than strftime, so the date does not
    // depend on the locale.
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return buffer;
}

std::string NewsExportText(const TNodeInfo& node, const std::vector<TExportNewsItem>& items) {
    std::string text;
    text += "<?xml version=\"1.0\"  encoding=\"utf-8\"?>";
    text += kLineEnd;
    text += " <rss version=\"2.0\">";
    text += kLineEnd;
    text += " <channel>";
    text += kLineEnd;
    text += "   <title>" + CData(node.Title) + "</title>" + kLineEnd;
    text += "   <link>" + CData(node.Link) + "</link>" + kLineEnd;
    // The description element repeats the node's title.
    text += "   <description>" + CData(node.Title) + "</description>" + kLineEnd;
    text += "   <createtime>" + EscapedText(CreateTimeText()) + "</createtime>" + kLineEnd;
    text += "   <generator>Tidewire 1.50</generator>";
    text += kLineEnd;
    for (const TExportNewsItem& item : items) {
        text += "   <item>";
        text += kLineEnd;
        text += "    <title>" + EscapedText(item.Title) + "</title>" + kLineEnd;
        text += "    <link>" + CData(item.Link) + "</link>" + kLineEnd;
        text += "    <description>" + CData(item.Description) + "</description>" + kLineEnd;
        text += "    <author>" + EscapedText(item.Author) + "</author>" + kLineEnd;
        // An item with a time below 2000.0 still gets a pubDate element, but an empty one.
        const std::string date = item.PubTime >= 2000.0 ? Rfc822LocalDate(item.PubTime) : "";
        text += "    <pubDate>" + date + "</pubDate>" + kLineEnd;
        text += "   </item>";
        text += kLineEnd;
    }
    text += " </channel>";
    text += kLineEnd;
    text += "</rss>";
    text += kLineEnd;
    return text;
}

int ExportNews(const TNodeInfo& node, const std::vector<TExportNewsItem>& items,
               const std::string& fileName) {
    // The whole document is built in memory before anything is written. An exception from the
    // write reaches the caller before a count is returned.
    WriteFileAtomically(fileName, NewsExportText(node, items));
    return static_cast<int>(items.size());
}

std::optional<TNodeInfo> LoadChannelForExport(TliteDB& db, std::int64_t channelId) {
    const auto rows =
        db.SQLQuery("select title,link,kind from Channel where Channel_id=?", {channelId});
    if (rows->RecordCount() == 0 ||
        NodeKindFromStored(rows->Row(0)->AsInteger(2)) != TNodeKind::Channel)
        return std::nullopt;
    TNodeInfo node;
    node.ID = channelId;
    node.IsChannel = true;
    node.NodeKind = TNodeKind::Channel;
    node.Title = RestorePercent(rows->Row(0)->Text(0));
    node.Link = RestorePercent(rows->Row(0)->Text(1));
    return node;
}

std::vector<TExportNewsItem> LoadChannelNewsForExport(TliteDB& db, std::int64_t channelId) {
    const auto rows =
        db.SQLQuery("select title,link,description,author,pubtime from News where Channel_id=? "
                    "and mark<>'H' order by pubtime desc, New_id desc",
                    {channelId});
    std::vector<TExportNewsItem> items;
    items.reserve(static_cast<size_t>(rows->RecordCount()));
    for (const TRowData& row : *rows) {
        TExportNewsItem item;
        item.Title = RestorePercent(row.Text(0));
        item.Link = RestorePercent(row.Text(1));
        item.Description = RestorePercent(row.Text(2));
        item.Author = RestorePercent(row.Text(3));
        item.PubTime = row.AsFloat(4);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<TExportNewsItem> ListedNewsForExport(const TNewsListModel& list) {
    std::vector<TExportNewsItem> items;
    items.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        // Texts are taken as the list holds them, without RestorePercent, because the list already
        // holds restored text.
        const TNewsListItem& listed = *list.Item(i);
        TExportNewsItem item;
        item.Title = listed.Title();
        item.Link = listed.Data()->ItemLink;
        item.Description = listed.Description();
        item.Author = listed.Author();
        item.PubTime = listed.Data()->PubTime;
        items.push_back(std::move(item));
    }
    return items;
}

std::string NewsExportMessage(int count, const std::string& fileName) {
    std::string message;
    if (count > 0) {
        message = LangText("Message", "T2036", "%d news items exported to file ");
        // Only the first "%d" is replaced. A translation without "%d" is used as it stands,
        // without the count. For count 0 the message stays empty and the result is " " + name + "
        // !".
        const size_t slot = message.find("%d");
        if (slot != std::string::npos)
            message.replace(slot, 2, std::to_string(count));
    }
    return message + " " + fileName + " !";
}

} // namespace tw
