/*
 * Maps typed store values onto a profile file: the writers put an "sz:" or "dword:" prefix before
 * the stored text, and Query strips that prefix back off into a RegistryValue. Open makes sure the
 * folder and file exist and can be read and written before the store is used.
 */
#include "platform/registry_store.h"
#include "platform/debug_log.h"

#include "platform/paths.h"

#include <fcntl.h>
#include <unistd.h>

namespace tw {

std::string RegistryStore::DefaultPath() { return ConfigFolder() + "registry.ini"; }

RegistryStore::RegistryStore(std::string path) : file_(std::move(path)) {}

bool RegistryStore::Open() {
    const std::string& path = file_.FileName();
    // Everything up to and including the last slash is the folder; a bare file name skips folder
    // creation.
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !ForceDirectories(path.substr(0, slash + 1)))
        return false;
    if (!FileExists(path)) {
        try {
            file_.CreateIfMissing();
        } catch (const std::exception&) {
            LogDroppedError("registry", "creating " + path);
            return false;
        }
    }
    // Success also needs read and write access, so an existing file the user cannot write still
    // fails to open.
    return ::access(path.c_str(), R_OK | W_OK) == 0;
}

std::optional<RegistryValue> RegistryStore::Query(std::string_view subkey, std::string_view name) const {
    const auto raw = file_.Find(subkey, name);
    if (!raw)
        return std::nullopt;
    RegistryValue value;
    const std::string& stored = *raw;
    // rfind at position 0 only tests whether the stored text starts with the prefix.
    if (stored.rfind("sz:", 0) == 0) {
        value.text = stored.substr(3);
    } else if (stored.rfind("dword:", 0) == 0) {
        // ParseInteger takes decimal or 0x hex, so "dword:0x22" and "dword:34" both give 34; a
        // negative or too large number, such as "dword:-1", keeps the raw line as Other.
        const auto number = ProfileFile::ParseInteger(stored.substr(6));
        if (number && *number >= 0 && *number <= 0xFFFFFFFFLL) {
            value.type = RegistryValue::Integer;
            value.integer = static_cast<uint32_t>(*number);
        } else {
            value.type = RegistryValue::Other;
            value.text = stored;
        }
    } else {
        // A prefix of lowercase letters, digits and underscores before the first colon marks
        // another type, as in "binary:00ff"; "http", "https" and "file" are excluded so URLs stay
        // text, and an empty or uppercase prefix stays text too.
        const auto colon = stored.find(':');
        const std::string prefix = colon == std::string::npos ? std::string() : stored.substr(0, colon);
        bool typed = !prefix.empty();
        for (char c : prefix)
            typed = typed && ((c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'));
        if (typed && prefix != "http" && prefix != "https" && prefix != "file") {
            value.type = RegistryValue::Other;
            value.text = stored;
        } else {
            value.text = stored;
        }
    }
    return value;
}

void RegistryStore::WriteText(std::string_view subkey, std::string_view name, std::string_view text) {
    file_.WriteString(subkey, name, "sz:" + std::string(text));
}

void RegistryStore::WriteInteger(std::string_view subkey, std::string_view name, uint32_t value) {
    file_.WriteString(subkey, name, "dword:" + std::to_string(value));
}

void RegistryStore::DeleteValue(std::string_view subkey, std::string_view name) {
    file_.DeleteKey(subkey, name);
}

} // namespace tw
