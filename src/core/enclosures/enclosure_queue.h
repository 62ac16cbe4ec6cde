// From stored enclosures to downloads: the request for one enclosure, and the enclosures of
// newly stored items that channels with "Download new enclosures automatically" want queued.
//
// Not for running the downloads (download_manager.h).
#pragma once

#include "enclosures/download_manager.h"

#include <cstdint>
#include <vector>

namespace tw {

class TliteDB;
struct TEnclosureRow;

// The request that downloads the enclosure into the download folder (the channel's
// subfolder), or straight into `folder` when given.
TDownloadRequest DownloadRequestOf(const TEnclosureRow& enclosure, const std::string& folder = {});

// Whether a channel's automatic download takes an enclosure of this media type and address.
bool AutoDownloadTakes(const TChannelEnclosureAuto& choice, std::string_view mediaType,
                       std::string_view url);

// The enclosures of items stored after `newsIdAbove` (the highest item id before an update)
// in channels with automatic download on: per channel the newest `Limit` such items, of the
// kinds the channel takes, newest first.
std::vector<TDownloadRequest> AutoDownloadRequests(TliteDB& db, std::int64_t newsIdAbove);

} // namespace tw
