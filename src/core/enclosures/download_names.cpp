// File names and folders of downloaded enclosures.
#include "enclosures/download_names.h"

#include "app/text_helpers.h"
#include "platform/paths.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace tw {

namespace {

// Returns the digit's value from 0 to 15 for 0-9, a-f or A-F, and -1 for any other byte, so
// callers can test both digits of an escape before using them.
int HexValue(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Decodes %XX escapes byte by byte, so "a%20b" becomes "a b". A '%' without two hex digits after
// it, as in "%2" at the end or "%zz", is kept as written. Decoded bytes are not checked to be
// valid UTF-8.
std::string PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // i + 2 < size ensures both digit positions exist before they are read.
        if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // Skips the two digits that were just consumed; the loop's ++i then moves past the
            // escape.
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// ISO-8859-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view text) {
    std::string utf8;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            utf8 += ch;
        } else {
            // A byte of 0x80 or above becomes two bytes: 0xE9 gives 0xC3 (0xC0 | 3) then 0xA9
            // (0x80 | 0x29).
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string LastSegment(std::string_view path) {
    // Both '/' and '\' count as separators, so "a\b/c.mp3" gives "c.mp3". A path ending in a
    // separator gives an empty string.
    const size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The position of the name's extension ('.' and at most 10 more bytes, no blanks), or npos.
size_t ExtensionStart(std::string_view name) {
    const size_t dot = name.rfind('.');
    // Rejects a missing dot, a leading dot (".profile" has no extension) and more than 10 bytes
    // after the dot. For "episode.mp3" the dot is at 7 and 11 - 7 = 4, which passes.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > 11)
        return std::string_view::npos;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        const char ch = name[i];
        if (ch == ' ' || ch == '\t')
            return std::string_view::npos;
    }
    // A name ending in '.' has no extension.
    return dot + 1 == name.size() ? std::string_view::npos : dot;
}

// Moves a cut position back past UTF-8 continuation bytes (10xxxxxx), so a multi-byte character is
// never split. The caller must pass cut < text.size(), because text[cut] is read.
size_t Utf8Boundary(std::string_view text, size_t cut) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

struct TTypeExtension {
    std::string_view type;
    std::string_view extension;
};

// Looked up linearly by ExtensionForType after BareType has lowered and trimmed the type. The
// first matching entry wins.
constexpr std::array kTypeExtensions = {
    TTypeExtension{"audio/mpeg", ".mp3"},       TTypeExtension{"audio/mp3", ".mp3"},
    TTypeExtension{"audio/x-mpeg", ".mp3"},     TTypeExtension{"audio/mp4", ".m4a"},
    TTypeExtension{"audio/x-m4a", ".m4a"},      TTypeExtension{"audio/aac", ".aac"},
    TTypeExtension{"audio/ogg", ".ogg"},        TTypeExtension{"audio/opus", ".opus"},
    TTypeExtension{"audio/flac", ".flac"},      TTypeExtension{"audio/x-flac", ".flac"},
    TTypeExtension{"audio/wav", ".wav"},        TTypeExtension{"audio/x-wav", ".wav"},
    TTypeExtension{"audio/webm", ".weba"},      TTypeExtension{"video/mp4", ".mp4"},
    TTypeExtension{"video/x-m4v", ".m4v"},      TTypeExtension{"video/webm", ".webm"},
    TTypeExtension{"video/ogg", ".ogv"},        TTypeExtension{"video/quicktime", ".mov"},
    TTypeExtension{"video/x-matroska", ".mkv"}, TTypeExtension{"video/mpeg", ".mpg"},
    TTypeExtension{"video/x-msvideo", ".avi"},  TTypeExtension{"application/pdf", ".pdf"},
    TTypeExtension{"application/zip", ".zip"},  TTypeExtension{"application/epub+zip", ".epub"},
    TTypeExtension{"image/jpeg", ".jpg"},       TTypeExtension{"image/png", ".png"},
    TTypeExtension{"image/gif", ".gif"},        TTypeExtension{"image/webp", ".webp"},
    TTypeExtension{"text/plain", ".txt"},       TTypeExtension{"text/html", ".html"},
};

// Used only by MediaKindOf when the media type gives no answer. ".oga" and ".mpeg" appear here but
// nowhere in kTypeExtensions.
constexpr std::array<std::string_view, 9> kAudioExtensions = {
    ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus", ".flac", ".wav", ".weba"};
constexpr std::array<std::string_view, 9> kVideoExtensions = {
    ".mp4", ".m4v", ".webm", ".ogv", ".mov", ".mkv", ".mpg", ".mpeg", ".avi"};

// Drops parameters, blanks and case, so "Audio/MPEG; charset=x" becomes "audio/mpeg". Without a
// ';', find returns npos and substr keeps the whole text.
std::string BareType(std::string_view mediaType) {
    const size_t semicolon = mediaType.find(';');
    return LowerAscii(TrimBlanks(mediaType.substr(0, semicolon)));
}

// The value of a "NAME=value" line of user-dirs.dirs, unquoted, $HOME expanded.
std::string UserDirsValue(const std::string& configHome, std::string_view key,
                          const std::string& home) {
    // A missing file reads no lines, leaving value empty, so the function returns empty.
    std::ifstream file(configHome + "/user-dirs.dirs");
    std::string line;
    std::string value;
    while (std::getline(file, line)) {
        std::string_view text = TrimBlanks(line);
        // Checking for '=' right after the key keeps XDG_MUSIC_DIR from matching a longer key such
        // as XDG_MUSIC_DIRX.
        if (text.empty() || text.front() == '#' || text.substr(0, key.size()) != key ||
            text.size() <= key.size() || text[key.size()] != '=')
            continue;
        text.remove_prefix(key.size() + 1);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        // No break, so the last matching line in the file wins.
        value = std::string(text);
    }
    // Only a leading $HOME is expanded: "$HOME/Music" becomes home + "/Music".
    if (value.rfind("$HOME", 0) == 0)
        value = home + value.substr(5);
    // A relative path or one that is the home folder itself is not a usable folder.
    if (value.empty() || value.front() != '/' || value == home || value == home + "/")
        return {};
    return value;
}

} // namespace

std::string CleanDownloadName(std::string_view name, std::size_t maxBytes) {
    std::string cleaned;
    cleaned.reserve(name.size());
    // Separators become '_' rather than being dropped, so "a/b" gives "a_b", not "ab".
    for (const char ch : TrimBlanks(name)) {
        const auto byte = static_cast<unsigned char>(ch);
        cleaned += (ch == '/' || ch == '\\' || byte < 0x20 || byte == 0x7f) ? '_' : ch;
    }
    size_t start = 0;
    // Stripping leading dots after the replacement means ".." and "..." become empty and a name
    // never starts with '.'.
    while (start < cleaned.size() && (cleaned[start] == '.' || cleaned[start] == ' '))
        ++start;
    cleaned.erase(0, start);
    while (!cleaned.empty() && (cleaned.back() == ' ' || cleaned.back() == '.'))
        cleaned.pop_back();
    // A name longer than maxBytes is cut. Example with maxBytes 9: "long episode.mp3" keeps ".mp3"
    // (4 bytes), leaving room = 5. The stem "long " loses its trailing blank, so the result is
    // "long.mp3".
    if (cleaned.size() > maxBytes) {
        const size_t dot = ExtensionStart(cleaned);
        const std::string extension =
            dot == std::string::npos ? std::string() : cleaned.substr(dot);
        // If the extension alone is at least maxBytes, room is 0, the stem is empty and the whole
        // result is empty.
        const size_t room = maxBytes > extension.size() ? maxBytes - extension.size() : 0;
        std::string stem = cleaned.substr(0, Utf8Boundary(cleaned, std::min(room, cleaned.size())));
        while (!stem.empty() && stem.back() == ' ')
            stem.pop_back();
        // An empty stem yields an empty name rather than a bare extension such as ".mp3", which
        // would be a hidden file.
        cleaned = stem.empty() ? std::string() : stem + extension;
    }
    return cleaned;
}

std::string ContentDispositionName(std::string_view header) {
    std::string plain;
    std::string extended;
    size_t position = 0;
    // Splits the header on ';' and reads each name=value parameter in turn. A later parameter of
    // the same name overwrites an earlier one.
    while (position < header.size()) {
        size_t end = position;
        bool quoted = false;
        // A parameter ends at a ';' outside quotes.
        while (end < header.size() && (quoted || header[end] != ';')) {
            if (header[end] == '"')
                quoted = !quoted;
            else if (header[end] == '\\' && quoted && end + 1 < header.size())
                ++end;
            ++end;
        }
        const std::string_view parameter = TrimBlanks(header.substr(position, end - position));
        // end is at the ';' or at the header's end, so end + 1 either skips the ';' or ends the
        // loop.
        position = end + 1;
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string name = LowerAscii(TrimBlanks(parameter.substr(0, equals)));
        std::string_view value = TrimBlanks(parameter.substr(equals + 1));
        if (name == "filename*") {
            // charset'language'percent-encoded
            const size_t first = value.find('\'');
            const size_t second =
                first == std::string_view::npos ? first : value.find('\'', first + 1);
            // filename* needs both apostrophes; without them the parameter is ignored. For
            // UTF-8''ep%201.mp3 the charset is "utf-8" and the name is "ep 1.mp3".
            if (second == std::string_view::npos)
                continue;
            const std::string charset = LowerAscii(value.substr(0, first));
            const std::string decoded = PercentDecode(value.substr(second + 1));
            // A charset other than utf-8 or iso-8859-1 leaves `extended` unchanged, so a valid
            // filename can still win.
            if (charset == "utf-8")
                extended = decoded;
            else if (charset == "iso-8859-1")
                extended = Latin1ToUtf8(decoded);
        } else if (name == "filename") {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                plain.clear();
                for (size_t i = 1; i + 1 < value.size(); ++i) {
                    // A backslash escapes the next byte only when that byte is not the closing
                    // quote: "a\"b" in quotes gives a"b.
                    if (value[i] == '\\' && i + 2 < value.size())
                        ++i;
                    plain += value[i];
                }
            } else {
                plain = std::string(value);
            }
        }
    }
    // The last path segment is taken after decoding, so an escaped "%2F" cannot add folders.
    return LastSegment(extended.empty() ? plain : extended);
}

std::string AddressFileName(std::string_view url) {
    const size_t end = url.find_first_of("?#");
    std::string_view path = url.substr(0, end);
    const size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        const size_t slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    const size_t slash = path.rfind('/');
    const std::string_view segment =
        slash == std::string_view::npos ? path : path.substr(slash + 1);
    // LastSegment runs again after decoding, so a decoded '/' or '\' cannot carry folders into the
    // name.
    return LastSegment(PercentDecode(segment));
}

std::string ExtensionForType(std::string_view mediaType) {
    const std::string type = BareType(mediaType);
    for (const TTypeExtension& entry : kTypeExtensions) {
        if (entry.type == type)
            return std::string(entry.extension);
    }
    return {};
}

TMediaKind MediaKindOf(std::string_view mediaType, std::string_view fileName) {
    const std::string type = BareType(mediaType);
    if (type.rfind("audio/", 0) == 0)
        return TMediaKind::Audio;
    if (type.rfind("video/", 0) == 0)
        return TMediaKind::Video;
    // A specific non-audio, non-video type decides the kind as Other. Only an empty or
    // octet-stream type falls back to the file's extension.
    if (!type.empty() && type != "application/octet-stream")
        return TMediaKind::Other;
    const size_t dot = ExtensionStart(fileName);
    if (dot == std::string_view::npos)
        return TMediaKind::Other;
    // Lowered, so "EP.MP3" matches ".mp3".
    const std::string extension = LowerAscii(fileName.substr(dot));
    for (const std::string_view known : kAudioExtensions) {
        if (known == extension)
            return TMediaKind::Audio;
    }
    for (const std::string_view known : kVideoExtensions) {
        if (known == extension)
            return TMediaKind::Video;
    }
    return TMediaKind::Other;
}

std::string DownloadFileName(std::string_view proposedName, std::string_view url,
                             std::string_view mediaType) {
    std::string name = CleanDownloadName(proposedName);
    if (name.empty())
        name = CleanDownloadName(AddressFileName(url));
    const std::string extension = ExtensionForType(mediaType);
    if (name.empty())
        return "download" + (extension.empty() ? std::string(".bin") : extension);
    if (ExtensionStart(name) == std::string::npos && !extension.empty())
        name = CleanDownloadName(name, kMaxDownloadNameBytes - extension.size()) + extension;
    return name;
}

std::string UniqueFilePath(const std::string& folder, const std::string& name,
                           std::string_view reservedSuffix) {
    const std::string base = EnsureTrailingSlash(folder);
    const size_t dot = ExtensionStart(name);
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    std::string candidate = base + name;
    // The plain name is checked first, then numbered names. If "a.mp3" or "a.mp3.part" exists, the
    // next candidate is "a (2).mp3". Without an extension the number goes at the end: "a (2)".
    for (int number = 2; number <= 9999; ++number) {
        if (!FileExists(candidate) &&
            (reservedSuffix.empty() || !FileExists(candidate + std::string(reservedSuffix))))
            return candidate;
        candidate = base + stem + " (" + std::to_string(number) + ")" + extension;
    }
    return candidate;
}

std::string DesktopFolderFor(TMediaKind kind, const std::string& home,
                             const std::string& configHome) {
    // Picks the user-dirs.dirs key and the fallback folder under home for the kind. Other uses the
    // download folder.
    const auto [key, fallback] = kind == TMediaKind::Audio ? std::pair{"XDG_MUSIC_DIR", "Music"}
                                 : kind == TMediaKind::Video
                                     ? std::pair{"XDG_VIDEOS_DIR", "Videos"}
                                     : std::pair{"XDG_DOWNLOAD_DIR", "Downloads"};
    std::string folder = configHome.empty() ? std::string() : UserDirsValue(configHome, key, home);
    if (folder.empty())
        folder = EnsureTrailingSlash(home) + fallback;
    // Trailing slashes are removed, but a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string EnclosureFolder(const std::string& baseFolder, TMediaKind kind,
                            std::string_view channelTitle) {
    std::string folder = baseFolder;
    if (folder.empty()) {
        // An unset or empty HOME falls back to "/tmp".
        const char* home = std::getenv("HOME");
        folder = DesktopFolderFor(kind, home && *home ? home : "/tmp", XdgConfigHome());
    }
    // The channel title goes through the same cleaning as a file name, so it yields one folder
    // level at most. A title that cleans to empty puts files straight into the base folder.
    const std::string subfolder = CleanDownloadName(channelTitle, kMaxPathComponentBytes);
    if (subfolder.empty())
        return folder;
    return EnsureTrailingSlash(folder) + subfolder;
}

} // namespace tw
