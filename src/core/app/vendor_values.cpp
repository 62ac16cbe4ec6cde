/*
 * Stores values in the vendor key store and in the "System" section of the settings file in the
 * home folder. Key store values pass through `OpenVendorKey`, so a store that cannot be opened
 * ends any read or write with the fixed message and a silent abort. Integers travel as 32-bit
 * signed numbers in an unsigned DWORD, and texts end at their first zero byte. The argument-less
 * setting functions take their folder from `HomeOfSettings`.
 */
#include "app/vendor_values.h"

#include "app/global.h"
#include "app/message_box.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/registry_store.h"

#include <limits>

namespace tw {

namespace {

RegistryStore OpenVendorKey() {
    RegistryStore store;
    if (!store.Open())
        ShowInfoAndAbort(kRegistryCannotOpen);
    return store;
}

// The settings object's folder when it exists, otherwise the folder resolved without it.
std::string HomeOfSettings() {
    return GlobalExists() ? Global().HomeFolder : ResolveHomeFolder();
}

} // namespace

// The store is opened before the empty check, so an empty value still aborts when the store cannot
// be opened.
void WriteVendorValue(std::string_view subkey, std::string_view name, const TVendorValue& value) {
    RegistryStore store = OpenVendorKey();
    if (std::holds_alternative<std::monostate>(value))
        return;
    if (const auto* integer = std::get_if<int64_t>(&value)) {
        // A DWORD holds 32 bits; a wider number is not a value the store can keep.
        if (*integer < std::numeric_limits<int32_t>::min() ||
            *integer > std::numeric_limits<int32_t>::max())
            ShowInfoAndAbort(kRegistryOnlyIntegerOrText);
    }
    try {
        if (const auto* integer = std::get_if<int64_t>(&value))
            store.WriteInteger(subkey, name, static_cast<uint32_t>(static_cast<int32_t>(*integer)));
        else
            store.WriteText(subkey, name, std::get<std::string>(value));
    } catch (const SilentAbort&) {
        // A silent abort passes on as it is; only other store errors are turned into the open
        // failure message.
        throw;
    } catch (const Error&) {
        ShowInfoAndAbort(kRegistryCannotOpen);
    }
}

TVendorValue ReadVendorValue(std::string_view subkey, std::string_view name,
                             const TVendorValue& defaultValue) {
    const RegistryStore store = OpenVendorKey();
    const auto stored = store.Query(subkey, name);
    if (!stored)
        return defaultValue;
    switch (stored->type) {
    case RegistryValue::Text: {
        // The reader's buffer holds 255 bytes and the terminating zero; the text ends at
        // the first zero like any registry string.
        if (stored->text.size() > RegistryStore::kMaxTextBytes)
            ShowInfoAndAbort(kRegistryReadFailed);
        // The text is cut at its first zero byte: "a\0b" gives "a".
        const auto zero = stored->text.find('\0');
        return zero == std::string::npos ? stored->text : stored->text.substr(0, zero);
    }
    case RegistryValue::Integer:
        // The DWORD is read back as a signed number, so 0xFFFFFFFF gives -1, matching what
        // `WriteVendorValue` stored.
        return static_cast<int64_t>(static_cast<int32_t>(stored->integer));
    case RegistryValue::Other:
        break;
    }
    ShowInfoAndAbort(kRegistryReadWrongType);
}

bool PublishExchangeValues(const std::string& homeFolder) {
    const std::string path = EnsureTrailingSlash(homeFolder);
    try {
        WriteVendorValue("Exchange", "Path", path);
        // The same path without its trailing '/': "/home/u/tw/" gives "/home/u/tw".
        WriteVendorValue("Exchange", "PathforSetup", path.substr(0, path.size() - 1));
        WriteVendorValue("Exchange", "Version", std::string(TGlobal::kSettingsVersion));
    } catch (const SilentAbort&) {
        return false; // the message was shown; start-up goes on
    }
    return true;
}

std::string ReadSystemSetting(const std::string& homeFolder, std::string_view key,
                              std::string_view defaultValue) {
    const ProfileFile settings(EnsureTrailingSlash(homeFolder) + TGlobal::kSettingsFileName);
    // A missing file gives the default and is not created.
    if (!settings.Exists())
        return std::string(defaultValue);
    return settings.ReadString("System", key, defaultValue);
}

void WriteSystemSetting(const std::string& homeFolder, std::string_view key,
                        std::string_view text) {
    // The folder is created first, so the file can be written in a home folder that does not exist
    // yet.
    ForceDirectories(EnsureTrailingSlash(homeFolder));
    ProfileFile settings(EnsureTrailingSlash(homeFolder) + TGlobal::kSettingsFileName);
    settings.WriteString("System", key, text);
}

std::string ReadSystemSetting(std::string_view key, std::string_view defaultValue) {
    return ReadSystemSetting(HomeOfSettings(), key, defaultValue);
}

void WriteSystemSetting(std::string_view key, std::string_view text) {
    WriteSystemSetting(HomeOfSettings(), key, text);
}

} // namespace tw
