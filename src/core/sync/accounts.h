// Sync accounts as the store keeps them: an account is a top node of the channel tree (a
// ChannelGroup row of kind Account) with its row in the account table, a Starred node below
// it, and its password in the keyring (else in the secret file of the data folder). Listing,
// adding (after the service accepted the user name and password) and removing accounts, the
// words people read for each kind, and making the service object of an account.
//
// Not for the sync run (account_sync.h) nor for edits of an account's channels and folders
// (account_edits.h). Adding checks the credentials over the network, so the window calls it
// from a background job with a connection of its own; nothing here asks the user.
#pragma once

#include "platform/date_time.h"
#include "sync/sync_service.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TDataModule;
class TliteDB;

// The kind of the Google Reader API services, as the account table and the command line
// spell it.
inline constexpr std::string_view kGReaderKind = "greader";
// Tiny Tiny RSS's JSON API and the Nextcloud News API (v1-3).
inline constexpr std::string_view kTtrssKind = "ttrss";
inline constexpr std::string_view kNextcloudKind = "nextcloud";

// One account (a row of the account table with its node's title).
struct TAccount {
    std::int64_t ID = 0; // the account node's Group_id
    std::string Kind;    // "greader", "ttrss" or "nextcloud"
    std::string Url;     // the service's base address
    std::string User;
    std::string Title;     // the node's title
    TDateTime LastSync = 0; // 0: never synced
    // The service's time (seconds since 1970) up to which items were brought; the next sync
    // asks for newer ones only.
    std::int64_t NewestItem = 0;
};

// The kinds this build can sync, in the order a list offers them.
const std::vector<std::string>& AccountKinds();
bool KnownAccountKind(std::string_view kind);
// The kind as people read it: "Google Reader API (FreshRSS, Miniflux, …)"; the kind itself
// for one this build does not know.
std::string AccountKindWords(std::string_view kind);

// Every account, in the tree's order of their nodes.
std::vector<TAccount> ListAccounts(TliteDB& db);
std::optional<TAccount> FindAccount(TliteDB& db, std::int64_t id);
// The account a channel or folder row belongs to (its node or a node above it is an
// account's); 0 for a local one. `isChannel` says which table `id` is a key of.
std::int64_t AccountOfNode(TliteDB& db, std::int64_t id, bool isChannel);

// The name of an account's password among the secrets (scope: the home folder).
std::string AccountSecretName(std::int64_t id);
// Home folder + "Data/secrets.ini": where passwords go when no keyring takes them.
std::string AccountSecretFile(const std::string& homeFolder);
// The account's password; std::nullopt when none is kept.
std::optional<std::string> AccountPassword(const std::string& homeFolder, std::int64_t id);

// How a service object is made: from the account (kind, address, user) and its password.
struct TSyncServiceOptions {
    // Polled while a request waits; true ends it with TSyncError Stopped.
    std::function<bool()> stop;
};
std::unique_ptr<ISyncService> NewSyncService(const TAccount& account, const std::string& password,
                                             const TSyncServiceOptions& options = {});
// Makes the service for an account; tests and benchmarks hand in their own.
using TSyncServiceMaker =
    std::function<std::unique_ptr<ISyncService>(const TAccount&, const std::string& password)>;

struct TNewAccount {
    std::string kind = std::string(kGReaderKind);
    std::string url;
    std::string user;
    std::string password;
    // The node's title; empty: "<host of the address> — <user>".
    std::string title;
};

struct TAddAccountResult {
    TAccount account;
    // Not empty when the password went to the secret file (no keyring answered): the one
    // line to tell the user.
    std::string warning;
};

// Adds an account once the service accepted the user name and password (Login): its node
// last among the top nodes, its row, its Starred node, all in one transaction on `db` (a
// connection of the caller's thread), then its password. Throws TSyncError when the service
// refuses or cannot be reached, tw::Error for an unknown kind, an empty address or user, or a
// password that cannot be kept; nothing stays written then. `maker` empty: NewSyncService.
TAddAccountResult AddAccount(TDataModule& dm, TliteDB& db, const TNewAccount& request,
                             const TSyncServiceMaker& maker = {});

// Removes the account from this computer: its nodes, channels, items, service ids, queued
// changes and password. The service is not told. False when there is no such account.
bool RemoveAccount(TliteDB& db, const std::string& homeFolder, std::int64_t id);

// The account's title for messages: "FreshRSS — alice" [id].
std::string AccountLabel(const TAccount& account);

} // namespace tw
