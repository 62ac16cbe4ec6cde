#include "feeds/feed_date.h"

#include "app/text_helpers.h"
#include "feeds/feed_regex.h"
#include "platform/debug_log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <langinfo.h>
#include <locale.h>
#include <map>
#include <mutex>
#include <vector>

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
    // AsWritten: no zone given, the time is local as written. Offset: `minutes` east of UTC.
    // Unknown: a zone name the program does not know, read as UTC. Impossible: a recognised
    // offset with impossible values (the current time is used). Rejected: what follows the
    // time is no zone at all ("1:2:3:4", "+zz:00"), so the text is no date.
    // Database: a zone database name ("Europe/Berlin"), whose offset depends on the date.
    enum Kind { AsWritten, Offset, Database, Unknown, Impossible, Rejected } kind = AsWritten;
    int minutes = 0;
    std::string database; // the zone database name, for Database
};

Zone Rejected() {
    return Zone{Zone::Rejected, 0, {}};
}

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

// The minus sign U+2212 in UTF-8, which some feeds write in offsets ("\u221208:00").
constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

// The length of the sign at `pos` ('+', '-' or the Unicode minus), 0 when there is none.
size_t SignLength(std::string_view text, size_t pos) {
    if (pos >= text.size())
        return 0;
    if (text[pos] == '+' || text[pos] == '-')
        return 1;
    return text.substr(pos, kUnicodeMinus.size()) == kUnicodeMinus ? kUnicodeMinus.size() : 0;
}

// Reads "+hhmm", "+hh:mm" or "+hh" at `pos`; false when there is no sign and digits there.
bool ReadNumericOffset(std::string_view text, size_t& pos, Zone& zone) {
    const size_t signLength = SignLength(text, pos);
    if (signLength == 0)
        return false;
    const int sign = text[pos] == '+' ? 1 : -1;
    size_t at = pos + signLength;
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

// Zone names as feeds write them, lower case, with their offset east of UTC in minutes. The
// first ones are the common case and are met first. Ambiguous abbreviations take their most
// common meaning in feeds (IST is India, BST British Summer Time).
constexpr std::pair<std::string_view, int> kZoneNames[] = {
    {"gmt", 0},        {"utc", 0},       {"ut", 0},        {"est", -5 * 60},  {"edt", -4 * 60},
    {"cst", -6 * 60},  {"cdt", -5 * 60}, {"mst", -7 * 60}, {"mdt", -6 * 60},  {"pst", -8 * 60},
    {"pdt", -7 * 60},  {"ast", -4 * 60}, {"adt", -3 * 60}, {"at", -4 * 60},   {"et", -5 * 60},
    {"ct", -6 * 60},   {"mt", -7 * 60},  {"pt", -8 * 60},  {"akst", -9 * 60}, {"akdt", -8 * 60},
    {"hst", -10 * 60}, {"nst", -210},    {"ndt", -150},    {"wet", 0},        {"west", 60},
    {"bst", 60},       {"cet", 60},      {"cest", 120},    {"met", 60},       {"mest", 120},
    {"mez", 60},       {"mesz", 120},    {"eet", 120},     {"eest", 180},     {"msk", 180},
    {"ist", 330},      {"irst", 210},    {"irdt", 270},    {"sgt", 480},      {"hkt", 480},
    {"awst", 480},     {"jst", 540},     {"kst", 540},     {"acst", 570},     {"acdt", 630},
    {"aest", 600},     {"aedt", 660},    {"nzst", 720},    {"nzdt", 780},     {"sast", 120},
    {"cat", 120},      {"eat", 180},     {"wat", 60},      {"brt", -180},     {"art", -180},
};

std::optional<int> NamedZoneMinutes(std::string_view name) {
    char lower[8];
    if (name.empty() || name.size() > sizeof lower)
        return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower, name.size());
    if (key.size() == 1) {
        // Military letters. Z is UTC. The others were first published with their signs
        // reversed, so a writer may mean either direction: they are read as UTC (-0000, "the
        // zone is not known"); J (local time) is no zone.
        return key[0] == 'j' ? std::nullopt : std::optional<int>(0);
    }
    for (const auto& [zoneName, minutes] : kZoneNames)
        if (zoneName == key)
            return minutes;
    return std::nullopt;
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A zone name: letters, and for zone database names ("America/Port-au-Prince", "Etc/GMT+5")
// slashes, underscores, inner hyphens and, after a slash, signs and digits.
size_t ZoneNameEnd(std::string_view text, size_t pos) {
    size_t end = pos;
    bool database = false;
    while (end < text.size()) {
        const char c = text[end];
        database = database || c == '/';
        if (IsAsciiLetter(c) || c == '/' || c == '_' ||
            (c == '-' && end + 1 < text.size() && IsAsciiLetter(text[end + 1]) && end > pos) ||
            (database && (IsDigit(c) || c == '+' || c == '-')))
            ++end;
        else
            break;
    }
    return end;
}

// The offsets of a zone database zone as the system's compiled zone files give them: the UTC
// times at which the offset changes and the offset from each. Past the last change in the
// file the last offset holds (the files carry changes up to 2037).
struct ZoneRules {
    std::vector<std::int64_t> changes; // UTC seconds, ascending
    std::vector<int> offsets;          // seconds east of UTC from the change of the same index
    int initialOffset = 0;             // before the first change

    int OffsetAt(std::int64_t utc) const {
        const auto next = std::upper_bound(changes.begin(), changes.end(), utc);
        return next == changes.begin() ? initialOffset : offsets[next - changes.begin() - 1];
    }
};

std::int64_t ReadBigEndian(std::string_view bytes, size_t pos, size_t size) {
    std::uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[pos + i]);
    if (size == 4)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return static_cast<std::int64_t>(value);
}

