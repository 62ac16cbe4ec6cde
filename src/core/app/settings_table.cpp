// The settings table and the checks of typed values.
#include "app/settings_table.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "platform/errors.h"
#include "platform/profile_file.h"

#include <charconv>
#include <cstdint>
#include <variant>

namespace tw {

namespace {

// Where a setting lives in TGlobal.
using TField = std::variant<bool TGlobal::*, uint8_t TGlobal::*, int16_t TGlobal::*,
                            int32_t TGlobal::*, std::string TGlobal::*, TDateTime TGlobal::*>;

// The value a setting takes when the file lacks it or holds no readable value: a bool, a whole
// number or a text as the field's type asks. kByHand: TGlobal::LoadSettings reads it itself
// (the start page, the time of the last save, the clamped download limit, the password in
// the keyring).
using TDefault = std::variant<std::monostate, bool, long long, std::string_view>;
// The monostate alternative of TDefault: LoadSetting returns without touching the field when a
// row's fallback holds it.
constexpr std::monostate kByHand;

// One setting: its public description, where TGlobal keeps it, and its fallback. The fallback's
// alternative must suit the field: bool for a bool field, std::string_view for a string field, and
// a whole number for the rest. Otherwise the std::get in LoadSetting throws
// std::bad_variant_access.
struct TRow {
    TSettingInfo info;
    TField field;
    TDefault fallback;
};

// The largest int16_t value; rows that use it as their max keep typed values within the range of
// int16_t.
constexpr long long kInt16Max = 32767;

// Built once, on first call, and never changed, so the pointers that FindRow and FindSetting hand
// out stay valid for the program's life.
const std::vector<TRow>& Rows() {
    using T = TSettingType;
    // In the order SaveSettings writes them. Keys keep the settings file's spellings
    // (MintoTray, OnlyChannleBold, MaximumItmes, …).
    static const std::vector<TRow> rows = {
        {{"System", "Version", T::ReadOnly}, &TGlobal::Version, "1.0"},
        {{"System", "Language", T::FileName}, &TGlobal::Language, "eng.ini"},
        {{"System", "Homepage", T::Text}, &TGlobal::Homepage, kByHand},
        {{"System", "EnterTime", T::ReadOnly}, &TGlobal::EnterTime, kByHand},
        {{"System", "ShowTraytooltip", T::Bool}, &TGlobal::ShowTrayTooltip, false},
        {{"System", "StartCheckVerison", T::Bool}, &TGlobal::StartCheckVersion, true},
        {{"System", "StartRunUpdate", T::Bool}, &TGlobal::StartRunUpdate, true},
        {{"System", "AutoUpdate", T::Bool}, &TGlobal::AutoUpdate, true},
        {{"System", "AutoRun", T::Bool}, &TGlobal::AutoRun, false},
        {{"System", "SaveDesktop", T::Bool}, &TGlobal::SaveDesktop, true},
        {{"System", "MintoTray", T::Bool}, &TGlobal::MinToTray, false},
        {{"System", "ClosetoTray", T::Bool}, &TGlobal::CloseToTray, false},
        {{"System", "UseFavicons", T::Bool}, &TGlobal::UseFavicons, false},
        {{"System", "Favorites", T::Integer, 0, 2}, &TGlobal::Favorites, 0},
        {{"System", "ChannelfsBold", T::Bool}, &TGlobal::ChannelsBold, true},
        {{"System", "OnlyChannleBold", T::Bool}, &TGlobal::OnlyChannelsBold, false},
        {{"System", "Blogger", T::Bool}, &TGlobal::Blogger, true},
        {{"System", "furlsite", T::Bool}, &TGlobal::FurlSite, false},
        {{"System", "del.icio", T::Bool}, &TGlobal::DelIcio, true},
        {{"System", "FontName", T::Text}, &TGlobal::FontName, kDesktopFontName},
        {{"System", "ColorScheme", T::Integer, 0, 2}, &TGlobal::ColorScheme, 0},
        {{"System", "NewfsBold", T::Bool}, &TGlobal::NewsBold, true},
        {{"System", "NewsUseColor", T::Bool}, &TGlobal::NewsUseColor, false},
        // Red 238, green 236, blue 234 (blue in the third byte).
        {{"System", "NewsColor", T::Integer, 0, 0xFFFFFF}, &TGlobal::NewsColor, 15396078},
        {{"System", "Fullscreen", T::Bool}, &TGlobal::FullScreen, false},
        {{"System", "AsIE", T::Bool}, &TGlobal::AsIE, false},
        {{"System", "ChannelAutoClose", T::Bool}, &TGlobal::ChannelAutoClose, false},
        {{"System", "autoCleanup", T::Bool}, &TGlobal::AutoCleanup, true},
        {{"System", "ShowRssConfirm", T::Bool}, &TGlobal::ShowRssConfirm, true},
        {{"System", "BrowserState", T::Integer, 0, 2}, &TGlobal::BrowserState, 2},
        {{"System", "UseDownLoad", T::Bool}, &TGlobal::UseDownLoad, false},
        {{"System", "ActiveNewPage", T::Bool}, &TGlobal::ActiveNewPage, false},
        {{"System", "MaxDownloadMB", T::Integer, 1, 4096}, &TGlobal::MaxDownloadMB, kByHand},
        {{"System", "DownloadTimeLimit", T::Integer, 1, 86400}, &TGlobal::DownloadTimeLimit,
         kByHand},
        {{"System", "MaxPerHost", T::Integer, 0, 64}, &TGlobal::MaxPerHost, 2},
        {{"ReadFormat", "ClickOpenURL", T::Bool}, &TGlobal::ClickOpenURL, false},
        {{"ReadFormat", "CssNextChannel", T::Bool}, &TGlobal::CssNextChannel, true},
        {{"ReadFormat", "HasContent", T::Bool}, &TGlobal::HasContent, true},
        {{"ReadFormat", "PageCount", T::Integer, 1, 999}, &TGlobal::PageCount, 8},
        {{"Channel", "ApplyAllChannel", T::Bool}, &TGlobal::ApplyAllChannel, true},
        {{"Channel", "MaximumItmes", T::Integer, 1, kInt16Max}, &TGlobal::MaximumItems, 500},
        {{"Channel", "TTL", T::Integer, 1, kInt16Max}, &TGlobal::TTL, 120},
        {{"Channel", "MergeStories", T::Bool}, &TGlobal::MergeStories, true},
        {{"Internet Explorer", "UseProxy", T::Integer, 0, 2}, &TGlobal::UseProxy, 0},
        {{"Internet Explorer", "ProxyServer", T::Text}, &TGlobal::ProxyServer, ""},
        {{"Internet Explorer", "ProxyPort", T::Port}, &TGlobal::ProxyPort, ""},
        {{"Internet Explorer", "ProxyUserName", T::Text}, &TGlobal::ProxyUserName, ""},
        {{"Internet Explorer", "ProxyPass", T::Secret}, &TGlobal::ProxyPass, kByHand},
        {{"Local Search", "SearchScope", T::Integer, 0, 255}, &TGlobal::SearchScope, 0},
        {{"Local Search", "SearchOptions", T::Integer, 0, 255}, &TGlobal::SearchOptions, 0},
        {{"Local Search", "selectTitle", T::Bool}, &TGlobal::SelectTitle, true},
        {{"Local Search", "selectDescr", T::Bool}, &TGlobal::SelectDescription, true},
        {{"Local Search", "selectAuthor", T::Bool}, &TGlobal::SelectAuthor, true},
        {{"Local Search", "CreateWatch", T::Bool}, &TGlobal::CreateWatch, false},
        {{"Local Search", "TextIndex", T::Bool}, &TGlobal::TextIndex, false},
        // The defaults are those of app/reading_keys.cpp's table.
        {{"Keyboard", "PageDown", T::Text}, &TGlobal::KeyPageDown, "Space"},
        {{"Keyboard", "NextItem", T::Text}, &TGlobal::KeyNextItem, "J"},
        {{"Keyboard", "PriorItem", T::Text}, &TGlobal::KeyPriorItem, "K"},
        {{"Keyboard", "NextUnread", T::Text}, &TGlobal::KeyNextUnread, "N"},
        {{"Keyboard", "PriorUnread", T::Text}, &TGlobal::KeyPriorUnread, "P"},
        {{"Keyboard", "ToggleRead", T::Text}, &TGlobal::KeyToggleRead, "M"},
        {{"Keyboard", "Star", T::Text}, &TGlobal::KeyStar, "S"},
        {{"Keyboard", "OpenInBrowser", T::Text}, &TGlobal::KeyOpenInBrowser, "O"},
        {{"Keyboard", "ReaderView", T::Text}, &TGlobal::KeyReaderView, "R"},
        // Empty: the desktop's Music, Videos or Downloads folder by the kind of file.
        {{"Enclosures", "DownloadFolder", T::Text}, &TGlobal::EnclosureDownloadFolder, ""},
        {{"Enclosures", "ExternalPlayer", T::Bool}, &TGlobal::ExternalPlayer, false},
    };
    return rows;
}

// Matches section and key exactly, case included. Its argument comes from SettingsTable, which
// copies these rows' spellings, while typed names go through FindSetting first. This is a linear
// scan.
const TRow* FindRow(const TSettingInfo& setting) {
    for (const TRow& row : Rows()) {
        if (row.info.section == setting.section && row.info.key == setting.key)
            return &row;
    }
    return nullptr;
}

// The whole text must be a base-10 number in the long long range. "12" gives 12. "12a" gives
// nullopt because of the leftover byte. "99999999999999999999" gives nullopt because of
// std::errc::result_out_of_range. from_chars accepts a leading '-', so callers that want no sign
// filter it out first.
std::optional<long long> WholeNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Fills a message pattern: each %s takes the field name, the first %d the minimum and any later %d
// the maximum. Other % pairs are copied as they are. Example: "%s takes %d to %d" with "TTL", 1
// and 32767 gives "TTL takes 1 to 32767". Whatever a translated pattern does, its first %d is
// always min.
std::string Format(std::string_view pattern, std::string_view field, long long min, long long max) {
    std::string text;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char code = pattern[i + 1];
            if (code == 's') {
                text += field;
                ++i;
                continue;
            }
            if (code == 'd') {
                text += std::to_string(min);
                min = max; // the second %d takes the upper bound
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

} // namespace

// Only the descriptions of Rows(), in the same order. The vector is static, so FindSetting can
// return pointers into it.
const std::vector<TSettingInfo>& SettingsTable() {
    static const std::vector<TSettingInfo> table = [] {
        std::vector<TSettingInfo> infos;
        for (const TRow& row : Rows())
            infos.push_back(row.info);
        return infos;
    }();
    return table;
}

const TSettingInfo* FindSetting(std::string_view section, std::string_view key) {
    for (const TSettingInfo& info : SettingsTable()) {
        // ASCII case is ignored, so section "system" and key "mintotray" find System/MintoTray.
        if (EqualsNoCase(info.section, section) && EqualsNoCase(info.key, key))
            return &info;
    }
    return nullptr;
}

std::string SettingValueText(const TGlobal& global, const TSettingInfo& setting) {
    const TRow* row = FindRow(setting);
    if (!row)
        return {};
    // Only whether the secret is empty is reported; its text is not returned.
    if (setting.type == TSettingType::Secret)
        return (global.*std::get<std::string TGlobal::*>(row->field)).empty() ? "(not set)"
                                                                              : "(set)";
    // Renders by the field's C++ type. Bools become 1 or 0, as in the file, and strings are
    // returned as kept. The rest is written in decimal through long long, so a uint8_t of 200
    // prints "200" and not a character.
    return std::visit(
        [&global](auto member) -> std::string {
            using Value = std::remove_cvref_t<decltype(global.*member)>;
            const Value& value = global.*member;
            if constexpr (std::is_same_v<Value, bool>)
                return value ? "1" : "0";
            else if constexpr (std::is_same_v<Value, std::string>)
                return value;
            else if constexpr (std::is_same_v<Value, double>)
                return std::to_string(value);
            else
                return std::to_string(static_cast<long long>(value));
        },
        row->field);
}

void LoadSetting(const ProfileFile& file, TGlobal& global, const TSettingInfo& setting) {
    const TRow* row = FindRow(setting);
    // Unknown settings and kByHand rows are left alone, so whatever LoadSettings sets for them by
    // hand stays.
    if (!row || std::holds_alternative<std::monostate>(row->fallback))
        return;
    // Picks the reader by the field's type and passes the row's fallback as the file's default;
    // for example, TTL missing from [Channel] becomes 120. For a narrow integer field, a stored
    // 300 read into a uint8_t becomes 44 (300 minus 256).
    std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(global.*member)>;
            if constexpr (std::is_same_v<Value, bool>)
                global.*member = file.ReadBool(setting.section, setting.key,
                                               std::get<bool>(row->fallback));
            else if constexpr (std::is_same_v<Value, std::string>)
                global.*member = file.ReadString(setting.section, setting.key,
                                                 std::get<std::string_view>(row->fallback));
            else if constexpr (std::is_same_v<Value, double>)
                global.*member = file.ReadFloat(
                    setting.section, setting.key,
                    static_cast<double>(std::get<long long>(row->fallback)));
            else // narrow fields keep the low bits of a larger number, as their widths dictate
                global.*member = static_cast<Value>(file.ReadInteger(
                    setting.section, setting.key, std::get<long long>(row->fallback)));
        },
        row->field);
}

void SaveSetting(ProfileFile& file, const TGlobal& global, const TSettingInfo& setting) {
    const TRow* row = FindRow(setting);
    // Secret rows are never written here. ReadOnly rows such as Version are written, since they
    // hold the program's own values.
    if (!row || setting.type == TSettingType::Secret)
        return;
    std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(global.*member)>;
            const Value& value = global.*member;
            if constexpr (std::is_same_v<Value, bool>)
                file.WriteBool(setting.section, setting.key, value);
            else if constexpr (std::is_same_v<Value, std::string>)
                file.WriteString(setting.section, setting.key, value);
            else if constexpr (std::is_same_v<Value, double>)
                file.WriteFloat(setting.section, setting.key, value);
            else
                file.WriteInteger(setting.section, setting.key, value);
        },
        row->field);
}

