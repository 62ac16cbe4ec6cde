#include "feeds/feed_date.h"

#include "platform/debug_log.h"
#include "app/text_helpers.h"
#include "feeds/feed_regex.h"

#include <array>
#include <charconv>
#include <ctime>
#include <functional>
#include <langinfo.h>
#include <locale.h>

namespace tw {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// How the zone of a recognised date is known.
struct Zone {
    enum Kind { AsWritten, Offset, Impossible } kind = AsWritten;
    int minutes = 0;
};

struct Components {
    std::string year, month, day, hour, minute, second;
    Zone zone;
};

bool ToInt(std::string_view text, int& value) {
    if (text.empty())
        return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Reads "+hhmm", "+hh:mm" or "+hh" at `pos`; false when there is no sign and digits there.
bool ReadNumericOffset(std::string_view text, size_t& pos, Zone& zone) {
    if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-'))
        return false;
    const int sign = text[pos] == '-' ? -1 : 1;
    size_t at = pos + 1;
    size_t digitsStart = at;
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    std::string_view digits = text.substr(digitsStart, at - digitsStart);
    int hours = 0, minutes = 0;
    if (digits.size() == 4) {
        ToInt(digits.substr(0, 2), hours);
        ToInt(digits.substr(2, 2), minutes);
    } else if (digits.size() == 1 || digits.size() == 2) {
        ToInt(digits, hours);
        if (at < text.size() && text[at] == ':') {
            size_t minuteEnd = at + 1;
            while (minuteEnd < text.size() && IsDigit(text[minuteEnd]))
                ++minuteEnd;
            if (minuteEnd - at - 1 != 2)
                return false;
            ToInt(text.substr(at + 1, 2), minutes);
            at = minuteEnd;
        }
    } else {
        return false;
    }
    pos = at;
    if (hours > 23 || minutes > 59) {
        zone.kind = Zone::Impossible;
        return true;
    }
    zone.kind = Zone::Offset;
    zone.minutes = sign * (hours * 60 + minutes);
    return true;
}

std::optional<int> NamedZoneMinutes(std::string_view name) {
    static const std::array<std::pair<std::string_view, int>, 12> zones{{
        {"gmt", 0},
        {"ut", 0},
        {"utc", 0},
        {"z", 0},
        {"est", -5 * 60},
        {"edt", -4 * 60},
        {"cst", -6 * 60},
        {"cdt", -5 * 60},
        {"mst", -7 * 60},
        {"mdt", -6 * 60},
        {"pst", -8 * 60},
        {"pdt", -7 * 60},
    }};
    const std::string lower = LowerAscii(name);
    for (const auto& [zoneName, minutes] : zones)
        if (zoneName == lower)
            return minutes;
    return std::nullopt;
}

// What follows the time of a recognised form: an optional fraction of a second (when
// `fractionAllowed`), then an optional zone name or numeric offset, then an optional comment
// in parentheses ("+0200 (CEST)"). Anything else means the zone is unknown and the time is
// taken as written.
Zone ReadZoneSuffix(std::string_view rest, bool fractionAllowed) {
    size_t pos = 0;
    if (fractionAllowed && pos < rest.size() && (rest[pos] == '.' || rest[pos] == ',') &&
        pos + 1 < rest.size() && IsDigit(rest[pos + 1])) {
        ++pos;
        while (pos < rest.size() && IsDigit(rest[pos]))
            ++pos;
    }
    while (pos < rest.size() && IsSpace(rest[pos]))
        ++pos;
    Zone zone;
    if (pos >= rest.size())
        return zone;
    if (!ReadNumericOffset(rest, pos, zone)) {
        size_t end = pos;
        while (end < rest.size() &&
               ((rest[end] >= 'A' && rest[end] <= 'Z') || (rest[end] >= 'a' && rest[end] <= 'z')))
            ++end;
        const auto named = NamedZoneMinutes(rest.substr(pos, end - pos));
        if (!named)
            return Zone{};
        zone.kind = Zone::Offset;
        zone.minutes = *named;
        pos = end;
        // "GMT+0800", "UTC-5": an offset from the named zone.
        Zone extra;
        if (ReadNumericOffset(rest, pos, extra)) {
            if (extra.kind == Zone::Impossible)
                return extra;
            zone.minutes += extra.minutes;
        }
    }
    while (pos < rest.size() && IsSpace(rest[pos]))
        ++pos;
    if (pos < rest.size() && rest[pos] == '(') {
        const size_t close = rest.find(')', pos);
        if (close == std::string_view::npos)
            return Zone{};
        pos = close + 1;
        while (pos < rest.size() && IsSpace(rest[pos]))
            ++pos;
    }
    return pos == rest.size() ? zone : Zone{};
}

Zone FixedZone(std::string_view name) {
    Zone zone;
    if (const auto minutes = NamedZoneMinutes(name)) {
        zone.kind = Zone::Offset;
        zone.minutes = *minutes;
    }
    return zone;
}

Zone IsoZone(std::string_view text) {
    if (text.empty())
        return Zone{};
    if (text == "Z")
        return FixedZone("Z");
    Zone zone;
    size_t pos = 0;
    if (!ReadNumericOffset(text, pos, zone) || pos != text.size())
        zone.kind = Zone::Impossible;
    return zone;
}

using Filler = std::function<bool(std::string_view text, const RegexMatch& match, Components& out)>;

struct DatePattern {
    const char* pattern;
    Filler fill;
};

std::string G(std::string_view text, const RegexMatch& match, int group) {
    return std::string(match.Group(text, group));
}

// The ordered forms. The first whose pattern matches and whose filler accepts it decides.
const std::vector<DatePattern>& DatePatterns() {
    static const std::vector<DatePattern> patterns = {
        // 1: RFC 822, four-digit year, GMT.
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{4}) ([0-9]{1,2}):([0-9]{1,2}):([0-"
         "9]{1,2}) GMT$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 4),      MonthFromAbbrev(G(t, m, 3)),
                  G(t, m, 2),      G(t, m, 5),
                  G(t, m, 6),      G(t, m, 7),
                  FixedZone("GMT")};
             return true;
         }},
        // 2: RFC 822, four-digit year, whatever follows (zone name, offset or anything).
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{4}) ([0-9]{1,2}):([0-9]{1,2}):([0-"
         "9]{1,2})",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 4),
                  MonthFromAbbrev(G(t, m, 3)),
                  G(t, m, 2),
                  G(t, m, 5),
                  G(t, m, 6),
                  G(t, m, 7),
                  ReadZoneSuffix(t.substr(m.End(0)), true)};
             return true;
         }},
        // 3: RFC 822, two-digit year, GMT.
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):(["
         "0-9]{1,2}) GMT$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {"20" + G(t, m, 4), MonthFromAbbrev(G(t, m, 3)),
                  G(t, m, 2),        G(t, m, 5),
                  G(t, m, 6),        G(t, m, 7),
                  FixedZone("GMT")};
             return true;
         }},
        // 4: RFC 822, two-digit year, whatever follows.
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):(["
         "0-9]{1,2})",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {"20" + G(t, m, 4),
                  MonthFromAbbrev(G(t, m, 3)),
                  G(t, m, 2),
                  G(t, m, 5),
                  G(t, m, 6),
                  G(t, m, 7),
                  ReadZoneSuffix(t.substr(m.End(0)), true)};
             return true;
         }},
        // 5: the C library's form with a zone before the year ("Tue Jun 10 04:00:00 PST
        // 2003").
        {"^([a-zA-Z]{3}) ([a-zA-Z]{3}) ([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2}) "
         "([A-Z]{1,4}) ([0-9]{4})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             const Zone zone = FixedZone(G(t, m, 7));
             if (zone.kind != Zone::Offset)
                 return false;
             c = {G(t, m, 8), MonthFromAbbrev(G(t, m, 2)),
                  G(t, m, 3), G(t, m, 4),
                  G(t, m, 5), G(t, m, 6),
                  zone};
             return true;
         }},
        // 6: RFC 822 with the month's full name and a zone ("Tue, 10 June 2003 04:00:00 EST").
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3,20}) ([0-9]{4}) ([0-9]{1,2}):([0-9]{1,2}):(["
         "0-9]{1,2}) ([A-Z]{1,4})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             const Zone zone = FixedZone(G(t, m, 8));
             if (zone.kind != Zone::Offset)
                 return false;
             c = {G(t, m, 4), MonthFromName(G(t, m, 3)),
                  G(t, m, 2), G(t, m, 5),
                  G(t, m, 6), G(t, m, 7),
                  zone};
             return true;
         }},
        // RFC 822 as the standard allows it besides: without the day name or without the
        // seconds ("10 Jun 2003 04:00:00 +0000", "Tue, 10 Jun 2003 04:00 GMT").
        {"^(?:[a-zA-Z]{3}, ?)?([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{4}|[0-9]{2}) ([0-9]{1,2}):([0-9]"
         "{2})(?::([0-9]{2}))?(?![0-9])",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             const std::string year = G(t, m, 3);
             c = {year.size() == 2 ? "20" + year : year,
                  MonthFromAbbrev(G(t, m, 2)),
                  G(t, m, 1),
                  G(t, m, 4),
                  G(t, m, 5),
                  m.Participated(6) ? G(t, m, 6) : "00",
                  ReadZoneSuffix(t.substr(m.End(0)), true)};
             return true;
         }},
        // 7: "2003-06-10 04:00:00", optionally followed by a fraction, a zone or an offset.
        // The seconds are never cut short to leave a character for what follows.
        {"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})(?![0-9])",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1),
                  G(t, m, 2),
                  G(t, m, 3),
                  G(t, m, 4),
                  G(t, m, 5),
                  G(t, m, 6),
                  ReadZoneSuffix(t.substr(m.End(0)), true)};
             return true;
         }},
        // 8: ISO 8601 in UTC, optionally with a fraction of a second.
        {"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})T([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})(?:[.,]["
         "0-9]+)?Z$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), G(t, m, 3),    G(t, m, 4),
                  G(t, m, 5), G(t, m, 6), FixedZone("Z")};
             return true;
         }},
        // 9: W3C date-time to the minute, with its zone.
        {"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})T([0-9]{1,2}):([0-9]{1,2})(Z|[+-][0-9]{1,2}(?::?"
         "[0-9]{2})?)?$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), G(t, m, 3),         G(t, m, 4),
                  G(t, m, 5), "00",       IsoZone(G(t, m, 6))};
             return true;
         }},
        // 10: ISO 8601 to the second with an optional fraction and offset.
        {"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})T([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})(?:[.,]["
         "0-9]+)?([+-][0-9]{1,2}(?::?[0-9]{2})?)?$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), G(t, m, 3),         G(t, m, 4),
                  G(t, m, 5), G(t, m, 6), IsoZone(G(t, m, 7))};
             return true;
         }},
        // 11 to 17: bare dates, taken as midnight local time.
        {"^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), G(t, m, 3), "00", "00", "00", {}};
             return true;
         }},
        {"^([0-9]{4})([0-9]{2})([0-9]{2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), G(t, m, 3), "00", "00", "00", {}};
             return true;
         }},
        {"^-([0-9]{1,2})-([0-9]{1,2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {"20" + G(t, m, 1), G(t, m, 2), "01", "00", "00", "00", {}};
             return true;
         }},
        {"^-([0-9]{2})([0-9]{2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {"20" + G(t, m, 1), G(t, m, 2), "01", "00", "00", "00", {}};
             return true;
         }},
        {"^([0-9]{2})([0-9]{2})([0-9]{2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {"20" + G(t, m, 1), G(t, m, 2), G(t, m, 3), "00", "00", "00", {}};
             return true;
         }},
        {"^([0-9]{4})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), "01", "01", "00", "00", "00", {}};
             return true;
         }},
        {"^([0-9]{4})-([0-9]{1,2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 1), G(t, m, 2), "01", "00", "00", "00", {}};
             return true;
         }},
    };
    return patterns;
}

