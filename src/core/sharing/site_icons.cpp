// Site icons: names, recognising image bytes, the home page's icon links, the icon state
// file and the polite fetch.
#include "sharing/site_icons.h"

#include "app/html_tree.h"
#include "app/text_helpers.h"
#include "feeds/feed_fetch.h"
#include "feeds/feed_parser.h"
#include "feeds/http_client.h"
#include "platform/debug_log.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tw {

namespace {

std::string LowerText(std::string_view text) {
    return LowerAscii(text);
}

// If the text is shorter than the prefix, substr returns the whole text, and the comparison fails
// instead of throwing.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Tabs and line breaks would break the state file's lines.
std::string OneField(std::string_view text) {
    std::string field(text);
    for (char& ch : field)
        if (ch == '\t' || ch == '\n' || ch == '\r')
            ch = ' ';
    return field;
}

// A clock from the options lets the caller fix "now"; otherwise the system time is used.
std::time_t NowOf(const TSiteIconOptions& options) {
    return options.now ? options.now() : std::time(nullptr);
}

// One address tried for the icon.
struct TAttempt {
    bool stored = false;
    bool notModified = false;
    std::time_t retryAt = 0; // the server asked to wait until then
    std::string etag;
    std::string lastModified;
    std::string note; // why nothing was stored
};

TAttempt TryIconAddress(THttpClient& client, const std::string& address,
                        const std::optional<TIconRecord>& record, const std::string& path,
                        std::time_t now) {
    TAttempt attempt;
    THttpRequest request;
    request.url = address;
    // The request is conditional only when the record says the icon was found at this very address
    // and the file is still on disk. Otherwise a 304 would leave no icon to keep.
    const bool conditional =
        record && record->found && record->source == address && FileExists(path);
    if (conditional) {
        if (!record->etag.empty())
            request.headers.push_back("If-None-Match: " + record->etag);
        if (!record->lastModified.empty())
            request.headers.push_back("If-Modified-Since: " + record->lastModified);
    }
    // The body cap applies to each attempt, because the home page fetch later raises it on the
    // same client.
    client.SetMaxBodyBytes(kMaxIconBytes);
    THttpResponse response;
    try {
        // Only THttpError is turned into a note. Other exceptions leave the function and are
        // caught by RunSiteIconJob.
        response = client.Perform(request);
    } catch (const THttpError& error) {
        attempt.note = error.what();
        return attempt;
    }
    // A 304 to an unconditional request is not trusted. It falls through to the non-200 note
    // below.
    if (response.status == 304 && conditional) {
        attempt.notModified = true;
        return attempt;
    }
    if (response.status == 429 || response.status == 503) {
        // A wait is taken only from a readable Retry-After, capped at kMaxRetryAfterSeconds. A 429
        // or 503 without one is noted like any other status.
        if (const auto wait = RetryAfterSeconds(response.retryAfter, now)) {
            attempt.retryAt = now + std::min(*wait, kMaxRetryAfterSeconds);
            attempt.note = address + " asked to wait";
            return attempt;
        }
    }
    if (response.status != 200) {
        attempt.note = address + " answered " + std::to_string(response.status);
        return attempt;
    }
    // The bytes are checked before writing, so an HTML error page served with status 200 never
    // replaces a kept icon.
    if (SniffImageFormat(response.body, response.contentType).empty()) {
        attempt.note = address + " is not an image";
        return attempt;
    }
    WriteFileAtomically(path, response.body);
    attempt.stored = true;
    attempt.etag = response.etag;
    attempt.lastModified = response.lastModified;
    return attempt;
}

} // namespace

std::string SiteHost(std::string_view address) {
    std::string_view text = TrimBlanks(address);
    const std::size_t scheme = text.find("://");
    if (scheme != std::string_view::npos && text.find_first_of("/?#") > scheme)
        text.remove_prefix(scheme + 3);
    text = text.substr(0, text.find_first_of("/?#"));
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos)
        text.remove_prefix(at + 1);
    return LowerText(text);
}

std::string IconFileName(std::string_view host) {
    std::string name = ReplaceAll(ReplaceAll(LowerText(host), "www.", ""), ".com", "");
    name = ReplaceChar(name, ':', '_');
    name = RemoveInvalidFileChars(name);
    // An empty name means no icon file. IconTargets skips such feeds.
    if (TrimBlanks(name).empty())
        return {};
    return SafePathComponent(name) + ".ico";
}

std::string SiteRoot(std::string_view feedAddress) {
    const bool secure = StartsWithNoCase(TrimBlanks(feedAddress), "https://");
    return (secure ? "https://" : "http://") + SiteHost(feedAddress) + "/";
}

