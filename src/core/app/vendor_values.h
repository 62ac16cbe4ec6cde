// Values under the vendor key (the key store shared by the reader, the updater and the link
// hook) and single values of the "System" section of the settings file. Failures of the key
// store are reported with the program's fixed messages and end the operation with a silent
// abort; callers that must go on catch tw::SilentAbort.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tw {

// Nothing, an integer (stored as a 32-bit DWORD) or a text.
using TVendorValue = std::variant<std::monostate, int64_t, std::string>;

// The messages of the key store, shown exactly as they stand.
inline constexpr std::string_view kRegistryCannotOpen = "系统注册表不能打开！";
inline constexpr std::string_view kRegistryOnlyIntegerOrText = "只能注册整数和字串！";
inline constexpr std::string_view kRegistryReadWrongType = "只能注册整数和字串";
inline constexpr std::string_view kRegistryReadFailed = "系统注册表不能打开";

// Writes `value` as `name` under `subkey`, creating the subkey. Nothing is written for an
// empty value. An integer outside the 32-bit range cannot be stored: "只能注册整数和字串！".
// A store that cannot be opened or written: "系统注册表不能打开！". Both end in a silent abort.
void WriteVendorValue(std::string_view subkey, std::string_view name, const TVendorValue& value);

// Reads `name` under `subkey`; `defaultValue` when the value does not exist. A text of more
// than 255 bytes: "系统注册表不能打开"; a value of another type: "只能注册整数和字串"; a store
// that cannot be opened: "系统注册表不能打开！". Each ends in a silent abort.
TVendorValue ReadVendorValue(std::string_view subkey, std::string_view name,
                             const TVendorValue& defaultValue);

// The values the installer and the link hook read in subkey "Exchange": Path (the home
// folder with '/'), PathforSetup (without it) and Version "1.62". Best effort: after a
// failure message the remaining writes are skipped. True when all three were written.
bool PublishExchangeValues(const std::string& homeFolder);

// A key of section "System" of the settings file "Tidewire.ini" in the home folder.
// Reading gives `defaultValue` when the file or the key does not exist; writing creates the
// file when it is missing (and throws tw::Error when it cannot be written).
std::string ReadSystemSetting(const std::string& homeFolder, std::string_view key,
                              std::string_view defaultValue);
void WriteSystemSetting(const std::string& homeFolder, std::string_view key, std::string_view text);
// The same for the home folder of the settings object (or the resolved home folder when no
// settings object exists, as in the command-line tool).
std::string ReadSystemSetting(std::string_view key, std::string_view defaultValue);
void WriteSystemSetting(std::string_view key, std::string_view text);

} // namespace tw