// Reads a compiled zone file (the TZif format); std::nullopt when it is not one.
std::optional<ZoneRules> ReadZoneFile(std::string_view data) {
    auto readBlock = [&](size_t start, size_t timeSize, size_t& end) -> std::optional<ZoneRules> {
        if (data.size() < start + 44 || data.substr(start, 4) != "TZif")
            return std::nullopt;
        const auto count = [&](int index) {
            return static_cast<size_t>(ReadBigEndian(data, start + 20 + index * 4, 4));
        };
        const size_t utcCount = count(0), standardCount = count(1), leapCount = count(2),
                     changeCount = count(3), typeCount = count(4), charCount = count(5);
        if (typeCount == 0 || changeCount > 100000 || typeCount > 256 || leapCount > 10000)
            return std::nullopt;
        const size_t changesAt = start + 44;
        const size_t indexesAt = changesAt + changeCount * timeSize;
        const size_t typesAt = indexesAt + changeCount;
        end = typesAt + typeCount * 6 + charCount + leapCount * (timeSize + 4) + standardCount +
              utcCount;
        if (end > data.size())
            return std::nullopt;
        ZoneRules rules;
        rules.initialOffset = static_cast<int>(ReadBigEndian(data, typesAt, 4));
        for (size_t i = 0; i < changeCount; ++i) {
            const size_t type = static_cast<unsigned char>(data[indexesAt + i]);
            if (type >= typeCount)
                return std::nullopt;
            rules.changes.push_back(ReadBigEndian(data, changesAt + i * timeSize, timeSize));
            rules.offsets.push_back(static_cast<int>(ReadBigEndian(data, typesAt + type * 6, 4)));
        }
        return rules;
    };
    size_t end = 0;
    auto rules = readBlock(0, 4, end);
    if (rules && data[4] >= '2') {
        size_t secondEnd = 0;
        if (auto wide = readBlock(end, 8, secondEnd))
            rules = std::move(wide);
    }
    return rules;
}

// The rules of a zone database name such as "America/Los_Angeles", read once per name;
// nullptr for a name the system does not have. Only names made of the characters zone names
// use are looked up, so a feed's text never reaches outside the zone folder.
const ZoneRules* ZoneRulesOf(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '/' ||
        name.find("..") != std::string_view::npos)
        return nullptr;
    for (const char c : name)
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '/' && c != '_' && c != '-' && c != '+')
            return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::optional<ZoneRules>, std::less<>> cache;
    const std::lock_guard lock(mutex);
    auto found = cache.find(name);
    if (found == cache.end()) {
        const char* folder = std::getenv("TZDIR");
        std::string path = folder && *folder ? folder : "/usr/share/zoneinfo";
        path += '/';
        path += name;
        std::optional<ZoneRules> rules;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::string data;
            char buffer[4096];
            size_t read = 0;
            while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0 && data.size() < 1 << 20)
                data.append(buffer, read);
            std::fclose(file);
            rules = ReadZoneFile(data);
        }
        found = cache.emplace(std::string(name), std::move(rules)).first;
    }
    return found->second ? &*found->second : nullptr;
}

Zone ZoneOfName(std::string_view name) {
    if (const auto minutes = NamedZoneMinutes(name))
        return Zone{Zone::Offset, *minutes, {}};
    if (name.find('/') != std::string_view::npos && ZoneRulesOf(name))
        return Zone{Zone::Database, 0, std::string(name)};
    return Zone{Zone::Unknown, 0, {}};
}

