// Importing the channel list of a Bloglines account: logging in to the export page of the
// service and taking the outline document it answers with, and keeping the account for the
// next import.
//
// The service's host is a setting (key "Host" of section [Bloglines] in the settings file),
// so a replacement service that speaks the same export, or a local server in tests, can
// stand in. The account and its password are kept in the user's keyring (secret_store.h),
// never in a file of the program.
#pragma once

#include "platform/errors.h"
#include "platform/secret_store.h"

#include <functional>
#include <string>
#include <string_view>

namespace tw {

inline constexpr std::string_view kDefaultBloglinesHost = "https://www.bloglines.com";
// The text of the service's answer to a wrong account or password, and what the wizard says.
inline constexpr std::string_view kBloglinesRefusalText =
    "You have entered an incorrect email address or password";
inline constexpr std::string_view kBloglinesRefusalMessage =
    "You have entered an incorrect email address or password!";

// The service refused the account or password.
class BloglinesLoginRefused : public Error {
public:
    BloglinesLoginRefused() : Error(std::string(kBloglinesRefusalMessage)) {}
};

// The host setting of the home folder's settings file, without a trailing '/'; the default
// host when the setting is missing or blank.
std::string BloglinesHost(const std::string& homeFolder);
// True when the settings name a host of their own: the Bloglines service itself is gone, so
// only a replacement that speaks its export makes the import worth offering.
bool BloglinesHostChosen(const std::string& homeFolder);

// "email=…&password=…&r=%2Fexport", each value percent-encoded.
std::string BloglinesLoginForm(std::string_view account, std::string_view password);

// Posts the login form (account and password trimmed) to `host` + "/login" and returns the
// outline document of the answer in UTF-8 (an answer declaring GB2312 or GBK is converted).
// Throws THttpError when the request fails and BloglinesLoginRefused when the service
// refuses the login. `stopRequested` may abandon the request.
std::string FetchBloglinesExport(std::string_view host, std::string_view account,
                                 std::string_view password,
                                 std::function<bool()> stopRequested = {});

struct TBloglinesAccount {
    std::string Account;
    std::string Password;
};

// The stored account of the home folder (empty texts when none is kept).
TBloglinesAccount LoadBloglinesAccount(const std::string& homeFolder);
// Keeps the account when `save` is set, otherwise forgets any kept account. Returns where it
// went (SessionOnly: no keyring answered, the caller tells the user).
SecretStorage SaveBloglinesAccount(const std::string& homeFolder, const TBloglinesAccount& account,
                                   bool save);

} // namespace tw
