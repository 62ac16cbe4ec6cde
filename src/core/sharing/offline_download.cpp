// Offline copies: names, the store read and the parallel download.
#include "sharing/offline_download.h"

#include "app/text_helpers.h"
#include "feeds/http_client.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"
#include "store/result_data.h"

#include <cstdio>
#include <map>
#include <set>

namespace tw {

namespace {

// The plain name and the collision name are both built from this, so an item's two possible names
// match up to the bracketed hash.
std::string CleanTitle(std::string_view title) {
    return SafePathComponent(RemoveInvalidFileChars(title));
}

// FNV-1a: the same link always gives the same name, on every run and build.
std::uint32_t LinkHash(std::string_view link) {
    std::uint32_t hash = 2166136261u;
    for (char ch : link) {
        // The byte goes in as 0–255. A signed char above 0x7F would widen to a negative value and
        // change the high bits of the hash.
        hash ^= static_cast<unsigned char>(ch);
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::string OfflineFileName(std::string_view title) {
    return CleanTitle(title) + ".html";
}

std::string OfflineCollisionName(std::string_view title, std::string_view link) {
    char hash[16];
    // The hash is written as eight zero-padded hex digits and fits the buffer with its terminator.
    // For example, a hash of 0x1a2b with the title "News" gives "News [00001a2b].html".
    std::snprintf(hash, sizeof hash, "%08x", LinkHash(link));
    return CleanTitle(title) + " [" + hash + "].html";
}

std::string OfflinePagePath(const std::string& folder, std::string_view title,
                            std::string_view link) {
    const std::string base = EnsureTrailingSlash(folder);
    // The collision name is checked first. It exists only for an item that lost the plain name to
    // an earlier item, so for this item the plain name would be the wrong copy. When neither file
    // exists, the plain path is returned anyway.
    const std::string second = base + OfflineCollisionName(title, link);
    if (FileExists(second))
        return second;
    return base + OfflineFileName(title);
}

std::vector<TOfflineItem> ReadOfflineItems(TliteDB& db, std::int64_t channelId) {
    std::vector<TOfflineItem> items;
    const auto rows =
        db.SQLQuery("select title,link from News where Channel_id=? order by New_id", {channelId});
    for (const TRowData& row : *rows)
        items.push_back({RestorePercent(row.Text(0)), std::string(row.Text(1))});
    return items;
}

std::vector<TOfflineResult> DownloadOfflinePages(const std::vector<TOfflineItem>& items,
                                                 const std::string& folder,
                                                 const TOfflineDownloadOptions& options) {
    const std::string base = EnsureTrailingSlash(folder);
    if (!ForceDirectories(base))
        throw Error("Can't create " + base);

    // Names are handed out in store order before anything is fetched, so the outcome does not
    // depend on which download ends first.
    std::vector<TOfflineResult> results(items.size());
    std::vector<std::string> names(items.size());
    // A repeated plain name with the same link is the same page and is skipped. With another link
    // it takes the collision name. For example, ("News", x), ("News", x), ("News", y) give
    // "News.html", a skip, and "News [hash of y].html".
    std::map<std::string, std::string> plainOwner; // plain name -> link of its item
    std::set<std::string> taken;
    for (std::size_t i = 0; i < items.size(); ++i) {
        results[i].title = items[i].title;
        results[i].link = items[i].link;
        if (TrimBlanks(items[i].link).empty()) {
            results[i].error = "no link";
            continue;
        }
        const std::string plain = OfflineFileName(items[i].title);
        const auto owner = plainOwner.find(plain);
        if (owner == plainOwner.end()) {
            plainOwner.emplace(plain, items[i].link);
            names[i] = plain;
        } else if (owner->second == items[i].link) {
            results[i].error = "same page as an earlier item";
            continue;
        } else {
            names[i] = OfflineCollisionName(items[i].title, items[i].link);
        }
        // This also catches a name that was already handed out: a title that already ends in a
        // bracketed hash, or two links that hash alike.
        if (!taken.insert(names[i]).second) {
            results[i].error = "same page as an earlier item";
            names[i].clear();
        }
    }

    const TStopFlag stop = options.stop ? options.stop : NewStopFlag();
    // Each call writes only its own results[i] and only reads names and items.
    RunBackgroundWork(items.size(), *stop, [&](std::size_t i) {
        if (names[i].empty())
            return;
        TOfflineResult& result = results[i];
        try {
            TDownloadSlot slot = TDownloadSlot::Acquire(*stop);
            // An empty slot is reported as a stop.
            if (!slot) {
                result.error = "stopped";
                return;
            }
            std::unique_ptr<THttpClient> client =
                options.newClient ? options.newClient() : NewHttpClient("download");
            if (!client) {
                result.error = "no HTTP client";
                return;
            }
            client->SetStopCheck([stop] { return stop->load(); });
            const THttpResponse response = client->Get(std::string(TrimBlanks(items[i].link)));
            const std::string path = base + names[i];
            WriteFileAtomically(path, response.body);
            // Only the item holding the plain name does this. OfflinePagePath prefers the
            // collision name, so a stale collision copy would hide the fresh file. A failed remove
            // (no such file) is ignored.
            if (names[i] == OfflineFileName(items[i].title)) {
                // A copy that an earlier run saved under the second name would hide this one.
                std::remove((base + OfflineCollisionName(items[i].title, items[i].link)).c_str());
            }
            result.file = path;
        } catch (const std::exception& error) {
            result.error = error.what();
        }
    });
    // An item with neither a file nor an error never ran: the stop flag ended the work before its
    // turn.
    for (TOfflineResult& result : results)
        if (result.file.empty() && result.error.empty())
            result.error = "stopped";
    return results;
}

} // namespace tw