std::string SniffImageFormat(std::string_view bytes, std::string_view contentType) {
    const std::string type = LowerText(TrimBlanks(contentType));
    // A declared HTML type is refused even when the bytes look like an image.
    if (StartsWith(type, "text/html") || StartsWith(type, "application/xhtml"))
        return {};
    // Past the end, `at` yields 0x100, which no byte value can equal, so short inputs fail every
    // check without reading out of range.
    const auto at = [&](std::size_t index) {
        return index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0x100u;
    };
    if (bytes.size() >= 6 && at(0) == 0 && at(1) == 0 && (at(2) == 1 || at(2) == 2) && at(3) == 0)
        return "ico";
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n"))
        return "png";
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a"))
        return "gif";
    if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF)
        return "jpeg";
    if (bytes.size() >= 26 && StartsWith(bytes, "BM"))
        return "bmp";
    if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    // SVG is text: an XML declaration, comments or a doctype may come before <svg>.
    std::string_view text = bytes.substr(0, 4096);
    if (StartsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    text = TrimBlanks(text);
    if (!StartsWith(text, "<"))
        return {};
    const std::string head = LowerText(text);
    if (head.find("<html") != std::string::npos || head.find("<body") != std::string::npos)
        return {};
    if (head.find("<svg") != std::string::npos &&
        (StartsWith(head, "<?xml") || StartsWith(head, "<svg") || StartsWith(head, "<!--") ||
         StartsWith(head, "<!doctype svg")))
        return "svg";
    return {};
}

std::vector<std::string> AnnouncedIcons(std::string_view html, std::string_view pageAddress) {
    const THtmlNode document = ParseHtml(html);
    // Hrefs are resolved against DocumentBaseAddress, not the raw page address.
    const std::string base = DocumentBaseAddress(document, pageAddress);
    std::vector<std::string> icons, touchIcons;
    document.ForEachElement([&](const THtmlNode& element) {
        if (element.name != "link")
            return;
        const std::string* rel = element.Attribute("rel");
        const std::string* href = element.Attribute("href");
        if (!rel || !href || TrimBlanks(*href).empty())
            return;
        bool icon = false, touch = false;
        std::istringstream tokens(LowerText(*rel));
        // rel is split on whitespace and compared lowercased, so "Shortcut Icon" counts as an
        // icon.
        for (std::string token; tokens >> token;) {
            if (token == "icon")
                icon = true;
            else if (token == "apple-touch-icon" || token == "apple-touch-icon-precomposed")
                touch = true;
        }
        if (!icon && !touch)
            return;
        const std::string address = ResolveAddress(base, TrimBlanks(*href));
        if (!IsHttpAddress(address))
            return;
        // A link carrying both an icon and a touch token goes into the icon list. Within each
        // list, repeats are dropped.
        std::vector<std::string>& list = icon ? icons : touchIcons;
        if (std::find(list.begin(), list.end(), address) == list.end())
            list.push_back(address);
    });
    // Plain icons come first in document order, then the touch icons that are not already listed.
    for (std::string& address : touchIcons)
        if (std::find(icons.begin(), icons.end(), address) == icons.end())
            icons.push_back(std::move(address));
    return icons;
}

// --- state file ---

std::string IconStateFileName(const std::string& homeFolder) {
    return EnsureTrailingSlash(homeFolder) + "Data/lib/IconState.lib";
}

TIconStateStore::TIconStateStore(std::string fileName) : fileName_(std::move(fileName)) {
    // A missing file leaves the store empty.
    const auto content = ReadWholeFile(fileName_);
    if (!content)
        return;
    std::istringstream lines(*content);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // Lines without exactly eight fields, or with an empty key, are skipped. strtoll reads a
        // bad number as 0. A later line with the same key replaces the earlier one.
        if (fields.size() != 8 || fields[0].empty())
            continue;
        TIconRecord record;
        record.checked = static_cast<std::time_t>(std::strtoll(fields[1].c_str(), nullptr, 10));
        record.found = fields[2] == "1";
        record.retryNotBefore =
            static_cast<std::time_t>(std::strtoll(fields[3].c_str(), nullptr, 10));
        record.source = fields[4];
        record.etag = fields[5];
        record.lastModified = fields[6];
        record.reason = fields[7];
        records_[fields[0]] = std::move(record);
    }
}

TIconStateStore::~TIconStateStore() {
    try {
        Flush();
    } catch (...) {
        LogDroppedError("site icons", "writing " + fileName_);
    }
}

