// Texts of failing channels.
#include "feed_failure_text.h"

#include "platform/date_time.h"
#include "qt_text.h"

#include <QStringList>

namespace tw {

// DecodeDateTime splits the value into fields and asprintf zero-pads each one, so 9 hours and 5
// minutes print as "09:05", and every text has the same width.
QString LocalDateTimeText(TDateTime value) {
    const DateTimeFields fields = DecodeDateTime(value);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", fields.year, fields.month, fields.day,
                             fields.hour, fields.minute, fields.second);
}

// Items that are not channels, and channels with an ErrorCount of zero or less, give an empty
// string, so callers can test isEmpty() to leave the failure part out.
QString ChannelFailureText(const TNodeInfo& info) {
    if (!info.IsChannel || info.ErrorCount <= 0)
        return {};
    QStringList lines;
    lines << Lang("Message", "T2161", "The last %d update(s) of this channel failed.")
                 .replace("%d", QString::number(info.ErrorCount));
    // A time of zero or less counts as unknown, and its line is left out.
    if (info.LastErrorTime > 0)
        lines << Lang("Message", "T2162", "Last failure: %s")
                     .replace("%s", LocalDateTimeText(info.LastErrorTime));
    if (!info.LastError.empty())
        lines << Q(info.LastError);
    return lines.join('\n');
}

QString UpdateFailuresStatusText(int failed) {
    if (failed <= 0)
        return {};
    return Lang("Message", "T2160", "%d channel(s) failed in the last update")
        .replace("%d", QString::number(failed));
}

// Only an ASCII lower-case first letter is raised, so "the disk is full" becomes "The disk is
// full: new items were not stored". An empty reason gives ": new items were not stored".
std::string StoreFailureStatusText(const std::string& failure) {
    std::string text = failure;
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text + ": new items were not stored";
}

} // namespace tw