// The local time of the instant given as calendar fields at a UTC offset; 0 when the result
// is outside the calendar the program keeps.
TDateTime LocalTimeOfInstant(int year, int month, int day, int hour, int minute, int second,
                             int offsetMinutes) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const std::time_t utc = timegm(&fields) - static_cast<std::time_t>(offsetMinutes) * 60;
    return FromUnixTimeLocal(utc);
}

TDateTime Encode(const Components& c) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ToInt(c.year, year) || !ToInt(c.month, month) || !ToInt(c.day, day) ||
        !ToInt(c.hour, hour) || !ToInt(c.minute, minute) || !ToInt(c.second, second))
        return Now();
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, value) ||
        c.zone.kind == Zone::Impossible)
        return Now();
    if (c.zone.kind == Zone::AsWritten)
        return value;
    const TDateTime local =
        LocalTimeOfInstant(year, month, day, hour, minute, second, c.zone.minutes);
    return local == 0 ? Now() : local;
}

// Reads up to `maxDigits` digits at `pos`.
bool ReadNumber(std::string_view text, size_t& pos, size_t maxDigits, int& value,
                size_t& digitCount) {
    const size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos]) && pos - start < maxDigits)
        ++pos;
    digitCount = pos - start;
    return digitCount > 0 && ToInt(text.substr(start, digitCount), value);
}

