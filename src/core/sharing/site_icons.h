// Site icons: each channel's web site gives the channel its icon in the tree. The icon is
// looked for at the site's "/favicon.ico" first and then among the icons the home page
// announces (<link rel="icon">, "shortcut icon", "apple-touch-icon"). Only answers whose
// bytes are an image (ICO, PNG, GIF, JPEG, BMP, WebP, SVG) and no larger than 1 MiB are kept;
// the bytes are stored as they came in "Favicons/<IconFileName>", and the window decodes and
// scales them (core holds no image code).
//
// Fetching is polite: an icon is fetched again at most once a week (a site without one is
// asked again after a day), a stored icon is asked for with its validators, and a 429/503
// answer's Retry-After is kept. These times live in "Data/lib/IconState.lib".
//
// Not for decoding images or changing tree nodes: RunSiteIconJob reports each file and the
// window applies it.
#pragma once

#include "sharing/background_downloads.h"

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class THttpClient;

inline constexpr std::size_t kMaxIconBytes = std::size_t{1} << 20;
// Home pages are read for their icon links only; a larger page is not read.
inline constexpr std::size_t kMaxHomePageBytes = std::size_t{4} << 20;
inline constexpr std::time_t kIconRefreshSeconds = 7 * 24 * 60 * 60;
inline constexpr std::time_t kMissingIconRetrySeconds = 24 * 60 * 60;

// The site of an address: the text after "http://" or "https://" up to the first "/", "?"
// or "#", without a "user:password@" part. Empty for an empty address.
std::string SiteHost(std::string_view address);
// The icon file of a host: "www." and ".com" removed without regard to case, ".ico"
// appended, cleaned as a file name. Empty for an empty host.
std::string IconFileName(std::string_view host);
// "https://host/" for a feed fetched over https, else "http://host/".
std::string SiteRoot(std::string_view feedAddress);

// The image format the bytes are in, by their signature: "ico", "png", "gif", "jpeg",
// "bmp", "webp", "svg"; empty when they are not an image. An HTML answer (by Content-Type
// or by its text) is never an image.
std::string SniffImageFormat(std::string_view bytes, std::string_view contentType = {});

// The icons a home page announces, as absolute addresses in the order they are tried:
// rel "icon" and "shortcut icon" before "apple-touch-icon", each in document order.
// Relative addresses resolve against the page's <base href> or `pageAddress`.
std::vector<std::string> AnnouncedIcons(std::string_view html, std::string_view pageAddress);

// What is kept about one icon file between runs.
struct TIconRecord {
    std::time_t checked = 0; // last time the site was asked (UTC seconds)
    bool found = false;      // that check gave an icon
    std::string source;      // the address the stored icon came from
    std::string etag;        // validators of that answer
    std::string lastModified;
    std::time_t retryNotBefore = 0; // a server asked not to be asked before this
    std::string reason;             // why the last check found none
    bool operator==(const TIconRecord&) const = default;
};

// "Data/lib/IconState.lib" under the home folder: one tab-separated line per icon file.
// Safe to use from several threads; Flush writes it atomically.
class TIconStateStore {
public:
    explicit TIconStateStore(std::string fileName);
    ~TIconStateStore();
    TIconStateStore(const TIconStateStore&) = delete;
    TIconStateStore& operator=(const TIconStateStore&) = delete;

    std::optional<TIconRecord> Find(const std::string& iconFile) const;
    void Record(const std::string& iconFile, TIconRecord record);
    // Throws tw::Error when the file cannot be written.
    void Flush();

private:
    std::string fileName_;
    mutable std::mutex lock_;
    std::map<std::string, TIconRecord> records_;
    bool dirty_ = false;
};
std::string IconStateFileName(const std::string& homeFolder);

enum class TIconOutcome {
    Fetched,   // new bytes were stored
    Unchanged, // the stored file is current (not asked, or the server said 304)
    Missing,   // the site has no usable icon
    Postponed, // the server asked to wait (Retry-After)
    Stopped,   // the job was stopped first
};

struct TIconResult {
    TIconOutcome outcome = TIconOutcome::Missing;
    std::string file;   // full path of the icon file when one is on disk, else empty
    std::string reason; // for Missing/Postponed: what was wrong, for people
};

// One icon file to bring up to date, for the site of `feedAddress`.
struct TIconTarget {
    std::string iconFile;    // IconFileName of the site
    std::string feedAddress; // a feed of that site (its scheme and host are used)
};

struct TSiteIconOptions {
    std::string faviconFolder; // with '/'
    TIconStateStore* state = nullptr;
    TStopFlag stop = NewStopFlag();
    // The client of one fetch; the default is NewHttpClient("").
    std::function<std::unique_ptr<THttpClient>()> newClient;
    // The clock (UTC seconds); the default is time(nullptr).
    std::function<std::time_t()> now;
};

// Brings one icon file up to date by the rules above; runs on the calling thread and never
// throws for network or server faults (they end as Missing with a reason).
TIconResult UpdateSiteIcon(const TIconTarget& target, const TSiteIconOptions& options);

// The icon targets of a list of channels (their feed addresses): one per icon file, in the
// order first seen; addresses without a site ("", "''") are left out.
std::vector<TIconTarget> IconTargets(const std::vector<std::string>& feedAddresses);

// Runs UpdateSiteIcon for every target on the background pool (at most four downloads at
// once, low priority) and calls `done(target, result)` on the worker thread as each ends.
// Returns when all have ended or been skipped by the stop flag; the state is flushed then.
void RunSiteIconJob(const std::vector<TIconTarget>& targets, const TSiteIconOptions& options,
                    const std::function<void(const TIconTarget&, const TIconResult&)>& done);

} // namespace tw