std::optional<std::string> CheckNumberField(std::string_view text, long long min, long long max,
                                            std::string_view fieldName) {
    const std::string_view trimmed = TrimBlanks(text);
    // Only digits may remain after trimming, so signs, inner spaces, decimals and an empty field
    // are refused before parsing, and a value too large for long long fails in WholeNumber.
    // Example with 1..999: " 08 " passes as 8, while "-1", "1.5" and "1000" give the message.
    const bool digitsOnly =
        !trimmed.empty() && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
    const auto value = digitsOnly ? WholeNumber(trimmed) : std::nullopt;
    if (value && *value >= min && *value <= max)
        return std::nullopt;
    return Format(LangText("fOptions", "9001", "\"%s\" takes a whole number from %d to %d."),
                  fieldName, min, max);
}

std::optional<std::string> CheckPortField(std::string_view text, std::string_view fieldName) {
    // An empty or blank port means no port and is accepted; anything else must be from 1 to 65535.
    if (TrimBlanks(text).empty())
        return std::nullopt;
    return CheckNumberField(text, 1, 65535, fieldName);
}

std::optional<std::string> CheckSettingValue(const TSettingInfo& setting, std::string_view text,
                                             std::string_view fieldName) {
    // Checked before the type, so no type, Text and Secret included, accepts a carriage return or
    // a line feed. The 0, 0 bounds passed with these patterns are unused, since the patterns have
    // no %d.
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return Format(LangText("fOptions", "9002", "\"%s\" takes one line of text."), fieldName, 0,
                      0);
    switch (setting.type) {
    case TSettingType::Bool:
        // Exactly "0" or "1": blanks around them, "true" and "2" are all refused.
        if (text == "0" || text == "1")
            return std::nullopt;
        return Format(LangText("fOptions", "9003", "\"%s\" takes 1 (on) or 0 (off)."), fieldName, 0,
                      0);
    case TSettingType::Integer:
        return CheckNumberField(text, setting.min, setting.max, fieldName);
    case TSettingType::Port:
        return CheckPortField(text, fieldName);
    case TSettingType::FileName:
        // Refuses empty text, any '/', and the names "." and "..". For example, "eng.ini" passes
        // and "lang/eng.ini" does not. A backslash is not refused.
        if (!text.empty() && text.find('/') == std::string_view::npos && text != "." &&
            text != "..")
            return std::nullopt;
        return Format(LangText("fOptions", "9004", "\"%s\" takes a file name without a folder."),
                      fieldName, 0, 0);
    case TSettingType::ReadOnly:
        // Refused whatever the text, so SetSettingValue never changes Version or EnterTime.
        return Format(LangText("fOptions", "9005", "\"%s\" is kept by the program."), fieldName, 0,
                      0);
    case TSettingType::Text:
    case TSettingType::Secret:
        // No further rule: any single line is accepted, and SetSettingValue stores it with its
        // blanks.
        return std::nullopt;
    }
    // Reached only by a TSettingType value that the switch does not list.
    return std::nullopt;
}