// The locale conversion: the three numeric fields in the user's order and separator, then
// an optional time "h:mm[:ss]" with an optional AM/PM.
std::optional<TDateTime> LocaleConversion(std::string_view text, const LocaleDateFormat& locale) {
    if (locale.order.size() != 3 || locale.separator.empty())
        return std::nullopt;
    int year = 0, month = 0, day = 0;
    size_t pos = 0;
    for (size_t field = 0; field < 3; ++field) {
        if (field > 0) {
            if (text.substr(pos, locale.separator.size()) != locale.separator)
                return std::nullopt;
            pos += locale.separator.size();
        }
        int value = 0;
        size_t digits = 0;
        const char which = locale.order[field];
        if (!ReadNumber(text, pos, which == 'Y' ? 4 : 2, value, digits))
            return std::nullopt;
        if (which == 'Y') {
            if (digits == 3)
                return std::nullopt;
            year = digits <= 2 ? 2000 + value : value;
        } else if (which == 'M') {
            month = value;
        } else {
            day = value;
        }
    }
    int hour = 0, minute = 0, second = 0;
    if (pos < text.size()) {
        if (!IsSpace(text[pos]))
            return std::nullopt;
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        size_t digits = 0;
        if (!ReadNumber(text, pos, 2, hour, digits) || pos >= text.size() || text[pos] != ':')
            return std::nullopt;
        ++pos;
        if (!ReadNumber(text, pos, 2, minute, digits) || digits != 2)
            return std::nullopt;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!ReadNumber(text, pos, 2, second, digits) || digits != 2)
                return std::nullopt;
        }
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        if (pos < text.size()) {
            const std::string marker = LowerAscii(text.substr(pos));
            if ((marker != "am" && marker != "pm") || hour < 1 || hour > 12)
                return std::nullopt;
            hour = hour % 12 + (marker == "pm" ? 12 : 0);
            pos = text.size();
        }
    }
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, value))
        return std::nullopt;
    return value;
}

