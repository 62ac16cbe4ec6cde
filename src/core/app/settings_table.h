// The user settings of TGlobal as one table: section, key, type, allowed range and the field
// that holds the value. The command line's `config get|set` reads and writes through it, and
// the options dialog checks what the user typed with the same rules, so a value refused in
// one place is refused in the other. TGlobal loads and saves the file row by row, in the
// table's order; a row also holds the value a setting takes when the file lacks it, so a new
// setting is one field of TGlobal and one row of settings_table.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class ProfileFile;
class TGlobal;

enum class TSettingType {
    Bool,     // "0" or "1"
    Integer,  // a whole number within [min, max]
    Text,     // any text on one line
    Port,     // empty, or a whole number 1..65535 (kept as text)
    FileName, // a file name without a folder (the language file)
    Secret,   // kept in the keyring, never in the settings file nor shown
    ReadOnly, // written by the program itself
};

struct TSettingInfo {
    std::string_view section;
    std::string_view key; // as the settings file spells it
    TSettingType type;
    long long min = 0;
    long long max = 0;
};

// Every setting of the table, in the order SaveSettings writes them.
const std::vector<TSettingInfo>& SettingsTable();
// The entry of (section, key), compared without regard to case; nullptr when there is none.
const TSettingInfo* FindSetting(std::string_view section, std::string_view key);

// The value as the settings file holds it; a secret reads "(set)" or "(not set)".
std::string SettingValueText(const TGlobal& global, const TSettingInfo& setting);

// Sets the field from the file, or to the table's default when the file lacks the key or
// holds no readable value there. A narrow field keeps the low bits of a larger number. The
// settings without a default in the table are left alone: LoadSettings reads them by hand
// (Homepage, EnterTime, MaxDownloadMB, ProxyPass).
void LoadSetting(const ProfileFile& file, TGlobal& global, const TSettingInfo& setting);
// Writes the field as the file keeps it (bools 1/0, numbers in decimal, EnterTime as a float).
// The secret is left alone: SaveSettings takes it to the keyring.
void SaveSetting(ProfileFile& file, const TGlobal& global, const TSettingInfo& setting);

// Checks `text` for the setting; std::nullopt when it is fine, else the message to show,
// naming the field by `fieldName`.
std::optional<std::string> CheckSettingValue(const TSettingInfo& setting, std::string_view text,
                                             std::string_view fieldName);
// Checks a whole number typed into a field: digits only, within [min, max].
std::optional<std::string> CheckNumberField(std::string_view text, long long min, long long max,
                                            std::string_view fieldName);
// The same for a proxy port: empty, or 1..65535.
std::optional<std::string> CheckPortField(std::string_view text, std::string_view fieldName);

// Stores a checked value in the field (a secret too: SaveSettings takes it to the keyring).
// Throws tw::Error with the message of CheckSettingValue when the value is refused.
void SetSettingValue(TGlobal& global, const TSettingInfo& setting, std::string_view text);

} // namespace tw
