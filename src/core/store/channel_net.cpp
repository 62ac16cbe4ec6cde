// The channel_net table and the channels' passwords.
#include "store/channel_net.h"

#include "platform/paths.h"
#include "platform/secret_file.h"
#include "store/lite_db.h"

namespace tw {

namespace {

// LoadChannelNet reads these columns by index 0 to 8 and ChannelNetStatement binds its values in
// this order after Channel_id, so a column added or moved here must change both.
constexpr std::string_view kColumns =
    "user_name, allow_http_auth, user_agent, cookie, proxy_mode, proxy_address, interval, "
    "ignore_cache, gone";

// Any number other than 1 or 2, unknown ones included, reads as No, so the channel keeps being
// updated.
TChannelGone GoneOf(std::int64_t value) {
    return value == 1 ? TChannelGone::Gone410
           : value == 2 ? TChannelGone::NotFound404
                        : TChannelGone::No;
}

// Any number other than 1 or 2, 0 included, means the program's proxy.
TChannelProxy ProxyOf(std::int64_t value) {
    return value == 1 ? TChannelProxy::None : value == 2 ? TChannelProxy::Own : TChannelProxy::Program;
}

} // namespace

// Only ChannelID may differ from a default-built value; the defaulted operator== compares every
// member, so a new member counts here without a change.
bool TChannelNet::IsDefault() const {
    TChannelNet defaults;
    defaults.ChannelID = ChannelID;
    return *this == defaults;
}

TChannelNet LoadChannelNet(TliteDB& db, std::int64_t channelId) {
    TChannelNet net;
    net.ChannelID = channelId;
    db.SQLForEachRow("select " + std::string(kColumns) + " from channel_net where Channel_id=?",
                     {channelId}, [&net](const TRowView& row) {
                         net.UserName = std::string(row.Text(0));
                         net.AllowHttpAuth = row.AsInteger(1) != 0;
                         net.UserAgent = std::string(row.Text(2));
                         net.Cookie = std::string(row.Text(3));
                         net.Proxy = ProxyOf(row.AsInteger(4));
                         net.ProxyAddress = std::string(row.Text(5));
                         // A negative stored interval clamps to 0, the program's interval: -5
                         // loads as 0.
                         net.Interval = static_cast<int>(std::max<std::int64_t>(0, row.AsInteger(6)));
                         net.IgnoreCache = row.AsInteger(7) != 0;
                         net.Gone = GoneOf(row.AsInteger(8));
                     });
    return net;
}

std::unordered_set<std::int64_t> GoneChannels(TliteDB& db) {
    std::unordered_set<std::int64_t> gone;
    db.SQLForEachRow("select Channel_id from channel_net where gone<>0", {},
                     [&gone](const TRowView& row) { gone.insert(row.AsInteger(0)); });
    return gone;
}

std::unordered_set<std::int64_t> ChannelsWithLogin(TliteDB& db) {
    std::unordered_set<std::int64_t> withLogin;
    db.SQLForEachRow("select Channel_id from channel_net where user_name<>''", {},
                     [&withLogin](const TRowView& row) { withLogin.insert(row.AsInteger(0)); });
    return withLogin;
}

TChannelNetStatement ChannelNetStatement(const TChannelNet& net) {
    // A channel back at its defaults loses its row instead of keeping one; deleting an absent row
    // changes nothing.
    if (net.IsDefault())
        return {"delete from channel_net where Channel_id=?", {net.ChannelID}};
    // Channel_id comes first, then the nine columns; enums and bools bind as their stored numbers,
    // e.g. TChannelProxy::Own as 2.
    return {"insert or replace into channel_net (Channel_id, " + std::string(kColumns) +
                ") values (?,?,?,?,?,?,?,?,?,?)",
            {net.ChannelID, net.UserName, static_cast<std::int64_t>(net.AllowHttpAuth),
             net.UserAgent, net.Cookie, static_cast<std::int64_t>(net.Proxy), net.ProxyAddress,
             static_cast<std::int64_t>(net.Interval), static_cast<std::int64_t>(net.IgnoreCache),
             static_cast<std::int64_t>(net.Gone)}};
}

void SaveChannelNet(TliteDB& db, const TChannelNet& net) {
    const TChannelNetStatement statement = ChannelNetStatement(net);
    db.SQLExec(statement.sql, statement.values);
}

TChannelNetStatement ChannelGoneStatement(std::int64_t channelId, TChannelGone gone) {
    // Resuming only clears the flag; without a row nothing changes, and no row already means not
    // gone.
    if (gone == TChannelGone::No)
        return {"update channel_net set gone=0 where Channel_id=?", {channelId}};
    // A new row gets only Channel_id and gone, its other columns taking the table's defaults; an
    // existing row keeps its other settings.
    return {"insert into channel_net (Channel_id, gone) values (?,?) on conflict(Channel_id) do "
            "update set gone=excluded.gone",
            {channelId, static_cast<std::int64_t>(gone)}};
}

std::string ChannelHeaderProblem(std::string_view value, std::string_view what) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // CR, LF, tab and the other bytes below 0x20, and DEL, are refused; bytes from 0x80 up, as
        // in UTF-8 text, pass.
        if (byte < 0x20 || byte == 0x7f)
            return std::string(what) + " must be one line without control characters";
    }
    return {};
}

std::string ChannelProxyProblem(std::string_view address) {
    if (address.empty())
        return "the proxy address is empty";
    if (std::string problem = ChannelHeaderProblem(address, "the proxy address"); !problem.empty())
        return problem;
    const size_t scheme = address.find("://");
    if (scheme != std::string_view::npos) {
        const std::string_view name = address.substr(0, scheme);
        if (name != "http" && name != "HTTP")
            return "only http proxies are supported: " + std::string(address);
        if (address.size() == scheme + 3)
            return "the proxy address names no host";
    }
    if (address.find(' ') != std::string_view::npos)
        return "the proxy address must not contain spaces";
    return {};
}

std::string ChannelSecretName(std::int64_t channelId) {
    // Channel 42 gets "channel:42".
    return "channel:" + std::to_string(channelId);
}

std::string ChannelSecretFile(const std::string& homeFolder) {
    // The trailing slash is ensured, so "/home/u" and "/home/u/" give the same file.
    return EnsureTrailingSlash(homeFolder) + "Data/" + std::string(kSecretFileName);
}

std::optional<std::string> ChannelPassword(const std::string& homeFolder, std::int64_t channelId) {
    return FindSecret(ChannelSecretName(channelId), homeFolder, ChannelSecretFile(homeFolder));
}

std::string KeepChannelPassword(const std::string& homeFolder, std::int64_t channelId,
                                std::string_view password) {
    const std::string file = ChannelSecretFile(homeFolder);
    // Only a password that went to the file yields the warning line; the keyring gives an empty
    // answer.
    if (KeepSecret(ChannelSecretName(channelId), homeFolder, password, file) == TSecretPlace::File)
        return SecretFileWarning(file);
    return {};
}

void ForgetChannelPassword(const std::string& homeFolder, std::int64_t channelId) {
    ForgetSecret(ChannelSecretName(channelId), homeFolder, ChannelSecretFile(homeFolder));
}

} // namespace tw