TDateTime ParseCleaned(std::string_view text, const LocaleDateFormat& locale) {
    if (const auto value = LocaleConversion(text, locale))
        return *value;
    RegexMatch match;
    for (const DatePattern& form : DatePatterns()) {
        if (!FeedRegex::Get(form.pattern).Search(text, 0, match))
            continue;
        Components components;
        if (!form.fill(text, match, components))
            continue;
        return Encode(components);
    }
    return 0;
}

} // namespace

LocaleDateFormat DateFormatFromPattern(std::string_view strftimeFormat) {
    std::string expanded;
    for (size_t i = 0; i < strftimeFormat.size(); ++i) {
        if (strftimeFormat[i] == '%' && i + 1 < strftimeFormat.size()) {
            const char spec = strftimeFormat[i + 1];
            if (spec == 'D') {
                expanded += "%m/%d/%y";
                ++i;
                continue;
            }
            if (spec == 'F') {
                expanded += "%Y-%m-%d";
                ++i;
                continue;
            }
        }
        expanded += strftimeFormat[i];
    }
    LocaleDateFormat format;
    std::string separator, pending;
    for (size_t i = 0; i < expanded.size(); ++i) {
        char field = 0;
        if (expanded[i] == '%' && i + 1 < expanded.size()) {
            size_t at = i + 1;
            while (at < expanded.size() &&
                   (expanded[at] == '-' || expanded[at] == '0' || expanded[at] == '_'))
                ++at; // padding flags
            if (at >= expanded.size())
                break;
            switch (expanded[at]) {
            case 'Y':
            case 'y':
                field = 'Y';
                break;
            case 'm':
                field = 'M';
                break;
            case 'd':
            case 'e':
                field = 'D';
                break;
            default:
                return {}; // month names, weekdays and the like: no numeric form
            }
            i = at;
        }
        if (field) {
            if (format.order.find(field) != std::string::npos)
                return {};
            if (format.order.size() == 1)
                separator = pending;
            else if (format.order.size() == 2 && pending != separator)
                return {};
            format.order += field;
            pending.clear();
        } else if (!format.order.empty()) {
            pending += expanded[i];
        }
    }
    if (format.order.size() != 3 || separator.empty())
        return {};
    format.separator = separator;
    return format;
}