// A copy is returned under the lock, so the caller holds no reference into the map while other
// threads record.
std::optional<TIconRecord> TIconStateStore::Find(const std::string& iconFile) const {
    std::lock_guard guard(lock_);
    const auto found = records_.find(iconFile);
    if (found == records_.end())
        return std::nullopt;
    return found->second;
}

void TIconStateStore::Record(const std::string& iconFile, TIconRecord record) {
    std::lock_guard guard(lock_);
    TIconRecord& kept = records_[iconFile];
    // An identical record does not mark the store dirty, so a run that changed nothing writes no
    // file.
    if (kept == record)
        return;
    kept = std::move(record);
    dirty_ = true;
}

void TIconStateStore::Flush() {
    std::lock_guard guard(lock_);
    if (!dirty_)
        return;
    std::string content;
    for (const auto& [file, record] : records_) {
        content += OneField(file) + '\t' + std::to_string(record.checked) + '\t' +
                   (record.found ? "1" : "0") + '\t' + std::to_string(record.retryNotBefore) +
                   '\t' + OneField(record.source) + '\t' + OneField(record.etag) + '\t' +
                   OneField(record.lastModified) + '\t' + OneField(record.reason) + '\n';
    }
    // A name without '/' gives an empty folder, and no directory is made.
    const std::string folder = fileName_.substr(0, fileName_.rfind('/') + 1);
    if (!folder.empty() && !ForceDirectories(folder))
        throw Error("Can't create " + folder);
    WriteFileAtomically(fileName_, content);
    // dirty_ is cleared only after a successful write, so a failed write is retried at the next
    // Flush.
    dirty_ = false;
}

// --- fetching ---

TIconResult UpdateSiteIcon(const TIconTarget& target, const TSiteIconOptions& options) {
    TIconResult result;
    const std::string path = EnsureTrailingSlash(options.faviconFolder) + target.iconFile;
    const std::time_t now = NowOf(options);
    const bool exists = FileExists(path);
    std::optional<TIconRecord> record =
        options.state ? options.state->Find(target.iconFile) : std::nullopt;
    auto remember = [&](const TIconRecord& kept) {
        if (options.state)
            options.state->Record(target.iconFile, kept);
    };

    // A file on disk with no record is accepted as it is. No request is made.
    if (exists && !record) {
        // An icon kept from a run that left no record: current for a week from now.
        TIconRecord kept;
        kept.checked = now;
        kept.found = true;
        remember(kept);
        return {TIconOutcome::Unchanged, path, {}};
    }
    if (record && record->retryNotBefore > now)
        return {TIconOutcome::Postponed, exists ? path : std::string(),
                "the site asked not to be asked again yet"};
    // The record is present here, since the file-without-record case has already returned.
    if (exists && record->found && now - record->checked < kIconRefreshSeconds)
        return {TIconOutcome::Unchanged, path, {}};
    // A recent failure for a missing file is answered from the record, without touching the
    // network.
    if (!exists && record && !record->found && now - record->checked < kMissingIconRetrySeconds)
        return {TIconOutcome::Missing, {}, record->reason};

    const TStopFlag stop = options.stop ? options.stop : NewStopFlag();
    // The slot is taken before any request, so icon checks share the download limit.
    TDownloadSlot slot = TDownloadSlot::Acquire(*stop);
    if (!slot)
        return {TIconOutcome::Stopped, exists ? path : std::string(), "stopped"};
    std::unique_ptr<THttpClient> client =
        options.newClient ? options.newClient() : NewHttpClient("");
    if (!client)
        return {TIconOutcome::Missing, exists ? path : std::string(), "no HTTP client"};
    client->SetStopCheck([stop] { return stop->load(); });

    // previousCheck is kept so that a postponement can undo the new check time. retryNotBefore is
    // cleared, because a check that runs is no longer waiting.
    TIconRecord kept = record.value_or(TIconRecord{});
    const std::time_t previousCheck = kept.checked;
    kept.checked = now;
    kept.retryNotBefore = 0;
    std::vector<std::string> notes;
    // A 304 lands here as found, with source, etag and lastModified unchanged, and reports
    // Unchanged.
    auto finish = [&](const std::string& source, const TAttempt& attempt) -> TIconResult {
        if (attempt.retryAt) {
            // A postponed check is no check: the site is asked once the wait is over.
            kept.checked = previousCheck;
            kept.retryNotBefore = attempt.retryAt;
            kept.reason = attempt.note;
            remember(kept);
            return {TIconOutcome::Postponed, exists ? path : std::string(), attempt.note};
        }
        kept.found = true;
        kept.reason.clear();
        if (attempt.stored) {
            kept.source = source;
            kept.etag = attempt.etag;
            kept.lastModified = attempt.lastModified;
        }
        remember(kept);
        return {attempt.stored ? TIconOutcome::Fetched : TIconOutcome::Unchanged, path, {}};
    };

    const std::string root = SiteRoot(target.feedAddress);
    const std::string favicon = root + "favicon.ico";
    // /favicon.ico is always tried first. The home page is fetched only when it yields nothing.
    TAttempt attempt = TryIconAddress(*client, favicon, record, path, now);
    if (attempt.stored || attempt.notModified || attempt.retryAt)
        return finish(favicon, attempt);
    notes.push_back(attempt.note);
    if (stop->load())
        return {TIconOutcome::Stopped, exists ? path : std::string(), "stopped"};

    // The home page may announce its icon elsewhere.
    std::vector<std::string> announced;
    try {
        client->SetMaxBodyBytes(kMaxHomePageBytes);
        THttpRequest pageRequest;
        pageRequest.url = root;
        const THttpResponse page = client->Perform(pageRequest);
        // The response's own address, when it has one, is the base for relative hrefs.
        if (page.status == 200)
            announced = AnnouncedIcons(page.body, page.url.empty() ? root : page.url);
        else
            notes.push_back(root + " answered " + std::to_string(page.status));
    } catch (const THttpError& error) {
        notes.push_back(error.what());
    } catch (const HtmlError& error) {
        notes.push_back(root + ": " + error.what());
    }
    // One note means only the favicon failed and the page loaded but listed nothing.
    if (announced.empty() && notes.size() == 1)
        notes.push_back("the home page announces no icon");
    constexpr std::size_t kMaxAnnouncedTried = 4;
    // At most four announced addresses are tried. The favicon address was already tried. Once
    // stopped, the rest are skipped.
    for (std::size_t i = 0; i < announced.size() && i < kMaxAnnouncedTried; ++i) {
        if (announced[i] == favicon || stop->load())
            continue;
        attempt = TryIconAddress(*client, announced[i], record, path, now);
        if (attempt.stored || attempt.notModified || attempt.retryAt)
            return finish(announced[i], attempt);
        notes.push_back(attempt.note);
    }
    if (stop->load())
        return {TIconOutcome::Stopped, exists ? path : std::string(), "stopped"};

    std::string reason;
    // Empty notes are dropped, and the others are joined with "; " into the reason stored for a
    // missing icon.
    for (const std::string& note : notes) {
        if (note.empty())
            continue;
        if (!reason.empty())
            reason += "; ";
        reason += note;
    }
    if (exists) {
        // The site no longer offers an icon; the one kept still stands for it.
        kept.found = true;
        remember(kept);
        return {TIconOutcome::Unchanged, path, {}};
    }
    // A failed check with no file records the reason. Later runs return Missing from the record
    // until kMissingIconRetrySeconds have passed.
    kept.found = false;
    kept.reason = reason;
    remember(kept);
    return {TIconOutcome::Missing, {}, reason};
}

