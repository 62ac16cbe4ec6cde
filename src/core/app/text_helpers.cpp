// Text, address and file helpers. The entity decoder runs on every item of every update, so
// it copies plain runs in bulk and finds names in a sorted table with a binary search.
#include "app/text_helpers.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

// The process environment, passed unchanged to posix_spawnp so that started programs inherit it.
extern char** environ;

namespace tw {

namespace {

#include "app/html_entity_table.inc"

// U+FFFD, written in place of surrogates and of values past U+10FFFF.
constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Binary search over kHtmlEntities, which must stay sorted by name in byte order for
// std::lower_bound. Names that end with ';' are looked up with it, so "amp;" and "amp" are
// separate lookups.
const HtmlEntity* FindEntity(std::string_view name) {
    const auto* first = std::begin(kHtmlEntities);
    const auto* last = std::end(kHtmlEntities);
    const auto* found =
        std::lower_bound(first, last, name, [](const HtmlEntity& entity, std::string_view key) {
            return entity.name < key;
        });
    return (found != last && found->name == name) ? found : nullptr;
}

// Example: 0xE9 gives the two bytes 0xC3 0xA9, and 0x20AC gives the three bytes 0xE2 0x82 0xAC.
void AppendUtf8(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = kReplacementCharacter;
    }
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Returns -1 for a byte that is not a digit of the base, which ends the digit loop.
int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex) {
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
    }
    return -1;
}

// Decodes the numeric reference whose text starts at `pos` (just after "&#") and returns
// the position after it. The reference ends with its last digit and an optional ";", so
// text that follows a reference written without ";" is kept.
size_t DecodeNumericReference(std::string_view text, size_t pos, std::string& out) {
    const size_t length = text.size();
    bool hex = false;
    // Hex is marked by x, X or $ right after '#', or by 0x or 0X. A leading 0 followed by other
    // digits is read as decimal.
    if (pos < length && (text[pos] == 'x' || text[pos] == 'X' || text[pos] == '$')) {
        hex = true;
        ++pos;
    } else if (pos + 1 < length && text[pos] == '0' &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        hex = true;
        pos += 2;
    }
    // Saturates above the largest code point so that long digit runs cannot overflow.
    char32_t value = 0;
    // Example: "&#x41;" gives 0x41 and appends "A". "&#9999999999;" stops at 0x110000, which
    // AppendUtf8 turns into U+FFFD.
    for (int digit; pos < length && (digit = DigitValue(text[pos], hex)) >= 0; ++pos) {
        value =
            std::min<char32_t>(value * (hex ? 16 : 10) + static_cast<char32_t>(digit), 0x110000);
    }
    if (pos < length && text[pos] == ';') {
        ++pos;
    }
    // A zero value writes nothing, including for "&#;" or "&#x" with no digits, yet the consumed
    // characters are still left out of the output.
    if (value != 0) {
        AppendUtf8(out, value);
    }
    return pos;
}

// Appends the text of a named reference; a non-breaking space is written as a plain one,
// which the list and the generated pages rely on.
void AppendEntityText(std::string& out, const HtmlEntity& entity) {
    if (entity.name == "nbsp;" || entity.name == "nbsp") {
        out.push_back(' ');
    } else {
        out.append(entity.text);
    }
}

// Decodes the named reference starting at `pos` (just after "&"); returns the position after
// it, or std::string_view::npos when no known name starts there.
size_t DecodeNamedReference(std::string_view text, size_t pos, std::string& out) {
    const size_t length = text.size();
    size_t end = pos;
    // Scans at most kLongestEntityName ASCII letters or digits; a longer run is cut there and
    // tried as it stands.
    while (end < length && end - pos < kLongestEntityName && IsAsciiAlnum(text[end])) {
        ++end;
    }
    const size_t run = end - pos;
    // A '&' followed by no ASCII letter or digit starts no name.
    if (run == 0) {
        return std::string_view::npos;
    }
    // When a ';' follows the run, the name is looked up together with it, so "&amp;" matches the
    // entry "amp;".
    if (end < length && text[end] == ';') {
        if (const HtmlEntity* entity = FindEntity(text.substr(pos, run + 1))) {
            AppendEntityText(out, *entity);
            return end + 1;
        }
    }
    // Legacy names are accepted without ";", the longest one that fits winning
    // ("&notin" is "¬" followed by "in").
    for (size_t nameLength = std::min(run, kLongestLegacyEntityName); nameLength >= 2;
         --nameLength) {
        if (const HtmlEntity* entity = FindEntity(text.substr(pos, nameLength))) {
            AppendEntityText(out, *entity);
            return pos + nameLength;
        }
    }
    return std::string_view::npos;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Marks of the general combining diacritics blocks: accents that a base letter either
// absorbs on precomposition or loses. Marks that belong to a script (Thai vowels, Indic
// signs, Hebrew and Arabic points) are part of the text and stay.
bool IsCombiningDiacritic(UChar32 codePoint) {
    return (codePoint >= 0x0300 && codePoint <= 0x036F) ||
           (codePoint >= 0x1AB0 && codePoint <= 0x1AFF) ||
           (codePoint >= 0x1DC0 && codePoint <= 0x1DFF) ||
           (codePoint >= 0x20D0 && codePoint <= 0x20FF) ||
           (codePoint >= 0xFE20 && codePoint <= 0xFE2F);
}

} // namespace

