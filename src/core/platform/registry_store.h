// The vendor key store: typed values that the reader, the updater and the link hook share.
// It is a profile file (by default $XDG_CONFIG_HOME/tidewire/registry.ini) with one section
// per subkey ("Exchange", "important"). A value line carries its type:
//   Path=sz:/home/me/.local/share/tidewire/
//   Contexts=dword:34
// A line without a type prefix is read as text; any other prefix ("binary:", "multi_sz:")
// is a value of another type. Texts longer than 255 characters do not fit the value buffer
// readers use and count as a read failure there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile_file.h"

namespace tw {

struct RegistryValue {
    enum Type { Text, Integer, Other } type = Text;
    std::string text;      // Text: the value; Other: the raw stored form
    uint32_t integer = 0;  // Integer
};

class RegistryStore {
public:
    static constexpr size_t kMaxTextBytes = 255;

    // The default store of this user.
    static std::string DefaultPath();

    explicit RegistryStore(std::string path = DefaultPath());

    const std::string& FileName() const { return file_.FileName(); }

    // Opens the store for reading and writing, creating its folder and file when needed.
    // False when that is not possible (the key "cannot be opened").
    bool Open();

    std::optional<RegistryValue> Query(std::string_view subkey, std::string_view name) const;

    // Writes throw tw::Error when the file cannot be written.
    void WriteText(std::string_view subkey, std::string_view name, std::string_view text);
    void WriteInteger(std::string_view subkey, std::string_view name, uint32_t value);
    void DeleteValue(std::string_view subkey, std::string_view name);

private:
    ProfileFile file_;
};

} // namespace tw
