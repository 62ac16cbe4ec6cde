// Where a downloaded enclosure goes and what its file is called: the name from the server's
// Content-Disposition or the address, cleaned so that no outside text can reach outside the
// download folder, an extension from the media type when the name has none, " (2)", " (3)"
// … when the name is taken, and the desktop's folder for the kind of file.
//
// Not for the transfer itself (enclosure_fetch.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tw {

// The longest file name made from outside text, in bytes, extension included; leaves room
// below the file system's 255 bytes for " (99)" and ".part".
inline constexpr std::size_t kMaxDownloadNameBytes = 180;

// A file name from outside text: blanks at either end, path separators ('/' and '\'),
// control characters and leading dots go (separators and controls become '_'), and a name
// longer than `maxBytes` is cut at a character boundary before its extension, which is kept.
// Empty when nothing usable is left.
std::string CleanDownloadName(std::string_view name, std::size_t maxBytes = kMaxDownloadNameBytes);

// The file name a Content-Disposition header value proposes: filename* (RFC 5987, UTF-8 or
// ISO-8859-1, percent-encoded) wins over filename (quoted or bare); only the last path
// segment counts. Empty when the header names none. Not cleaned.
std::string ContentDispositionName(std::string_view header);

// The last segment of the address's path, percent-decoded; query and fragment ignored.
// Empty for an address ending in '/'. Not cleaned.
std::string AddressFileName(std::string_view url);

// ".mp3", ".mp4" … for a media type (parameters ignored); empty when unknown.
std::string ExtensionForType(std::string_view mediaType);

// The kind of folder a file belongs in, from its media type or, without one, its name.
enum class TMediaKind { Audio, Video, Other };
TMediaKind MediaKindOf(std::string_view mediaType, std::string_view fileName);

// The cleaned name a download is saved under: the proposed name (from Content-Disposition,
// else the address), with an extension from the media type when it has none; "download" +
// extension when nothing usable is left.
std::string DownloadFileName(std::string_view proposedName, std::string_view url,
                             std::string_view mediaType);

// `folder`/`name`, or with " (2)", " (3)" … before the extension when a file of that name
// (or of that name + `reservedSuffix`, e.g. a partial download's ".part") exists. Gives up
// after 9999 and returns the last tried.
std::string UniqueFilePath(const std::string& folder, const std::string& name,
                           std::string_view reservedSuffix = {});

// The desktop's folder for the kind: XDG_MUSIC_DIR, XDG_VIDEOS_DIR or XDG_DOWNLOAD_DIR of
// `configHome`/user-dirs.dirs ($HOME expanded), else `home`/Music, Videos or Downloads.
std::string DesktopFolderFor(TMediaKind kind, const std::string& home,
                             const std::string& configHome);

// The folder a channel's download goes to: `baseFolder` (the setting; empty for the desktop's
// folder of the kind) with a subfolder named after the channel (cleaned like a file name;
// none when the title is empty).
std::string EnclosureFolder(const std::string& baseFolder, TMediaKind kind,
                            std::string_view channelTitle);

} // namespace tw