std::vector<TIconTarget> IconTargets(const std::vector<std::string>& feedAddresses) {
    std::vector<TIconTarget> targets;
    std::map<std::string, bool> seen;
    for (const std::string& address : feedAddresses) {
        const std::string_view link = TrimBlanks(address);
        // Empty addresses and a bare pair of single quotes are skipped.
        if (link.empty() || link == "''")
            continue;
        const std::string file = IconFileName(SiteHost(link));
        // Feeds mapping to the same icon file yield one target: the first such feed.
        if (file.empty() || !seen.emplace(file, true).second)
            continue;
        targets.push_back({file, std::string(link)});
    }
    return targets;
}

void RunSiteIconJob(const std::vector<TIconTarget>& targets, const TSiteIconOptions& options,
                    const std::function<void(const TIconTarget&, const TIconResult&)>& done) {
    const TStopFlag stop = options.stop ? options.stop : NewStopFlag();
    // Every call gets the same stop flag through a copy of the options, so one stop ends the whole
    // job.
    TSiteIconOptions shared = options;
    shared.stop = stop;
    RunBackgroundWork(targets.size(), *stop, [&](std::size_t index) {
        TIconResult result;
        try {
            result = UpdateSiteIcon(targets[index], shared);
        } catch (const std::exception& error) {
            // An exception is turned into Missing for that target, so one failing site does not
            // end the job.
            result = {TIconOutcome::Missing, {}, error.what()};
        }
        if (done)
            done(targets[index], result);
    });
    // State is written once, after all the work. A write failure is logged, not thrown.
    if (options.state) {
        try {
            options.state->Flush();
        } catch (...) {
            LogDroppedError("site icons", "writing the icon state");
        }
    }
}

} // namespace tw