// Passes over blanks and comments in parentheses, nested ones too ("(a (b) c)"), where a
// backslash quotes the next character; false when a comment is never closed.
bool SkipComments(std::string_view text, size_t& pos) {
    for (;;) {
        while (pos < text.size() && IsSpace(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '(')
            return true;
        int depth = 0;
        size_t at = pos;
        for (; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\\')
                ++at;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth == 0)
                break;
        }
        if (at >= text.size())
            return false;
        pos = at + 1;
    }
}

// How strictly ReadZoneSuffix reads what follows the time. Loose: the mail forms, where any
// word in the zone's place is a zone name. W3c: the ISO 8601 forms, where an offset may only
// be followed by a stray "Z" and a word joined to the time must be a known zone
// ("T11:30:00-06:00Textra" is no date).
enum class ZoneSyntax { Loose, W3c };

// What follows the time of a recognised form: an optional fraction of a second (when
// `fractionAllowed`), then an optional zone: a numeric offset, a zone name, both ("GMT+0800",
// "+0000 GMT"; the offset decides) or an offset with a stray "Z" after it; comments in
// parentheses ("+0200 (CEST)", "-0800 (a (b) c)") before and after it are passed over. An
// unknown zone name is read as UTC; anything else after the time means the text is no date.
Zone ReadZoneSuffix(std::string_view rest, bool fractionAllowed,
                    ZoneSyntax syntax = ZoneSyntax::Loose) {
    size_t pos = 0;
    if (fractionAllowed && pos < rest.size() && (rest[pos] == '.' || rest[pos] == ',') &&
        pos + 1 < rest.size() && IsDigit(rest[pos + 1])) {
        ++pos;
        while (pos < rest.size() && IsDigit(rest[pos]))
            ++pos;
    }
    const bool w3c = syntax == ZoneSyntax::W3c;
    const size_t timeEnd = pos;
    if (!w3c && !SkipComments(rest, pos))
        return Rejected();
    while (pos < rest.size() && IsSpace(rest[pos]))
        ++pos;
    Zone zone;
    if (pos >= rest.size())
        return zone;
    if (ReadNumericOffset(rest, pos, zone)) {
        if (zone.kind == Zone::Impossible)
            return zone;
        if (w3c) {
            if (pos < rest.size() && rest[pos] == 'Z')
                ++pos; // "+01:00Z"
            return pos == rest.size() ? zone : Rejected();
        }
        size_t after = pos;
        while (after < rest.size() && IsSpace(rest[after]))
            ++after;
        const size_t nameEnd = ZoneNameEnd(rest, after);
        if (nameEnd > after)
            pos = nameEnd; // "+0000 GMT", "+01:00Z": the offset decides
    } else {
        const size_t end = ZoneNameEnd(rest, pos);
        if (end == pos)
            return Rejected();
        zone = ZoneOfName(rest.substr(pos, end - pos));
        if (w3c && pos == timeEnd && zone.kind == Zone::Unknown)
            return Rejected(); // a word joined to the time is no zone unless it names one
        pos = end;
        // "GMT+0800", "UTC-5": an offset from the named zone.
        Zone extra;
        if (ReadNumericOffset(rest, pos, extra)) {
            if (extra.kind == Zone::Impossible)
                return extra;
            if (zone.kind != Zone::Offset)
                zone = Zone{Zone::Offset, 0, {}};
            zone.minutes += extra.minutes;
        } else if (SignLength(rest, pos) > 0) {
            return Rejected();
        }
    }
    if (!SkipComments(rest, pos))
        return Rejected();
    return pos == rest.size() ? zone : Rejected();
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

// A two-digit year: 00 to 49 are this century, 50 to 99 the last one ("94" is 1994, "03" is
// 2003); a single digit is this century's ("3" is 2003).
std::string FullYear(std::string year) {
    if (year.size() == 1)
        year.insert(0, "200");
    else if (year.size() == 2)
        year.insert(0, year < "50" ? "20" : "19");
    return year;
}

// Lower case for the names of months and days: ASCII letters and the accented capitals of
// Latin-1 in UTF-8 ("MÄR" gives "mär"). A trailing full stop ("janv.", "jeu.") goes.
std::string LowerName(std::string_view word) {
    while (!word.empty() && word.back() == '.')
        word.remove_suffix(1);
    std::string lower(word);
    for (size_t i = 0; i < lower.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(lower[i]);
        if (c >= 'A' && c <= 'Z')
            lower[i] = static_cast<char>(c - 'A' + 'a');
        else if (c == 0xC3 && i + 1 < lower.size()) {
            const unsigned char next = static_cast<unsigned char>(lower[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                lower[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return lower;
}

// Month names in the languages feeds are written in (English, German, French, Spanish,
// Italian, Portuguese, Dutch), with unaccented spellings; a name's first three or more letters
// stand for it too ("févr", "sept", "Mär").
constexpr std::pair<std::string_view, int> kMonthNames[] = {
    {"january", 1},    {"february", 2},  {"march", 3},     {"april", 4},      {"may", 5},
    {"june", 6},       {"july", 7},      {"august", 8},    {"september", 9},  {"october", 10},
    {"november", 11},  {"december", 12}, {"januar", 1},    {"jänner", 1},     {"februar", 2},
    {"märz", 3},       {"maerz", 3},     {"mrz", 3},       {"mai", 5},        {"juni", 6},
    {"juli", 7},       {"oktober", 10},  {"dezember", 12}, {"janvier", 1},    {"février", 2},
    {"fevrier", 2},    {"mars", 3},      {"avril", 4},     {"juin", 6},       {"juillet", 7},
    {"août", 8},       {"aout", 8},      {"septembre", 9}, {"octobre", 10},   {"novembre", 11},
    {"décembre", 12},  {"decembre", 12}, {"enero", 1},     {"febrero", 2},    {"marzo", 3},
    {"abril", 4},      {"mayo", 5},      {"junio", 6},     {"julio", 7},      {"agosto", 8},
    {"septiembre", 9}, {"setiembre", 9}, {"octubre", 10},  {"noviembre", 11}, {"diciembre", 12},
    {"gennaio", 1},    {"febbraio", 2},  {"aprile", 4},    {"maggio", 5},     {"giugno", 6},
    {"luglio", 7},     {"settembre", 9}, {"ottobre", 10},  {"dicembre", 12},  {"janeiro", 1},
    {"fevereiro", 2},  {"março", 3},     {"marco", 3},     {"maio", 5},       {"junho", 6},
    {"julho", 7},      {"setembro", 9},  {"outubro", 10},  {"dezembro", 12},  {"januari", 1},
    {"februari", 2},   {"maart", 3},     {"mrt", 3},       {"mei", 5},        {"augustus", 8},
};

// Day names (and their starts: "Mi", "jeu", "Thurs") in the same languages; a Portuguese
// "segunda-feira" is matched on its first part.
constexpr std::string_view kDayNames[] = {
    "monday",   "tuesday",  "wednesday", "thursday",   "friday",    "saturday",  "sunday",
    "montag",   "dienstag", "mittwoch",  "donnerstag", "freitag",   "samstag",   "sonnabend",
    "sonntag",  "lundi",    "mardi",     "mercredi",   "jeudi",     "vendredi",  "samedi",
    "dimanche", "lunes",    "martes",    "miércoles",  "miercoles", "jueves",    "viernes",
    "sábado",   "sabado",   "domingo",   "lunedì",     "martedì",   "mercoledì", "giovedì",
    "venerdì",  "sabato",   "domenica",  "segunda",    "terça",     "terca",     "quarta",
    "quinta",   "sexta",    "maandag",   "dinsdag",    "woensdag",  "donderdag", "vrijdag",
    "zaterdag", "zondag",
};

// The month (1 to 12) a lower-case name stands for, 0 when none or when its start is shared
// by different months ("jui").
int MonthOfLowerName(std::string_view lower) {
    int month = 0;
    for (const auto& [name, number] : kMonthNames) {
        if (name == lower || (lower.size() >= 3 && name.substr(0, lower.size()) == lower)) {
            if (month != 0 && month != number)
                return 0;
            month = number;
        }
    }
    return month;
}

bool IsDayName(std::string_view lower) {
    lower = lower.substr(0, lower.find('-'));
    if (lower.size() < 2)
        return false;
    for (const std::string_view name : kDayNames)
        if (name.substr(0, lower.size()) == lower)
            return true;
    return false;
}

std::string TwoDigits(int value) {
    const char digits[] = {static_cast<char>('0' + value / 10),
                           static_cast<char>('0' + value % 10)};
    return std::string(digits, 2);
}

// The month of an abbreviation in a recognised form: the English one, else one of the other
// languages ("Mai", "Okt", "Dez"); "00" when none.
std::string MonthOf(std::string_view word) {
    std::string month = MonthFromAbbrev(word);
    if (month == "00")
        if (const int number = MonthOfLowerName(LowerName(word)))
            month = TwoDigits(number);
    return month;
}

std::string MonthOfName(std::string_view word) {
    std::string month = MonthFromName(word);
    if (month == "00")
        if (const int number = MonthOfLowerName(LowerName(word)))
            month = TwoDigits(number);
    return month;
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
             c = {G(t, m, 4), MonthOf(G(t, m, 3)), G(t, m, 2),      G(t, m, 5),
                  G(t, m, 6), G(t, m, 7),          FixedZone("GMT")};
             return true;
         }},
        // 2: RFC 822, four-digit year, whatever follows (zone name, offset or anything).
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{4}) ([0-9]{1,2}):([0-9]{1,2}):([0-"
         "9]{1,2})",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {G(t, m, 4),
                  MonthOf(G(t, m, 3)),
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
             c = {FullYear(G(t, m, 4)), MonthOf(G(t, m, 3)), G(t, m, 2),      G(t, m, 5),
                  G(t, m, 6),           G(t, m, 7),          FixedZone("GMT")};
             return true;
         }},
        // 4: RFC 822, two-digit year, whatever follows.
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3}) ([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):(["
         "0-9]{1,2})",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {FullYear(G(t, m, 4)),
                  MonthOf(G(t, m, 3)),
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
             const Zone zone = ZoneOfName(G(t, m, 7));
             c = {G(t, m, 8), MonthOf(G(t, m, 2)), G(t, m, 3), G(t, m, 4),
                  G(t, m, 5), G(t, m, 6),          zone};
             return true;
         }},
        // 6: RFC 822 with the month's full name and a zone ("Tue, 10 June 2003 04:00:00 EST").
        {"^([a-zA-Z]{3}), ([0-9]{1,2}) ([a-zA-Z]{3,20}) ([0-9]{4}) ([0-9]{1,2}):([0-9]{1,2}):(["
         "0-9]{1,2}) ([A-Z]{1,4})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             const Zone zone = ZoneOfName(G(t, m, 8));
             c = {G(t, m, 4), MonthOfName(G(t, m, 3)),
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
             c = {FullYear(year),
                  MonthOf(G(t, m, 2)),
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
             c = {FullYear(G(t, m, 1)), G(t, m, 2), "01", "00", "00", "00", {}};
             return true;
         }},
        {"^-([0-9]{2})([0-9]{2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {FullYear(G(t, m, 1)), G(t, m, 2), "01", "00", "00", "00", {}};
             return true;
         }},
        {"^([0-9]{2})([0-9]{2})([0-9]{2})$",
         [](std::string_view t, const RegexMatch& m, Components& c) {
             c = {FullYear(G(t, m, 1)), G(t, m, 2), G(t, m, 3), "00", "00", "00", {}};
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
// is outside the calendar the program keeps. Fields past their range (hour 24) carry over.
TDateTime LocalTimeOfInstant(int year, int month, int day, int hour, int minute, int second,
                             const Zone& zone) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    const std::time_t asUtc = timegm(&fields);
    std::int64_t offsetSeconds = static_cast<std::int64_t>(zone.minutes) * 60;
    if (zone.kind == Zone::Database) {
        // The offset that holds at the written time: first guessed from the time taken as
        // UTC, then checked at the instant that guess gives.
        const ZoneRules* rules = ZoneRulesOf(zone.database);
        if (!rules)
            return 0;
        offsetSeconds = rules->OffsetAt(asUtc);
        offsetSeconds = rules->OffsetAt(asUtc - offsetSeconds);
    }
    return FromUnixTimeLocal(asUtc - static_cast<std::time_t>(offsetSeconds));
}

// The value of calendar fields read from a date text. 0 (no date) when the zone part was no
// zone or a field can be no calendar value at all (month 13, day 32); the current time when
// the values are impossible for this date (31 June, hour 25, offset +99:00).
TDateTime EncodeFields(int year, int month, int day, int hour, int minute, int second,
                       const Zone& zone) {
    if (zone.kind == Zone::Rejected || month > 12 || day > 31)
        return 0;
    // "24:05" is five minutes past midnight of the next day.
    const bool nextDay = hour == 24;
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, nextDay ? 0 : hour, minute, second, 0, value) ||
        zone.kind == Zone::Impossible)
        return Now();
    if (zone.kind == Zone::AsWritten)
        return nextDay ? value + 1 : value;
    const TDateTime local = LocalTimeOfInstant(year, month, day, hour, minute, second, zone);
    return local == 0 ? Now() : local;
}

TDateTime Encode(const Components& c) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ToInt(c.year, year) || !ToInt(c.month, month) || !ToInt(c.day, day) ||
        !ToInt(c.hour, hour) || !ToInt(c.minute, minute) || !ToInt(c.second, second))
        return Now();
    return EncodeFields(year, month, day, hour, minute, second, c.zone);
}

// Reads exactly `count` digits at `pos`.
bool ReadFixedDigits(std::string_view text, size_t& pos, size_t count, int& value) {
    if (pos + count > text.size())
        return false;
    for (size_t i = 0; i < count; ++i)
        if (!IsDigit(text[pos + i]))
            return false;
    ToInt(text.substr(pos, count), value);
    pos += count;
    return true;
}

size_t DigitRun(std::string_view text, size_t pos) {
    size_t end = pos;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - pos;
}

// The calendar date of a day counted from 1 January of `year` (day 1), or of a day of an
// ISO week (week 1 holds 4 January, days run Monday 1 to Sunday 7).
void DateOfYearDay(int year, int yearDay, int& month, int& day, int& outYear) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mday = yearDay;
    const std::time_t seconds = timegm(&fields);
    std::tm date{};
    gmtime_r(&seconds, &date);
    outYear = date.tm_year + 1900;
    month = date.tm_mon + 1;
    day = date.tm_mday;
}

int WeekdayOfJanuary4(int year) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mday = 4;
    const std::time_t seconds = timegm(&fields);
    std::tm date{};
    gmtime_r(&seconds, &date);
    return date.tm_wday == 0 ? 7 : date.tm_wday;
}

