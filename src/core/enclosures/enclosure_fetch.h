// One enclosure transfer straight into a file on disk, on libcurl: a partial file is resumed
// with a range request from its size (a server that answers the whole file instead starts it
// over; 416 for a file already complete finishes it), the free space is checked before
// writing whenever the length is known, and a full disk ends the transfer cleanly with the
// partial file kept. Follows redirects (http and https only) and uses the program's proxy.
//
// Not for queueing, naming or renaming (download_manager.h does that).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tw {

// Bytes free for the user in the folder; std::nullopt when it cannot be told.
using TFreeSpaceCheck = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
// The system's answer (statvfs).
std::optional<std::uint64_t> SystemFreeSpace(const std::string& folder);

// Room left beside a download, so that a disk is never filled to the last byte.
inline constexpr std::uint64_t kFreeSpaceMargin = std::uint64_t{16} << 20;

struct TEnclosureFetchRequest {
    std::string url;
    std::string tempPath;          // the partial file; created when missing
    std::int64_t knownLength = -1; // from the feed; -1 unknown
    std::string proxyServer;       // empty: straight to the server
    long proxyPort = 0;
    std::string proxyUserName;
    std::string proxyPassword;
    std::string userAgent;
};

enum class TFetchOutcome {
    Done,    // the whole file is in tempPath
    Stopped, // the stop check ended it; the partial file is kept
    NoSpace, // refused up front or the disk filled; the partial file is kept
    Failed,  // anything else; `transient` tells whether trying again may help
};

struct TEnclosureFetchResult {
    TFetchOutcome outcome = TFetchOutcome::Failed;
    bool transient = false; // the connection broke or timed out (worth resuming)
    std::string error;      // for the user and the log
    long status = 0;
    std::int64_t bytes = 0;      // the partial file's size at the end
    std::int64_t total = -1;     // the whole file's size when known
    std::string dispositionName; // from Content-Disposition, not cleaned
    std::string contentType;
};

struct TEnclosureFetchHooks {
    // Consulted many times a second while the transfer runs; true ends it (Stopped).
    std::function<bool()> stopRequested;
    // The file's size so far and its whole size (-1 unknown), as data is written.
    std::function<void(std::int64_t bytes, std::int64_t total)> progress;
    // The answer's headers are known: the file name the server proposes and the media type.
    std::function<void(const std::string& dispositionName, const std::string& contentType,
                       std::int64_t total)>
        headers;
    TFreeSpaceCheck freeSpace; // SystemFreeSpace when not set
};

TEnclosureFetchResult FetchEnclosure(const TEnclosureFetchRequest& request,
                                     const TEnclosureFetchHooks& hooks);

// The text of a "not enough space" refusal: what is needed and what is free.
std::string NoSpaceText(std::uint64_t needed, std::uint64_t available);

} // namespace tw
