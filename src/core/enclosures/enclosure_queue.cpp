// Downloads of stored enclosures.
#include "enclosures/enclosure_queue.h"

#include "enclosures/download_names.h"
#include "store/lite_db.h"
#include "store/news_enclosure.h"

#include <set>

namespace tw {

// Copies the stored row's fields one to one into the request; an empty folder is passed on as it
// is.
TDownloadRequest DownloadRequestOf(const TEnclosureRow& enclosure, const std::string& folder) {
    TDownloadRequest request;
    request.url = enclosure.url;
    request.enclosureId = enclosure.id;
    request.itemId = enclosure.itemId;
    request.channelId = enclosure.channelId;
    request.channelTitle = enclosure.channelTitle;
    request.mediaType = enclosure.type;
    request.length = enclosure.length;
    request.itemTitle = enclosure.itemTitle;
    request.folder = folder;
    return request;
}

bool AutoDownloadTakes(const TChannelEnclosureAuto& choice, std::string_view mediaType,
                       std::string_view url) {
    // MediaKindOf gets both the stated media type and the file name taken from the address. The
    // return after the switch covers values outside the three listed kinds.
    switch (MediaKindOf(mediaType, AddressFileName(url))) {
    case TMediaKind::Audio:
        return choice.Audio;
    case TMediaKind::Video:
        return choice.Video;
    case TMediaKind::Other:
        return choice.Other;
    }
    return false;
}

std::vector<TDownloadRequest> AutoDownloadRequests(TliteDB& db, std::int64_t newsIdAbove) {
    std::vector<std::int64_t> channels;
    // Only channels with a row in channel_enclosure_auto are looked at, in id order.
    db.SQLForEachRow("select Channel_id from channel_enclosure_auto order by Channel_id", {},
                     [&channels](const TRowView& row) { channels.push_back(row.AsInteger(0)); });
    std::vector<TDownloadRequest> requests;
    for (const std::int64_t channelId : channels) {
        const TChannelEnclosureAuto choice = LoadChannelEnclosureAuto(db, channelId);
        std::set<std::int64_t> items;
        for (const TEnclosureRow& enclosure : LoadChannelEnclosures(db, channelId)) {
            // Items at or below newsIdAbove were stored before the update and are left out.
            if (enclosure.itemId <= newsIdAbove ||
                !AutoDownloadTakes(choice, enclosure.type, enclosure.url))
                continue;
            // Limit counts distinct items, not enclosures: every enclosure of an item already
            // taken is queued, and enclosures of further items are skipped once Limit items are
            // taken. With Limit 2 and enclosures of items 9, 9, 8, 7 in that order, three requests
            // are made and item 7's is left out; a Limit of 0 or less takes none.
            if (!items.count(enclosure.itemId)) {
                if (static_cast<int>(items.size()) >= choice.Limit)
                    continue; // older items than the newest `Limit`
                items.insert(enclosure.itemId);
            }
            // No folder is given, so each request takes DownloadRequestOf's default.
            requests.push_back(DownloadRequestOf(enclosure));
        }
    }
    return requests;
}

} // namespace tw