// ISO 8601 forms the patterns leave: basic forms ("19850412T101530"), ordinal dates
// ("1985-102"), week dates ("1985-W15-5"), the short forms with a two-digit year ("03-12-31",
// "03-335", "03335"), the hour alone ("2008-12-30T13") and a "Z" after an offset.
// std::nullopt when the text is none of them.
std::optional<TDateTime> ParseIso(std::string_view text) {
    size_t pos = 0;
    int year = 0, month = 1, day = 1;
    const size_t leadingDigits = DigitRun(text, 0);
    // A two-digit year comes with a dash ("03-12-31", "03-335") or as five digits with the
    // day of the year ("03335"); "031231" is one of the patterns.
    const bool shortYear =
        (leadingDigits == 2 && text.size() > 2 && text[2] == '-') || leadingDigits == 5;
    if (shortYear) {
        ToInt(FullYear(std::string(text.substr(0, 2))), year);
        pos = 2;
    } else if (!ReadFixedDigits(text, pos, 4, year)) {
        return std::nullopt;
    }
    const bool extended = pos < text.size() && text[pos] == '-';
    if (extended)
        ++pos;
    if (shortYear && DigitRun(text, pos) != 3) {
        // "03-12-31"; the ordinal "03-335" and "03335" are read below like "2003-335".
        if (!extended || !ReadFixedDigits(text, pos, 2, month) || pos >= text.size() ||
            text[pos] != '-')
            return std::nullopt;
        ++pos;
        if (!ReadFixedDigits(text, pos, 2, day) || DigitRun(text, pos) > 0)
            return std::nullopt;
    } else if (pos < text.size() && text[pos] == 'W') {
        ++pos;
        int week = 0, weekday = 1;
        if (!ReadFixedDigits(text, pos, 2, week))
            return std::nullopt;
        if (pos < text.size() && text[pos] != 'T') {
            if (extended && text[pos] == '-')
                ++pos;
            if (!ReadFixedDigits(text, pos, 1, weekday))
                return std::nullopt;
        }
        if (week < 1 || week > 53 || weekday < 1 || weekday > 7)
            return 0.0;
        const int yearDay = 4 - (WeekdayOfJanuary4(year) - 1) + (week - 1) * 7 + weekday - 1;
        DateOfYearDay(year, yearDay, month, day, year);
    } else {
        const size_t digits = DigitRun(text, pos);
        if (digits == 3) {
            int yearDay = 0;
            ReadFixedDigits(text, pos, 3, yearDay);
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            if (yearDay < 1 || yearDay > (leap ? 366 : 365))
                return 0.0;
            DateOfYearDay(year, yearDay, month, day, year);
        } else if (!extended && digits == 4) {
            ReadFixedDigits(text, pos, 2, month);
            ReadFixedDigits(text, pos, 2, day);
        } else if (extended && digits == 2) {
            ReadFixedDigits(text, pos, 2, month);
            if (pos < text.size() && text[pos] == '-') {
                ++pos;
                if (!ReadFixedDigits(text, pos, 2, day))
                    return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
    }
    int hour = 0, minute = 0, second = 0;
    Zone zone;
    if (pos < text.size()) {
        if (text[pos] != 'T' && text[pos] != 't')
            return std::nullopt;
        ++pos;
        if (!ReadFixedDigits(text, pos, 2, hour))
            return std::nullopt;
        const bool colons = pos < text.size() && text[pos] == ':';
        if (colons)
            ++pos;
        if (ReadFixedDigits(text, pos, 2, minute)) {
            const bool secondColon = colons && pos < text.size() && text[pos] == ':';
            if (secondColon)
                ++pos;
            else if (colons && DigitRun(text, pos) > 0)
                return std::nullopt;
            if (!ReadFixedDigits(text, pos, 2, second) && secondColon)
                return std::nullopt;
        } else if (colons) {
            return std::nullopt;
        }
        zone = ReadZoneSuffix(text.substr(pos), true, ZoneSyntax::W3c);
    }
    return EncodeFields(year, month, day, hour, minute, second, zone);
}

// A Unix timestamp as the whole text: seconds (nine to ten digits, with an optional
// fraction) or milliseconds (thirteen digits).
std::optional<TDateTime> ParseTimestamp(std::string_view text) {
    const size_t digits = DigitRun(text, 0);
    std::int64_t value = 0;
    if (digits == 13 && digits == text.size()) {
        std::from_chars(text.data(), text.data() + digits, value);
        value /= 1000;
    } else if (digits >= 9 && digits <= 10 &&
               (digits == text.size() ||
                (text[digits] == '.' && DigitRun(text, digits + 1) == text.size() - digits - 1 &&
                 digits + 1 < text.size()))) {
        std::from_chars(text.data(), text.data() + digits, value);
    } else {
        return std::nullopt;
    }
    return FromUnixTimeLocal(static_cast<std::time_t>(value));
}

// Dates written loosely in words, in any of the languages above and any order feeds use:
// RFC 822 with double blanks, a comma after the month, full names, no day name or seconds
// ("Thu,  5 Apr 2012", "13 Feb, 2012 10:00"), RFC 850 ("Monday, 07-Nov-94 08:49:37 GMT"), the
// C library's forms ("Sun Jan  4 16:29:06 2004", "Sun Jul 15 01:16:00 +0000 2012",
// "Thu Aug 30 2012 17:26:16 +0200") and other languages ("jeu., 02 avril 2020 00:00:00").
// Comments in parentheses are left out. std::nullopt when a word or number has no place.
std::optional<TDateTime> ParseWords(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    int depth = 0;
    for (const char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            depth = std::max(depth - 1, 0);
        else if (depth == 0)
            cleaned += c == ',' ? ' ' : c;
    }
    std::vector<std::string_view> tokens;
    for (size_t pos = 0; pos < cleaned.size();) {
        while (pos < cleaned.size() && IsSpace(cleaned[pos]))
            ++pos;
        size_t end = pos;
        while (end < cleaned.size() && !IsSpace(cleaned[end]))
            ++end;
        if (end > pos)
            tokens.emplace_back(cleaned.data() + pos, end - pos);
        pos = end;
    }
    if (tokens.empty() || tokens.size() > 12)
        return std::nullopt;

    int year = -1, month = 0, day = -1, hour = 0, minute = 0, second = 0;
    bool hasTime = false, hasZone = false;
    Zone zone;
    auto takeNumber = [&](std::string_view digits) {
        int value = 0;
        if (!ToInt(digits, value))
            return false;
        if (digits.size() <= 2 && day < 0)
            day = value;
        else if ((digits.size() == 2 || digits.size() == 4) && year < 0)
            year = digits.size() == 2 ? (value < 50 ? 2000 : 1900) + value : value;
        else
            return false;
        return true;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string_view token = tokens[i];
        // "13." is how German writes the day.
        if (token.size() > 1 && token.back() == '.' && DigitRun(token, 0) == token.size() - 1)
            token.remove_suffix(1);
        const size_t digits = DigitRun(token, 0);
        if (digits == token.size()) {
            if (!takeNumber(token))
                return std::nullopt;
        } else if (digits > 0 && token[digits] == ':') {
            // The time: h:mm or h:mm:ss, perhaps with a fraction and a zone joined to it.
            if (hasTime || digits > 2)
                return std::nullopt;
            size_t pos = digits + 1;
            ToInt(token.substr(0, digits), hour);
            if (!ReadFixedDigits(token, pos, 2, minute) || DigitRun(token, pos) > 0)
                return std::nullopt;
            if (pos < token.size() && token[pos] == ':') {
                ++pos;
                if (!ReadFixedDigits(token, pos, 2, second) || DigitRun(token, pos) > 0)
                    return std::nullopt;
            }
            hasTime = true;
            if (pos < token.size()) {
                zone = ReadZoneSuffix(token.substr(pos), true);
                if (zone.kind == Zone::Rejected)
                    return std::nullopt;
                hasZone = zone.kind != Zone::AsWritten;
            }
        } else if (digits > 0 && token[digits] == '-') {
            // RFC 850's "07-Nov-94".
            const size_t secondDash = token.find('-', digits + 1);
            if (secondDash == std::string_view::npos || month != 0 || day >= 0)
                return std::nullopt;
            month = MonthOfLowerName(LowerName(token.substr(digits + 1, secondDash - digits - 1)));
            const std::string_view yearText = token.substr(secondDash + 1);
            if (month == 0 || !takeNumber(token.substr(0, digits)) ||
                DigitRun(yearText, 0) != yearText.size() || !takeNumber(yearText))
                return std::nullopt;
        } else if (digits > 0) {
            return std::nullopt;
        } else if (SignLength(token, 0) > 0) {
            if (!hasTime || hasZone)
                return std::nullopt;
            zone = ReadZoneSuffix(token, false);
            if (zone.kind == Zone::Rejected)
                return std::nullopt;
            hasZone = true;
        } else {
            const std::string lower = LowerName(token);
            const int monthOfWord = MonthOfLowerName(lower);
            if (i == 0 && IsDayName(lower)) {
                // A day name first, unless it is the month ("Mar 10 2003").
                bool laterMonth = false;
                for (size_t j = 1; j < tokens.size(); ++j)
                    laterMonth = laterMonth || MonthOfLowerName(LowerName(tokens[j])) != 0 ||
                                 tokens[j].find('-') != std::string_view::npos;
                if (monthOfWord == 0 || laterMonth)
                    continue;
            }
            if (monthOfWord != 0 && month == 0) {
                month = monthOfWord;
            } else if (hasTime && (lower == "am" || lower == "pm")) {
                if (hour < 1 || hour > 12)
                    return std::nullopt;
                hour = hour % 12 + (lower == "pm" ? 12 : 0);
            } else if (hasTime && !hasZone) {
                zone = ReadZoneSuffix(token, false);
                if (zone.kind == Zone::Rejected)
                    return std::nullopt;
                hasZone = true;
            } else if (hasZone && (ReadZoneSuffix(token, false).kind == Zone::Offset ||
                                   ReadZoneSuffix(token, false).kind == Zone::Database)) {
                // "+0000 GMT": the first zone decides.
            } else {
                return std::nullopt;
            }
        }
    }
    if (year < 0 || month == 0 || day < 0)
        return std::nullopt;
    return EncodeFields(year, month, day, hour, minute, second, zone);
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
    // "24:05" is five minutes past midnight of the next day.
    const bool nextDay = hour == 24;
    TDateTime value = 0;
    if (!TryEncodeDateTime(year, month, day, nextDay ? 0 : hour, minute, second, 0, value))
        return std::nullopt;
    return nextDay ? value + 1 : value;
}

TDateTime ParseCleaned(std::string_view text, const LocaleDateFormat& locale) {
    if (const auto value = LocaleConversion(text, locale))
        return *value;
    if (!text.empty() && IsDigit(text[0]))
        if (const auto value = ParseTimestamp(text))
            return *value;
    // The compiled forms, each with the kind of character it must start with: a form that
    // begins with a letter cannot match a text that begins with a digit and the other way
    // round, so most forms are passed over without a search.
    struct CompiledForm {
        const DatePattern* form;
        const FeedRegex* regex;
        enum { Letter, Digit, Any } start;
    };
    static const std::vector<CompiledForm> forms = [] {
        std::vector<CompiledForm> compiled;
        for (const DatePattern& form : DatePatterns()) {
            const std::string_view pattern = form.pattern;
            compiled.push_back({&form, &FeedRegex::Get(pattern),
                                pattern.substr(0, 10) == "^([a-zA-Z]" ? CompiledForm::Letter
                                : pattern.substr(0, 7) == "^([0-9]"   ? CompiledForm::Digit
                                                                      : CompiledForm::Any});
        }
        return compiled;
    }();
    const bool letterFirst = !text.empty() && IsAsciiLetter(text[0]);
    const bool digitFirst = !text.empty() && IsDigit(text[0]);
    RegexMatch match;
    for (const CompiledForm& compiled : forms) {
        if ((compiled.start == CompiledForm::Letter && !letterFirst) ||
            (compiled.start == CompiledForm::Digit && !digitFirst))
            continue;
        const DatePattern& form = *compiled.form;
        if (!compiled.regex->Search(text, 0, match))
            continue;
        Components components;
        if (!form.fill(text, match, components))
            continue;
        return Encode(components);
    }
    if (text.empty() || text.size() > 200)
        return 0;
    if (const auto value = ParseIso(text))
        return *value;
    if (const auto value = ParseWords(text))
        return *value;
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
            return TwoDigits(month + 1);
    return "00";
}

std::string MonthFromName(std::string_view text) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    const std::string lower = LowerAscii(text);
    for (int month = 0; month < 12; ++month)
        if (std::string_view(names[month]).find(lower) != std::string_view::npos)
            return TwoDigits(month + 1);
    return "00";
}

std::optional<int> ZoneOffsetMinutes(std::string_view zone) {
    Zone parsed = ReadZoneSuffix(zone, false);
    if (parsed.kind != Zone::Offset)
        return std::nullopt;
    return parsed.minutes;
}

} // namespace tw
