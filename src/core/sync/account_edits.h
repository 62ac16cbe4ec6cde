// Edits of an account's channels and folders: each is made on the service first and then
// here, so the next sync finds both sides alike; when the service refuses, nothing changes
// here. Subscribing a feed address into the account (its top or one of its folders, or a new
// folder), renaming, moving and deleting its channels, renaming and deleting its folders.
//
// They make network requests, so the window runs them in a background job with a connection
// of its own and reloads the account's branch of the tree afterwards. Not for local channels
// (tree_operations.h, exchange/subscribe.h).
#pragma once

#include "sync/accounts.h"

#include <cstdint>
#include <string>

namespace tw {

class TDataModule;
class TliteDB;

struct TAccountSubscribeRequest {
    std::string url;   // the feed's address
    std::string title; // empty: the service names it
    // The folder node it goes into: a folder of the account; 0 or the account's node: its top.
    std::int64_t folder = 0;
    // When not empty: the folder of this title (made when the account has none); `folder` is
    // then not looked at.
    std::string newFolder;
};

// The channel made, and the folder node it went into (the account's node for its top).
struct TAccountSubscribeResult {
    std::int64_t channel = 0;
    std::int64_t folder = 0;
};

// Subscribes the account to the address on the service and adds the channel (and a new
// folder) here. A subscription the account already has is not added twice: its channel is
// returned. Throws TSyncError when the service refuses, tw::Error when `folder` is not the
// account's.
TAccountSubscribeResult SubscribeInAccount(TDataModule& dm, TliteDB& db, ISyncService& service,
                                           const TAccount& account,
                                           const TAccountSubscribeRequest& request);

// Renames, moves or deletes a channel of an account (a row of account_channel). A move goes
// to `toGroup`: the account's node or one of its folders. Deleting takes its items along.
// Throws TSyncError when the service refuses, tw::Error when the node is not the account's.
void RenameAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel,
                          const std::string& title);
void MoveAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel,
                        std::int64_t toGroup);
void DeleteAccountChannel(TliteDB& db, ISyncService& service, std::int64_t channel);

// Renames a folder of an account; deleting one unsubscribes its channels (as deleting a local
// folder deletes its channels) and then removes the folder.
void RenameAccountFolder(TliteDB& db, ISyncService& service, std::int64_t folder,
                         const std::string& title);
void DeleteAccountFolder(TliteDB& db, ISyncService& service, std::int64_t folder);

} // namespace tw
