// The open language file is read once into a table keyed by lower-case section and key, so
// that lookups from worker threads only read shared data under a shared lock; opening or
// closing a file takes the lock exclusively.
#include "app/lang_text.h"

#include "app/text_helpers.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace tw {

namespace {

// Section and key joined by a character that neither can contain.
std::string TableKey(std::string_view section, std::string_view key) {
    std::string joined = LowerAscii(section);
    joined.push_back('\n');
    joined += LowerAscii(key);
    return joined;
}

struct LanguageState {
    std::shared_mutex lock;
    std::string path; // empty when no file is open
    std::unordered_map<std::string, std::string> texts;
};

// Never destroyed: the settings object, itself a static, closes the language file while the
// program's statics are being torn down, in an order the language code cannot choose.
LanguageState& State() {
    static LanguageState* const state = new LanguageState;
    return *state;
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    return (dot == std::string::npos || dot == 0) ? fileName : fileName.substr(0, dot);
}

} // namespace

void OpenLanguageFile(const std::string& path) {
    // Read outside the lock: lookups go on with the old texts until the new ones are ready.
    std::unordered_map<std::string, std::string> texts;
    const bool readable = !path.empty() && FileExists(path) && ReadWholeFile(path).has_value();
    if (readable) {
        const ProfileFile file(path);
        for (const std::string& section : file.ReadSections()) {
            for (const std::string& key : file.ReadSection(section)) {
                // The profile rules (first section and key of a name win, trimming, quotes,
                // length) are those of ProfileFile itself.
                if (auto value = file.Find(section, key)) {
                    texts.emplace(TableKey(section, key), std::move(*value));
                }
            }
        }
    }
    LanguageState& state = State();
    std::unique_lock guard(state.lock);
    state.texts = std::move(texts);
    state.path = readable ? path : std::string();
}

void CloseLanguageFile() {
    LanguageState& state = State();
    std::unique_lock guard(state.lock);
    state.texts.clear();
    state.path.clear();
}

std::string OpenLanguageFileName() {
    LanguageState& state = State();
    std::shared_lock guard(state.lock);
    return state.path;
}

std::string LangText(std::string_view section, std::string_view key, std::string_view builtIn) {
    LanguageState& state = State();
    std::shared_lock guard(state.lock);
    if (state.texts.empty()) {
        return std::string(builtIn);
    }
    const auto found = state.texts.find(TableKey(section, key));
    return found == state.texts.end() ? std::string(builtIn) : found->second;
}

std::string LanguageDisplayName(const std::string& path) {
    const std::string fallback = WithoutExtension(FileNameOf(path));
    const std::string name = ProfileFile(path).ReadString("Head", "Language", fallback);
    // An empty name would make an empty menu item.
    return name.empty() ? fallback : name;
}

std::vector<LanguageFileEntry> ListLanguageFiles(const std::vector<std::string>& folders) {
    std::vector<LanguageFileEntry> entries;
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        for (const std::string& fileName : ListFiles(folder, ".ini")) {
            const std::string lower = LowerAscii(fileName);
            bool listed = false;
            for (const LanguageFileEntry& entry : entries) {
                listed = listed || LowerAscii(entry.fileName) == lower;
            }
            if (listed) {
                continue;
            }
            std::string path = EnsureTrailingSlash(folder) + fileName;
            std::string displayName = LanguageDisplayName(path);
            entries.push_back({fileName, std::move(path), std::move(displayName)});
        }
    }
    return entries;
}

FontDescription ApplyFontStep(FontDescription font, int step) {
    if (step < kFontStepSmaller || step > kFontStepLarger) {
        step = kFontStepNormal;
    }
    const int index = step - 1;
    if (font.face == "Tahoma") {
        static constexpr int kTahomaHeights[] = {-10, -11, -13};
        font.height = kTahomaHeights[index];
        font.pointSize = 0;
    } else if (font.face == "宋体" || font.face == "MS Sans Serif" || font.face == "Default") {
        static constexpr int kPointSizes[] = {8, 9, 10};
        font.height = 0;
        font.pointSize = kPointSizes[index];
    } else {
        static constexpr int kHeights[] = {-10, -11, -12};
        font.height = kHeights[index];
        font.pointSize = 0;
    }
    return font;
}

FontDescription ApplyUIFont(FontDescription font, const UIFontSettings& settings,
                            std::string_view face, int height) {
    if (settings.simplifiedChinese) {
        font.charset = kGB2312Charset;
        font.face = settings.fontName;
        return ApplyFontStep(std::move(font), settings.fontStep);
    }
    font.charset = kAnsiCharset;
    font.face = face.empty() ? settings.fontName : std::string(face);
    if (height != kNoFontHeight) {
        font.height = height;
        font.pointSize = 0;
        return font;
    }
    return ApplyFontStep(std::move(font), settings.fontStep);
}

} // namespace tw