// Example: "a &; b" comes back unchanged, because no name starts after its '&'.
std::string DecodeHTMLEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t length = text.size();
    size_t pos = 0;
    while (pos < length) {
        // memchr jumps to the next '&', so the plain text between references is appended in one
        // piece.
        const void* ampersand = std::memchr(text.data() + pos, '&', length - pos);
        if (ampersand == nullptr) {
            out.append(text.substr(pos));
            break;
        }
        const size_t at = static_cast<size_t>(static_cast<const char*>(ampersand) - text.data());
        out.append(text.substr(pos, at - pos));
        pos = at + 1;
        // "&#" is always read as a numeric reference, even with no digits after it.
        if (pos < length && text[pos] == '#') {
            pos = DecodeNumericReference(text, pos + 1, out);
            continue;
        }
        const size_t after = DecodeNamedReference(text, pos, out);
        if (after == std::string_view::npos) {
            out.push_back('&'); // starts no reference: kept, and what follows is copied
        } else {
            pos = after;
        }
    }
    return out;
}

std::string FoldCase(std::string_view text) {
    // ASCII text only needs A to Z lowered.
    if (IsAscii(text))
        return LowerAscii(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string roundTrip;
    unicode.toUTF8String(roundTrip);
    // A round trip that changes the bytes means the input was not valid UTF-8. Only ASCII letters
    // are then lowered, so the other bytes stay as they were.
    if (roundTrip != text)
        return LowerAscii(text);
    // Full Unicode case folding, which can change the length: "Straße" becomes "strasse".
    unicode.foldCase();
    std::string folded;
    unicode.toUTF8String(folded);
    return folded;
}

bool ContainsText(std::string_view part, std::string_view text) {
    // An empty part never matches, unlike std::search, which would report a match at the start.
    if (part.empty()) {
        return false;
    }
    // When both texts are ASCII, a byte search with A to Z folded avoids two conversions to
    // UTF-16.
    if (IsAscii(part) && IsAscii(text)) {
        const auto found =
            std::search(text.begin(), text.end(), part.begin(), part.end(),
                        [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
        return found != text.end();
    }
    // Otherwise both sides are case-folded by ICU and searched in UTF-16, so "STRASSE" is found in
    // "Straße".
    icu::UnicodeString foldedPart = icu::UnicodeString::fromUTF8(
        icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
    icu::UnicodeString foldedText = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    foldedPart.foldCase();
    foldedText.foldCase();
    return foldedText.indexOf(foldedPart) >= 0;
}

std::string NextToken(std::string_view text, size_t& position, char delimiter) {
    const size_t length = text.size();
    // position counts from 1 and names the first byte of the next token; values below 1 are taken
    // as 1.
    if (position < 1) {
        position = 1;
    }
    // Past the end: the empty token is returned, and position stays at length + 1, the value that
    // marks the text as used up.
    if (position > length) {
        position = length + 1;
        return {};
    }
    const size_t start = position - 1;
    size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) {
        end = length;
        position = length + 1;
    } else {
        // Skips the delimiter: end counts from 0, so end + 2 is the 1-based position after it.
        // Example: "a, b" with ',' from position 1 gives "a" and position 3, then "b" and position
        // 5.
        position = end + 2;
    }
    std::string_view token = text.substr(start, end - start);
    // Blanks are all bytes up to the space, control characters included.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!token.empty() && isBlank(token.front())) {
        token.remove_prefix(1);
    }
    while (!token.empty() && isBlank(token.back())) {
        token.remove_suffix(1);
    }
    return std::string(token);
}

std::string WideToAnsi(std::u16string_view text) {
    if (text.empty()) {
        return {};
    }
    icu::UnicodeString source(static_cast<int32_t>(text.size()), 0, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A valid surrogate pair is copied as one code point; an unpaired surrogate becomes '?'.
        if (U16_IS_LEAD(unit) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
            source.append(unit).append(text[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(unit)) {
            source.append(static_cast<char16_t>(u'?'));
        } else {
            source.append(unit);
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) {
        // NFC first lets base letters absorb their accents: "e" followed by U+0301 becomes the
        // single "é".
        composed = nfc->normalize(source, status);
    }
    // If the normalizer is unavailable or fails, the uncomposed text is used.
    if (U_FAILURE(status)) {
        composed = source;
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 codePoint = composed.char32At(i);
        // Drops only the nonspacing marks of the general diacritic blocks that remain after
        // composition, such as a U+0301 after "q", which has no precomposed form.
        if (!(u_charType(codePoint) == U_NON_SPACING_MARK && IsCombiningDiacritic(codePoint))) {
            kept.append(codePoint);
        }
        i += U16_LENGTH(codePoint);
    }
    std::string out;
    // The result is UTF-8.
    kept.toUTF8String(out);
    return out;
}

std::string ReplaceChar(std::string_view text, char from, char to) {
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

std::string RemoveInvalidFileChars(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // strchr also finds its terminating NUL when c is a NUL byte, so the second test is what
        // keeps NUL bytes.
        if (std::strchr("\"*/:<>?\\|", c) == nullptr || c == '\0') {
            out.push_back(c);
        }
    }
    return out;
}

std::string SafePathComponent(std::string_view text, std::size_t maxBytes) {
    std::string name(TrimBlanks(text));
    for (char& ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        // Slashes and control bytes become '_', so the name stays a single path component without
        // control characters.
        if (ch == '/' || byte < 0x20 || byte == 0x7f)
            ch = '_';
    }
    if (name.size() > maxBytes) {
        // Cuts at maxBytes, moving left while name[cut] is a continuation byte (10xxxxxx). The cut
        // then lands on the lead byte of the first character dropped.
        std::size_t cut = maxBytes;
        // Back off to the start of a UTF-8 sequence so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // A leading dot becomes '_', which also turns "." and ".." into ordinary names and keeps the
    // entry from being hidden. Example: " ../x " gives "_._x".
    if (!name.empty() && name.front() == '.')
        name.front() = '_';
    // Never returns empty: an all-blank input or a maxBytes of 0 gives "_".
    if (name.empty())
        name = "_";
    return name;
}

std::string SystemTempPath() {
    return TempFolder();
}

TDateTime FileDateOf(const std::string& fileName, TDateTime defaultValue) {
    // O_CLOEXEC keeps the descriptor out of any program that StartProgram spawns meanwhile.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return defaultValue;
    }
    struct stat info {};
    // Only a regular file has a date here; a folder or a device gives defaultValue, as a missing
    // file does.
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!ok) {
        return defaultValue;
    }
    // TDateTime counts days, so the nanoseconds become a fraction of a day: 500000000 ns adds 0.5
    // / 86400, about 0.0000058.
    return FromUnixTimeLocal(info.st_mtim.tv_sec) +
           static_cast<double>(info.st_mtim.tv_nsec) / 1e9 / 86400.0;
}

// Always empty.
std::string WindowsVersionName() {
    return {};
}

bool RunProgram(const std::string& pathOrAddress, std::function<void(bool success)> ended) {
    // An empty target starts nothing and reports failure.
    if (pathOrAddress.empty()) {
        return false;
    }
    // A relative name that starts with '-' would be read as an option of the opener.
    return StartProgram("xdg-open",
                        {pathOrAddress.front() == '-' ? "./" + pathOrAddress : pathOrAddress},
                        std::move(ended));
}

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  std::function<void(bool success)> ended) {
    // argv[0] is the program name, followed by the arguments. argv points into texts, which lives
    // until posix_spawnp has returned.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp looks the program up in PATH. If it cannot start it, the function returns false
    // and ended is never called.
    if (::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    // The program is not waited for; a small thread collects it when it ends.
    std::thread([child, ended = std::move(ended)] {
        int status = 0;
        pid_t waited = 0;
        // waitpid is repeated when a signal interrupts it.
        while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (!ended)
            return;
        try {
            // Success means a normal exit with status 0; a signal, a nonzero status or a failed
            // wait reports false. ended runs on this detached thread, not on the caller's.
            ended(waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } catch (...) {
            // Nothing may leave this thread; the caller only wanted to hear of a failure.
        }
    }).detach();
    // True only means that the program was started.
    return true;
}

// Only A to Z change; bytes of UTF-8 sequences are left as they are.
std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// ASCII-only comparison: equal length plus a case-blind prefix test.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

// Tries every start position in turn; an empty part is found at 0.
std::size_t FindNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size())
        return std::string_view::npos;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (StartsWithNoCase(text.substr(at), part))
            return at;
    return std::string_view::npos;
}

bool IsHttpAddress(std::string_view address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

bool IsFeedAddress(std::string_view address) {
    return IsHttpAddress(address) || StartsWithNoCase(address, "feed:");
}

bool IsOpenableFeedLink(std::string_view link) {
    link = TrimBlanks(link);
    return IsHttpAddress(link) || StartsWithNoCase(link, "ftp://");
}

bool IsOpenableShareAddress(std::string_view address) {
    return IsHttpAddress(TrimBlanks(address));
}

// Besides needing an http, https or ftp scheme, the trimmed address may hold no control byte
// anywhere.
bool IsFavoriteAddress(std::string_view address) {
    const std::string_view trimmed = TrimBlanks(address);
    if (trimmed.empty() || !IsOpenableFeedLink(trimmed))
        return false;
    return std::none_of(trimmed.begin(), trimmed.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool IsLocalAddress(std::string_view address) {
    if (address.empty() || EqualsNoCase(address, "about:blank") || EqualsNoCase(address, "blank"))
        return true;
    if (StartsWithNoCase(address, "file:///"))
        return true;
    if (address.front() == '/')
        return true;
    // A drive path such as "C:\x": any first character followed by a colon and a backslash.
    if (address.size() >= 3 && address.substr(1, 2) == ":\\")
        return true;
    // "localhost" is matched anywhere in the address, case folded, by ContainsText with the
    // address as the searched text.
    return ContainsText("localhost", address);
}

std::string RefusedLinkText(std::string_view link) {
    constexpr size_t kShownBytes = 80;
    const std::string_view trimmed = TrimBlanks(link);
    std::string shown(trimmed);
    // Links longer than 80 bytes are cut to at most 80 bytes and marked with "...".
    if (trimmed.size() > kShownBytes) {
        // Cut before a character, never inside its UTF-8 sequence.
        size_t cut = kShownBytes;
        while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80)
            --cut;
        shown = std::string(trimmed.substr(0, cut)) + "...";
    }
    return "Link not opened: only http, https and ftp links are opened (" + shown + ")";
}

// Returns a view into text, so the caller's string must outlive the result. Blanks are bytes up to
// 0x20.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would match everywhere, so the text is returned unchanged.
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    std::size_t found;
    while ((found = text.find(from, start)) != std::string_view::npos) {
        out.append(text.substr(start, found - start));
        out.append(to);
        // The search resumes after the replaced match, so matches never overlap and the
        // replacement is never searched: "aaa" with "aa" replaced by "b" gives "ba".
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Escapes only &, < and >; quotes are left as they are, unlike in EscapeHTML.
std::string EscapeXmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Quotes are escaped too, so the result can also go inside a quoted attribute.
std::string EscapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string XmlCData(std::string_view text) {
    std::string out = "<![CDATA[";
    out.reserve(text.size() + 12);
    size_t start = 0;
    for (size_t found; (found = text.find("]]>", start)) != std::string_view::npos;
         start = found + 3) {
        out.append(text.substr(start, found - start));
        // Closes the section between "]]" and ">" and opens a new one, so "a]]>b" becomes
        // <![CDATA[a]]]]><![CDATA[>b]]>.
        out += "]]]]><![CDATA[>";
    }
    out.append(text.substr(start));
    out += "]]>";
    return out;
}

std::string PercentEncode(std::string_view text, std::string_view unreserved, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Letters, digits and the bytes listed in unreserved are kept. Every other byte, UTF-8
        // bytes included, becomes %xx in lower-case hex.
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || unreserved.find(ch) != std::string_view::npos) {
            encoded += ch;
        } else if (byte == ' ' && spaceAsPlus) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string URLEncode(std::string_view text) {
    // Example: "a b/é" gives "a+b%2f%c3%a9".
    return PercentEncode(text, "!$'()*-.@_", true);
}

} // namespace tw
