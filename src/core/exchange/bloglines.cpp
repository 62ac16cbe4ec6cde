// The Bloglines export client and its kept account.
#include "exchange/bloglines.h"

#include "platform/debug_log.h"
#include "app/text_helpers.h"
#include "feeds/feed_encoding.h"
#include "feeds/http_client.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <algorithm>
#include <cctype>

namespace tw {

namespace {

constexpr std::string_view kAccountSecret = "Bloglines account";
constexpr std::string_view kPasswordSecret = "Bloglines password";

// Percent-encodes every byte except ASCII letters, digits and - _ . ~, with uppercase hex digits;
// a UTF-8 character is encoded byte by byte. For example "a b@c" becomes "a%20b%40c".
std::string FormEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        // The cast keeps bytes above 127 from reaching std::isalnum as negative values and gives
        // the shift and mask an unsigned value.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

} // namespace

// Compares the cleaned host, so a setting of the default host with a trailing '/' still counts as
// not chosen.
bool BloglinesHostChosen(const std::string& homeFolder) {
    return BloglinesHost(homeFolder) != kDefaultBloglinesHost;
}

std::string BloglinesHost(const std::string& homeFolder) {
    std::string host;
    try {
        // Without a settings file the default host is used and nothing is opened.
        if (FileExists(homeFolder + "Tidewire.ini")) {
            ProfileFile settings(homeFolder + "Tidewire.ini");
            host = std::string(TrimBlanks(settings.ReadString("Bloglines", "Host", "")));
        }
    } catch (const std::exception&) {
        LogDroppedError("bloglines", "host setting not read, the default host is used");
        host.clear();
    }
    if (host.empty())
        host = std::string(kDefaultBloglinesHost);
    // Dropping trailing slashes keeps host + "/login" from holding a double slash.
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

std::string BloglinesLoginForm(std::string_view account, std::string_view password) {
    return "email=" + FormEncode(account) + "&password=" + FormEncode(password) +
           "&r=" + FormEncode("/export");
}

std::string FetchBloglinesExport(std::string_view host, std::string_view account,
                                 std::string_view password, std::function<bool()> stopRequested) {
    std::unique_ptr<THttpClient> client = NewHttpClient("");
    // A client that can't be made is reported like a failed request, with status 0.
    if (!client)
        throw THttpError("Can't set up the connection to " + std::string(host), 0);
    if (stopRequested)
        client->SetStopCheck(std::move(stopRequested));
    const THttpResponse response = client->Post(
        std::string(host) + "/login", BloglinesLoginForm(TrimBlanks(account), TrimBlanks(password)),
        "application/x-www-form-urlencoded");
    std::string answer = response.body;
    // Only an answer that declares one of these labels literally, in double quotes, is converted;
    // the first match decides, and a failed conversion keeps the answer as it came.
    for (std::string_view label : {"gb2312", "GB2312", "GBK", "gbk"}) {
        if (answer.find("encoding=\"" + std::string(label) + "\"") != std::string::npos) {
            // GBK is a superset of GB2312, so one conversion serves all four labels.
            if (std::optional<std::string> converted = ConvertToUtf8(answer, "GBK"))
                answer = std::move(*converted);
            break;
        }
    }
    // The refusal is found by its text, without regard to case, after any conversion.
    if (FindNoCase(answer, kBloglinesRefusalText) != std::string_view::npos)
        throw BloglinesLoginRefused();
    return answer;
}

TBloglinesAccount LoadBloglinesAccount(const std::string& homeFolder) {
    TBloglinesAccount account;
    account.Account = LookupSecret(kAccountSecret, homeFolder).value_or("");
    // A password is looked up only for a kept account.
    if (!account.Account.empty())
        account.Password = LookupSecret(kPasswordSecret, homeFolder).value_or("");
    return account;
}

SecretStorage SaveBloglinesAccount(const std::string& homeFolder, const TBloglinesAccount& account,
                                   bool save) {
    // Not saving, or an empty account, forgets both secrets; the result then only tells whether a
    // keyring is in use.
    if (!save || account.Account.empty()) {
        ClearSecret(kAccountSecret, homeFolder);
        ClearSecret(kPasswordSecret, homeFolder);
        return SecretStoreUsesKeyring() ? SecretStorage::Keyring : SecretStorage::SessionOnly;
    }
    const SecretStorage first = StoreSecret(kAccountSecret, homeFolder, account.Account);
    const SecretStorage second = StoreSecret(kPasswordSecret, homeFolder, account.Password);
    // Keyring is reported only when both secrets went there; either one falling back makes the
    // whole account SessionOnly.
    return first == SecretStorage::Keyring && second == SecretStorage::Keyring
               ? SecretStorage::Keyring
               : SecretStorage::SessionOnly;
}

} // namespace tw
