// TRssThread: one update worker. It takes channels from the update queue (each with the
// snapshot taken when it was queued), downloads each feed, cuts out its items, drops those
// already stored and hands one batch per channel to the SQL worker, also when nothing was
// new. It reads the store (titles already stored) on its own connection and never writes to
// it; tree changes go to the UI thread through the engine's host, and it never waits for
// the UI thread.
#pragma once

#include "feeds/feed_fetch.h"
#include "feeds/update_host.h"
#include "store/item_identity.h"

#include <memory>
#include <pugixml.hpp>
#include <string>

namespace tw {

class TliteDB;
class TUpdateEngine;

class TRssThread {
public:
    // `record` is the engine's TWorkerRecord of this worker (opaque here).
    TRssThread(TUpdateEngine& engine, void* record);

    // The worker's whole life: opens its connection, works through the queue, ends.
    void Execute();

    // One queue entry (the channel as it was queued): checks the node, marks it as being
    // updated, updates it, and undoes the marks when nothing is left for the SQL worker.
    void ProcessEntry(const TChannelEntry& entry, int flag);
    // Downloads and stores one channel (or reads a folder's outline); the number of new items
    // (or outline entries) handed to the SQL worker. `failure` gets the reason of a failed
    // download.
    int UpdateChannel(const TChannelEntry& entry, std::string& failure);
    // Makes the batch of new items from a downloaded feed; the number of new items.
    // Stores the feed's new items; sets `failure` for a feed of which nothing can be read.
    int StoreItems(const TFeedDownload& download, const TChannelEntry& entry, int textLength,
                   std::string& failure);
    // Makes the outline batch of entries not yet below the folder; their number.
    int AddOutlineChannels(const pugi::xpath_node_set& elements, const TChannelEntry& folder);

    int FailureCount() const { return failures_; }

private:
    bool StopRequested() const;
    TDownloadOptions DownloadOptions(const TChannelEntry* entry) const;

    // The channel's own settings and its password, read when its entry is processed.
    void LoadChannelNetOf(const TChannelEntry& entry);

    TUpdateEngine& engine_;
    void* record_;
    TChannelNet net_;
    std::string password_;
    std::unique_ptr<TliteDB> connection_;
    int failures_ = 0;
    // The place of the entry being processed among those queued in this busy stretch.
    int takenNumber_ = 0;
};

// The failure texts of a feed that is gone for good and of one that needs a login; the
// window recognises them by these words.
std::string ChannelGoneText();
std::string PasswordNeededText();

// The length of a UTF-8 text in UTF-16 code units, the measure a channel's text length is
// kept in.
int Utf16Length(std::string_view text);

} // namespace tw