void SetSettingValue(TGlobal& global, const TSettingInfo& setting, std::string_view text) {
    // Names the setting by section then key, such as "Channel TTL", in messages and errors.
    const std::string name = std::string(setting.section) + " " + std::string(setting.key);
    // Checking before the row lookup means a refused value throws the message meant for the user.
    // The later throw needs a TSettingInfo not taken from this table.
    if (auto problem = CheckSettingValue(setting, text, name))
        throw Error(*problem);
    const TRow* row = FindRow(setting);
    if (!row)
        throw Error("unknown setting " + name);
    // Stores by field type. Bools become true only for "1". Text and Secret strings are stored as
    // typed, and other strings (Port, FileName) are trimmed. Numbers are trimmed and parsed.
    // Dereferencing WholeNumber's result relies on CheckNumberField having accepted the same
    // trimmed digits.
    std::visit(
        [&global, &setting, text](auto member) {
            using Value = std::remove_cvref_t<decltype(global.*member)>;
            if constexpr (std::is_same_v<Value, bool>)
                global.*member = text == "1";
            else if constexpr (std::is_same_v<Value, std::string>)
                global.*member = std::string(setting.type == TSettingType::Text ||
                                                     setting.type == TSettingType::Secret
                                                 ? text
                                                 : TrimBlanks(text));
            else if constexpr (std::is_same_v<Value, double>)
                (void)text; // read-only, refused above
            else
                global.*member = static_cast<Value>(*WholeNumber(TrimBlanks(text)));
        },
        row->field);
}

} // namespace tw
