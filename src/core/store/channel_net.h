// A channel's own network settings (a login, user agent, cookies, proxy, update interval,
// whether the server's cache headers count) and whether its feed is gone for good. A channel
// with nothing of its own has no row in channel_net (a store feature), so every channel of an
// older store uses the program's settings; deleting the channel takes the row along.
//
// The login's password is never in the store: it is kept in the keyring, or without one in
// the data folder's secret file (secret_file.h), under the channel's secret name. Not for the
// fetching itself (feeds/feed_fetch.h uses these values).
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tw {

class TliteDB;

// Which proxy a channel's downloads go through. The stored numbers never change.
enum class TChannelProxy {
    Program = 0, // the program's proxy settings
    None = 1,    // straight to the server
    Own = 2,     // ProxyAddress
};

// Why a channel is no longer updated (stored numbers).
enum class TChannelGone {
    No = 0,
    Gone410 = 1,     // the server answered 410 Gone
    NotFound404 = 2, // the server answered 404 for a week without a success in between
};

struct TChannelNet {
    std::int64_t ChannelID = 0;
    // The login's user name; empty for none. Its password is in the secret store.
    std::string UserName;
    // Send the login over plain http too (it then crosses the network readable).
    bool AllowHttpAuth = false;
    // Empty for the program's own agent.
    std::string UserAgent;
    // A Cookie header's value, sent as given; empty for none.
    std::string Cookie;
    TChannelProxy Proxy = TChannelProxy::Program;
    std::string ProxyAddress; // TChannelProxy::Own: "host:port" or "http://host:port"
    // Minutes between automatic updates; 0 for the program's interval.
    int Interval = 0;
    // Always download in full: no If-None-Match / If-Modified-Since.
    bool IgnoreCache = false;
    TChannelGone Gone = TChannelGone::No;

    bool operator==(const TChannelNet&) const = default;
    // Nothing of its own: no row is kept.
    bool IsDefault() const;
};

// The channel's settings; the defaults when it has none (or the store has no such table).
TChannelNet LoadChannelNet(TliteDB& db, std::int64_t channelId);
// The channels whose feed is gone.
std::unordered_set<std::int64_t> GoneChannels(TliteDB& db);
// The channels with a login (their password is in the secret store).
std::unordered_set<std::int64_t> ChannelsWithLogin(TliteDB& db);

struct TChannelNetStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
// Writes every value of `net` (or removes the row when it holds only defaults).
TChannelNetStatement ChannelNetStatement(const TChannelNet& net);
// Writes `net` to the store at once (the command-line tool; the window queues the statement).
void SaveChannelNet(TliteDB& db, const TChannelNet& net);
// Marks the channel gone (or resumes it with TChannelGone::No), keeping its other values.
TChannelNetStatement ChannelGoneStatement(std::int64_t channelId, TChannelGone gone);

// Why a text cannot be a channel setting, or empty when it can: line breaks and other
// control characters would end the header they go into. `what` names the box in the message.
std::string ChannelHeaderProblem(std::string_view value, std::string_view what);
// Why `address` cannot be a proxy (only http proxies, "host:port" or "http://host[:port]"),
// or empty when it can.
std::string ChannelProxyProblem(std::string_view address);

// The secret name of a channel's password, and the secret file of the data folder.
std::string ChannelSecretName(std::int64_t channelId);
std::string ChannelSecretFile(const std::string& homeFolder);
// The channel's password; std::nullopt when none is kept.
std::optional<std::string> ChannelPassword(const std::string& homeFolder, std::int64_t channelId);
// Keeps the password (keyring first, else the secret file). Returns the line to tell the user
// when it went to the file, else empty. Throws tw::Error when nothing takes it.
std::string KeepChannelPassword(const std::string& homeFolder, std::int64_t channelId,
                                std::string_view password);
void ForgetChannelPassword(const std::string& homeFolder, std::int64_t channelId);

} // namespace tw
