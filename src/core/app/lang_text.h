// Localisation: the open language file and the text lookup every window uses, the list of
// language files offered in the View > Language menu, and the interface font rules (face,
// character set, size step) as pure decisions that the widget side applies.
//
// A language file is a profile (INI) file in UTF-8: section "Head" key "Language" names the
// language; every other section holds the texts of one window or area. Sections and keys
// compare without regard to case. Lookups are safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

// Opens `path` as the language file, replacing the one that is open. A file that cannot be
// read leaves no file open, so every lookup gives its built-in text.
void OpenLanguageFile(const std::string& path);
void CloseLanguageFile();
// The path of the open language file; empty when none is open.
std::string OpenLanguageFileName();

// The text of `key` in `section` of the open language file, or `builtIn` when no file is
// open or the section or key is missing. A key present with an empty value gives an empty
// text. Values are trimmed, enclosing quotes removed, and at most 2047 characters long.
std::string LangText(std::string_view section, std::string_view key, std::string_view builtIn);

// The name a language file is listed under: key "Language" of section "Head", else the file
// name without its extension.
std::string LanguageDisplayName(const std::string& path);

struct LanguageFileEntry {
    std::string fileName;    // "chs.ini": what the Language setting stores
    std::string path;        // full path of the file
    std::string displayName; // the menu caption
};

// The "*.ini" files of the given folders, in the order each folder lists them; a file whose
// name (without regard to case) appeared in an earlier folder is not listed again, so the
// user's own folder can override a shipped language.
std::vector<LanguageFileEntry> ListLanguageFiles(const std::vector<std::string>& folders);

// Interface fonts. Character sets as Windows numbers them.
inline constexpr int kAnsiCharset = 0;
inline constexpr int kGB2312Charset = 134;

// Font size steps: View > Font Size > Smaller, Normal, Larger. Normal at every start.
inline constexpr int kFontStepSmaller = 1;
inline constexpr int kFontStepNormal = 2;
inline constexpr int kFontStepLarger = 3;

struct FontDescription {
    std::string face;
    int charset = kAnsiCharset;
    // Exactly one size is set: a negative pixel height (Windows font height: the character
    // height in pixels) or, when `height` is 0, a size in points.
    int height = 0;
    int pointSize = 0;

    bool operator==(const FontDescription&) const = default;
};

// Sets the font's size for its face and the step (1 smaller, 2 normal, 3 larger; any other
// value counts as normal): "Tahoma" -10/-11/-13 pixels; "宋体", "MS Sans Serif" and
// "Default" 8/9/10 points; any other face -10/-11/-12 pixels.
FontDescription ApplyFontStep(FontDescription font, int step);

// What the interface font must be for the chosen language.
struct UIFontSettings {
    bool simplifiedChinese = false; // the Language setting is "chs.ini"
    std::string fontName;           // the FontName setting
    int fontStep = kFontStepNormal;
};

inline constexpr int kNoFontHeight = -1;

// The interface font rule. With the Simplified Chinese interface: GB2312 character set, the
// FontName face at the step size (`face` and `height` are not used). Otherwise: ANSI
// character set, `face` or FontName when `face` is empty, and `height` when given, else the
// step size. The address box asks for face "Tahoma" and height -11.
FontDescription ApplyUIFont(FontDescription font, const UIFontSettings& settings,
                            std::string_view face = {}, int height = kNoFontHeight);

} // namespace tw