const LocaleDateFormat& UserLocaleDateFormat() {
    static const LocaleDateFormat format = [] {
        locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (!locale)
            locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        if (!locale)
            return LocaleDateFormat{};
        const LocaleDateFormat result = DateFormatFromPattern(nl_langinfo_l(D_FMT, locale));
        freelocale(locale);
        return result;
    }();
    return format;
}

TDateTime ParseFeedDate(std::string_view text) {
    return ParseFeedDate(text, UserLocaleDateFormat());
}

TDateTime ParseFeedDate(std::string_view text, const LocaleDateFormat& locale) {
    try {
        // Line feeds go, and so does the white space that pretty-printed feeds put around
        // the date.
        std::string cleaned;
        cleaned.reserve(text.size());
        for (const char c : text)
            if (c != '\n')
                cleaned += c;
        size_t start = 0, end = cleaned.size();
        while (start < end && (IsSpace(cleaned[start])))
            ++start;
        while (end > start && (IsSpace(cleaned[end - 1])))
            --end;
        return ParseCleaned(std::string_view(cleaned).substr(start, end - start), locale);
    } catch (...) {
        LogDroppedError("feed dates", "date text not read, now is used");
        return Now();
    }
}

TDateTime FeedDateOrNow(std::string_view text) {
    try {
        return ParseFeedDate(text);
    } catch (...) {
        LogDroppedError("feed dates", "date text not read, now is used");
        return Now();
    }
}

std::string MonthFromAbbrev(std::string_view text) {
    static const char* const abbreviations[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = LowerAscii(text);
    for (int month = 0; month < 12; ++month)
        if (lower.find(abbreviations[month]) != std::string::npos)
            return (month < 9 ? "0" : "") + std::to_string(month + 1);
    return "00";
}

std::string MonthFromName(std::string_view text) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    const std::string lower = LowerAscii(text);
    for (int month = 0; month < 12; ++month)
        if (std::string_view(names[month]).find(lower) != std::string_view::npos)
            return (month < 9 ? "0" : "") + std::to_string(month + 1);
    return "00";
}

std::optional<int> ZoneOffsetMinutes(std::string_view zone) {
    Zone parsed = ReadZoneSuffix(zone, false);
    if (parsed.kind != Zone::Offset)
        return std::nullopt;
    return parsed.minutes;
}

} // namespace tw
