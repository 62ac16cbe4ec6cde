// The update server query, its answer and the version comparison (see version_check.h).
#include "feeds/version_check.h"

#include "app/text_helpers.h"
#include "app/vendor_values.h"
#include "feeds/http_client.h"
#include "platform/errors.h"
#include "platform/local_message.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <variant>

namespace tw {

namespace {

// Strips every byte at or below a space, control characters included, from both ends. This removes
// the answer's line break too. The result still points into the caller's text.
std::string_view TrimView(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// A digest counts only as exactly 64 hex digits of either case; any other value is treated as no
// digest.
bool IsHexDigest(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

TServerAnswer ParseServerAnswer(std::string_view text) {
    TServerAnswer answer;
    const size_t semicolon = text.find(';');
    // Without a ";", substr(0, npos) takes the whole text, so "1.63\r\n" gives version "1.63" and
    // no digest.
    answer.version = std::string(TrimView(text.substr(0, semicolon)));
    if (semicolon == std::string_view::npos)
        return answer;
    std::string_view fields = text.substr(semicolon + 1);
    while (!fields.empty()) {
        const size_t next = fields.find(';');
        const std::string_view field = TrimView(fields.substr(0, next));
        fields = next == std::string_view::npos ? std::string_view{} : fields.substr(next + 1);
        const size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Fields lacking "=" or carrying another key are skipped. The key is compared trimmed and
        // lower-cased, so " SHA256 =..." also matches.
        if (LowerAscii(TrimView(field.substr(0, equals))) != "sha256")
            continue;
        const std::string_view value = TrimView(field.substr(equals + 1));
        if (IsHexDigest(value))
            answer.sha256 = LowerAscii(value);
        // The first sha256 field ends the scan whether or not its value was valid. So
        // "1.63;sha256=xyz;sha256=<64 hex digits>" leaves sha256 empty.
        break;
    }
    return answer;
}

bool IsNewerVersion(std::string_view candidate, std::string_view current) {
    candidate = TrimView(candidate);
    // The leading-digit test keeps an error page or an empty body from ever being compared as a
    // version.
    if (candidate.empty() || !std::isdigit(static_cast<unsigned char>(candidate.front())))
        return false;
    return CompareVersions(candidate, current) > 0;
}

std::optional<std::string> UpgradeRefusal(std::string_view offered, std::string_view installed) {
    offered = TrimView(offered);
    // An offer that is empty after trimming means the server named no version; it is reported as
    // being up to date.
    if (offered.empty())
        return "You are using the latest version of Tidewire.";
    if (IsNewerVersion(offered, installed))
        return std::nullopt;
    // An older or equal installer would replace this version with itself or go back.
    return "The update server offers version " + std::string(offered) +
           ", which is not newer than the installed version " + std::string(installed) +
           ". Nothing was installed.";
}

std::string UpdateServerAddress() {
    std::string address(
        TrimView(ReadSystemSetting(kUpdateServerKey, std::string(kDefaultUpdateServer))));
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address.empty() ? std::string(kDefaultUpdateServer) : address;
}

std::string InstallerDownloadAddress() {
    const std::string address(
        TrimView(ReadSystemSetting(kDownloadAddressKey, std::string(kDefaultDownloadAddress))));
    // A blank setting falls back to the default; unlike the server address, trailing slashes are
    // kept.
    return address.empty() ? std::string(kDefaultDownloadAddress) : address;
}

unsigned SystemLanguageId() {
    std::string locale;
    // The first variable with a non-empty value wins, in the order LC_ALL, LC_MESSAGES, LANG. When
    // none is set, the locale stays empty, matches no prefix, and the default below is returned.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            locale = value;
            break;
        }
    }
    // The codeset and modifier are cut off and the rest is lower-cased, so "zh_TW.UTF-8" becomes
    // "zh_tw" and "de_DE@euro" becomes "de_de".
    locale = LowerAscii(locale.substr(0, locale.find_first_of(".@")));
    struct Entry {
        const char* prefix;
        unsigned id;
    };
    // Most specific first: a language with its region, then the language alone.
    static constexpr Entry kLanguageIds[] = {
        {"zh_tw", 1028}, {"zh_hk", 3076}, {"zh_mo", 5124}, {"zh_sg", 4100}, {"zh", 2052},
        {"en_gb", 2057}, {"en_au", 3081}, {"en_ca", 4105}, {"en", 1033},    {"de", 1031},
        {"fr", 1036},    {"es", 3082},    {"it", 1040},    {"ja", 1041},    {"ko", 1042},
        {"nl", 1043},    {"pt_br", 1046}, {"pt", 2070},    {"ru", 1049},    {"sv", 1053},
        {"pl", 1045},    {"cs", 1029},    {"da", 1030},    {"fi", 1035},    {"nb", 1044},
        {"tr", 1055},    {"el", 1032},    {"hu", 1038},    {"uk", 1058},    {"he", 1037},
        {"ar", 1025},    {"th", 1054},    {"vi", 1066},
    };
    // Matching is by prefix in table order, so each region entry must stay before its bare
    // language. "pt_br" stops at "pt_br", while "pt_pt" falls through to "pt".
    for (const Entry& entry : kLanguageIds)
        if (locale.rfind(entry.prefix, 0) == 0)
            return entry.id;
    return 1033;
}

std::string NewVersionQueryAddress(bool updaterForm) {
    // With updaterForm the query reads "NewVersion?&OS=...", with an empty first parameter;
    // without it, it reads "NewVersion?OS=...".
    return UpdateServerAddress() + "/scripts/updserver.dll/NewVersion?" + (updaterForm ? "&" : "") +
           "OS=" + WindowsVersionName() + // a word of letters only
           "&LangID=" + std::to_string(SystemLanguageId());
}

TServerAnswer QueryUpdateServer(THttpClient& client, bool updaterForm) {
    const THttpResponse response =
        client.Post(NewVersionQueryAddress(updaterForm), "", "application/x-www-form-urlencoded");
    return ParseServerAnswer(response.body);
}

std::string ReadUpgradeHandle() {
    try {
        // A stored value that is not text falls through to "0", as when no updater runs.
        const TVendorValue value = ReadVendorValue("Exchange", "UpgradeHandle", std::string("0"));
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
    } catch (const SilentAbort&) {
        // The key store's own message was shown; no updater can be found then.
    }
    return "0";
}

bool BringUpdaterForward() {
    const std::string handle = ReadUpgradeHandle();
    // An empty handle or "0" means no updater published itself. Otherwise the handle is a socket
    // path, and it counts only if a receiver accepts a connection there. The message's reply is
    // ignored; the send waits at most 5 seconds.
    if (handle.empty() || handle == "0" || !IsWindow(handle))
        return false;
    // Any message asks the updater to come to the front; it answers at once.
    SendCopyData(handle, 0, "", std::chrono::seconds(5));
    return true;
}

} // namespace tw
