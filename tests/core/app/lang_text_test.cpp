// Localisation: lookups with their fall-backs, the language list, the font rules, and the
// consistency of the shipped language files.
#include "app/lang_text.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Each test gets its own temporary folder, named by process id and test name, so tests never share
// language files. The open language file is global state, so it is closed both before and after
// every test.
class LangTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-lang-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        // Clears any language file a previous test left open, so each test starts with only the
        // built-in texts in force.
        CloseLanguageFile();
    }
    void TearDown() override {
        // Resets the global language state before the folder and its files are removed.
        CloseLanguageFile();
        std::filesystem::remove_all(dir_);
    }
    // Returns the full path so the test can pass it straight to OpenLanguageFile or compare it
    // with OpenLanguageFileName.
    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = (dir_ / name).string();
        WriteFileAtomically(path, content);
        return path;
    }
    std::filesystem::path dir_;
};

// The expected behaviour: section and key names match without regard to case, a key that is
// present with an empty value beats the default, and surrounding double quotes are stripped while
// the blanks inside them stay. A missing key or section gives the default.
TEST_F(LangTextTest, LookupsAndTheirFallbacks) {
    // With no file open, the default passed in comes back unchanged.
    EXPECT_EQ(LangText("System", "2000", "&OK"), "&OK"); // nothing open
    const std::string path = Write("test.ini", "[Head]\nLanguage=Test\n"
                                               "[System]\n2000=Ja\n2001=\n"
                                               "2002=\"  quoted  \"\n"
                                               "[fIBlogLines]\n1101=Account:\n"
                                               "[Message]\nT2036=\"%d exported \"\n");
    OpenLanguageFile(path);
    EXPECT_EQ(OpenLanguageFileName(), path);
    EXPECT_EQ(LangText("System", "2000", "&OK"), "Ja");
    EXPECT_EQ(LangText("SYSTEM", "2000", "&OK"), "Ja");
    // The empty value is returned, not "&Cancel", so the test can tell an empty translation from a
    // missing one.
    EXPECT_EQ(LangText("System", "2001", "&Cancel"), "");     // present but empty
    EXPECT_EQ(LangText("System", "2002", "x"), "  quoted  "); // quotes removed, blanks kept
    EXPECT_EQ(LangText("System", "2005", "&Finish"), "&Finish");
    EXPECT_EQ(LangText("Missing", "2000", "&OK"), "&OK");
    // The section is written fIBlogLines in the file and fIBloglines here, so this lookup only
    // passes if sections match regardless of case.
    EXPECT_EQ(LangText("fIBloglines", "1101", "x"), "Account:");
    EXPECT_EQ(LangText("fIBlogLines", "1101", "x"), "Account:");
    // Both the section and the key are lower case here. The quoted value keeps its trailing blank
    // after the quotes are removed.
    EXPECT_EQ(LangText("message", "t2036", "x"), "%d exported ");

    // A missing file replaces the open one: built-in texts are back in force.
    OpenLanguageFile((dir_ / "absent.ini").string());
    // Opening a file that does not exist leaves no file open, so the name is empty rather than the
    // old path.
    EXPECT_EQ(OpenLanguageFileName(), "");
    EXPECT_EQ(LangText("System", "2000", "&OK"), "&OK");

    OpenLanguageFile(path);
    // Closing after a successful open also brings the built-in default back.
    CloseLanguageFile();
    EXPECT_EQ(LangText("System", "2000", "&OK"), "&OK");
}

TEST_F(LangTextTest, LongValuesAreCut) {
    const std::string path = Write("long.ini", "[S]\nK=" + std::string(3000, 'x') + "\n");
    OpenLanguageFile(path);
    // The 3000-character value has to come back cut to exactly kMaxValueChars. Only the length is
    // checked, not the content.
    EXPECT_EQ(LangText("S", "K", "").size(), ProfileFile::kMaxValueChars);
}

// Three workers each run up to 20000 lookups while the main thread switches between the two files
// 50 times and closes the file on every tenth pass. Every result must be one of the two file
// values or the default; any other string, such as a torn or half-built text, is counted in odd.
TEST_F(LangTextTest, LookupsFromWorkersWhileTheLanguageChanges) {
    const std::string first = Write("a.ini", "[S]\nK=first\n");
    const std::string second = Write("b.ini", "[S]\nK=second\n");
    OpenLanguageFile(first);
    std::atomic<bool> stop{false};
    std::atomic<int> odd{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            // Checking stop lets the workers finish as soon as the switching is over, instead of
            // always running all 20000 lookups.
            for (int i = 0; i < 20000 && !stop; ++i) {
                const std::string text = LangText("S", "K", "builtin");
                if (text != "first" && text != "second" && text != "builtin") {
                    ++odd;
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        // Odd i opens the first file and even i opens the second. At i = 0, 10, 20, 30 and 40 the
        // file just opened is closed at once, so the workers can also see "builtin".
        OpenLanguageFile(i % 2 ? first : second);
        if (i % 10 == 0) {
            CloseLanguageFile();
        }
    }
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
    // odd is atomic; the comparison reads its final value after every worker has joined.
    EXPECT_EQ(odd, 0);
}

// The user folder holds ENG.ini with a lower-case [head] section. The shipped folder holds
// eng.ini, fr.ini without a Head section, and a .txt file.
TEST_F(LangTextTest, DisplayNamesAndTheLanguageList) {
    const std::filesystem::path user = dir_ / "user";
    const std::filesystem::path shipped = dir_ / "shipped";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(shipped);
    WriteFileAtomically((shipped / "eng.ini").string(), "[Head]\nLanguage=English\n");
    WriteFileAtomically((shipped / "fr.ini").string(), "[System]\n2000=D'accord\n");
    WriteFileAtomically((shipped / "notes.txt").string(), "not a language");
    WriteFileAtomically((user / "ENG.ini").string(), "[head]\nlanguage=My English\n");

    // Without a Head/Language entry, the display name falls back to the file name without its
    // extension.
    EXPECT_EQ(LanguageDisplayName((shipped / "fr.ini").string()), "fr");
    EXPECT_EQ(LanguageDisplayName((shipped / "eng.ini").string()), "English");

    // The user folder is given with a trailing slash and the shipped folder without one, so both
    // forms must work.
    const auto entries = ListLanguageFiles({user.string() + "/", shipped.string()});
    std::map<std::string, std::string> names;
    for (const auto& entry : entries) {
        names[entry.fileName] = entry.displayName;
        EXPECT_TRUE(FileExists(entry.path)) << entry.path;
    }
    // The expected result: notes.txt is not listed, and ENG.ini from the first folder replaces the
    // shipped eng.ini entry. The file names therefore match without regard to case, and the
    // earlier folder wins. The lower-case head/language entry is still read as the display name.
    EXPECT_EQ(names,
              (std::map<std::string, std::string>{{"ENG.ini", "My English"}, {"fr.ini", "fr"}}));
    // A folder that does not exist yields an empty list.
    EXPECT_TRUE(ListLanguageFiles({(dir_ / "none").string()}).empty());
}

// Every case starts from a height of -20 and point size 0, which the step always replaces. Tahoma
// and Arial get a negative pixel height: Tahoma 1/2/3 gives -10/-11/-13, and Arial gives
// -10/-11/-12. The other faces get height 0 and a point size instead. Steps 0 and 7, outside 1 to
// 3, give the step-2 height -11. The face is never changed.
TEST(FontRulesTest, StepSizesByFace) {
    struct Case {
        const char* face;
        int step;
        int height;
        int points;
    };
    const Case cases[] = {
        {"Tahoma", 1, -10, 0}, {"Tahoma", 2, -11, 0}, {"Tahoma", 3, -13, 0},
        {"Arial", 1, -10, 0},  {"Arial", 2, -11, 0},  {"Arial", 3, -12, 0},
        {"宋体", 1, 0, 8},     {"宋体", 3, 0, 10},    {"MS Sans Serif", 2, 0, 9},
        {"Default", 3, 0, 10}, {"Tahoma", 0, -11, 0}, {"Arial", 7, -11, 0},
    };
    for (const Case& c : cases) {
        // The FontDescription initializer order is face, charset, height, point size.
        const FontDescription font = ApplyFontStep({c.face, kAnsiCharset, -20, 0}, c.step);
        EXPECT_EQ(font.height, c.height) << c.face << " step " << c.step;
        EXPECT_EQ(font.pointSize, c.points) << c.face << " step " << c.step;
        EXPECT_EQ(font.face, c.face);
    }
}

TEST(FontRulesTest, InterfaceFontByLanguage) {
    // UIFontSettings holds a flag, a face and a step. The flag is true only in chs, the settings
    // this test treats as Simplified Chinese.
    const UIFontSettings chs{true, "宋体", kFontStepLarger};
    const UIFontSettings eng{false, "Verdana", kFontStepLarger};

    // Simplified Chinese: GB2312, the FontName face at the step size; the address box's face
    // and height are not used.
    EXPECT_EQ(ApplyUIFont({}, chs), (FontDescription{"宋体", kGB2312Charset, 0, 10}));
    // With the flag set, the extra face and height arguments are ignored: the result is the same
    // as in the line above.
    EXPECT_EQ(ApplyUIFont({}, chs, "Tahoma", -11),
              (FontDescription{"宋体", kGB2312Charset, 0, 10}));

    // Other languages: ANSI, the given face or FontName, the given height or the step.
    EXPECT_EQ(ApplyUIFont({}, eng), (FontDescription{"Verdana", kAnsiCharset, -12, 0}));
    // A given height is used exactly as passed, in place of the step size.
    EXPECT_EQ(ApplyUIFont({}, eng, "Tahoma", -11),
              (FontDescription{"Tahoma", kAnsiCharset, -11, 0}));
    // A face given without a height takes the step size for that face: -13, as in the Tahoma
    // step-3 row.
    EXPECT_EQ(ApplyUIFont({}, eng, "Tahoma"), (FontDescription{"Tahoma", kAnsiCharset, -13, 0}));
    const UIFontSettings chtLike{false, "宋体", kFontStepNormal};
    // With the flag false, the charset becomes ANSI even though the base was GB2312. The base face
    // "x" and height -5 are both replaced. The result is point size 9 with height 0, as in the MS
    // Sans Serif step-2 row.
    EXPECT_EQ(ApplyUIFont({"x", kGB2312Charset, -5, 0}, chtLike),
              (FontDescription{"宋体", kAnsiCharset, 0, 9}));
}

// The shipped files: every file holds the same sections and keys, the Chinese files are
// translations and not copies, and printf conversions survive translation.
std::map<std::string, std::string> ReadAll(const std::string& path) {
    // Flattens the file into "section/key" entries. Keys missing a value read as "".
    std::map<std::string, std::string> values;
    const ProfileFile file(path);
    for (const std::string& section : file.ReadSections()) {
        for (const std::string& key : file.ReadSection(section)) {
            values[section + "/" + key] = file.ReadString(section, key, "");
        }
    }
    return values;
}

// Collects the character after each '%' and skips that character. So "%%" adds a single '%', and
// "%d of %s" gives "ds". The loop bound ignores a '%' in the last position.
std::string Conversions(const std::string& text) {
    std::string found;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%') {
            found += text[i + 1];
            ++i;
        }
    }
    return found;
}

TEST(ShippedLanguageFilesTest, SameKeysRealTranslations) {
    const std::string folder = std::string(TW_RESOURCE_DIR) + "/Language/";
    const auto eng = ReadAll(folder + "eng.ini");
    const auto chs = ReadAll(folder + "chs.ini");
    const auto cht = ReadAll(folder + "cht.ini");
    // Stops here if the English file could not be read; with an empty map the loops below would
    // check nothing.
    ASSERT_FALSE(eng.empty());

    const auto keysOf = [](const std::map<std::string, std::string>& values) {
        std::set<std::string> keys;
        for (const auto& [key, value] : values) {
            keys.insert(key);
        }
        return keys;
    };
    // Compares whole key sets, so a key that is missing or extra in either Chinese file fails
    // here.
    EXPECT_EQ(keysOf(chs), keysOf(eng));
    EXPECT_EQ(keysOf(cht), keysOf(eng));

    size_t chtDiffersFromChs = 0;
    for (const auto& [key, english] : eng) {
        // count() guards at(): a missing key reads as "" instead of throwing, and the mismatch is
        // already reported by the key-set checks above.
        const std::string simplified = chs.count(key) ? chs.at(key) : "";
        const std::string traditional = cht.count(key) ? cht.at(key) : "";
        EXPECT_FALSE(english.empty()) << key;
        EXPECT_NE(simplified, english) << key;
        EXPECT_NE(traditional, english) << key;
        // Each translation must use the same conversion characters in the same order as the
        // English text, so printf-style formatting gets the same arguments.
        EXPECT_EQ(Conversions(simplified), Conversions(english)) << key;
        EXPECT_EQ(Conversions(traditional), Conversions(english)) << key;
        // Counts the keys where the two Chinese files differ. More than half of all keys must
        // differ, so that one file is not a copy of the other.
        chtDiffersFromChs += simplified != traditional;
    }
    EXPECT_GT(chtDiffersFromChs, eng.size() / 2);

    // The keys the main window and the early start-up rely on.
    for (const char* key :
         {"System/2000", "System/2007", "System/1004", "System/1005", "System/1103", "System/1204",
          "System/1308", "System/3011", "System/3027", "System/T2003", "System/1000", "System/1200",
          "Message/T2010", "Message/T2036", "Message/T2031", "Message/T2100", "MainMenu/M0000",
          "MainMenu/M2110", "MainMenu/M2023", "fOptions/100", "fChannelProperties/2007",
          // Pages, messages and dialogs that once stayed English.
          "System/3028", "System/1050", "System/1051", "Message/T2120", "IEBrowser/1013",
          "fInternetOptions/1001", "fInputBox/1000", "fRssConfirm/100", "fImortChannel/1021"}) {
        // A map's count is 0 or 1, so this checks that each listed key is present in the English
        // file.
        EXPECT_EQ(eng.count(key), 1u) << key;
    }

    // These names come from the Head/Language entry of each shipped file.
    EXPECT_EQ(LanguageDisplayName(folder + "eng.ini"), "English");
    EXPECT_EQ(LanguageDisplayName(folder + "chs.ini"), "简体中文");
    EXPECT_EQ(LanguageDisplayName(folder + "cht.ini"), "繁體中文");
    EXPECT_EQ(eng.at("Message/T2036"), "%d news items exported to file ");
}

// The built-in defaults keep their historical spelling; the shipped English file is what a
// user sees, and it reads correctly.
TEST(ShippedLanguageFilesTest, EnglishFileCorrectsTheBuiltInSpelling) {
    const auto eng = ReadAll(std::string(TW_RESOURCE_DIR) + "/Language/eng.ini");
    // Each pair is a "section/key" and the exact English text the file must hold.
    const std::pair<const char*, const char*> corrected[] = {
        {"MainMenu/M2042", "Searc&h News Items"},
        {"MainMenu/M4020", "Create &Default Labels"},
        {"MainMenu/M1061", "&Expand All"},
        {"ListMenu/1008", "Item &Information..."},
        {"fSubscribe/T1010",
         "The address \"%s\" is already in the channel list. Do you still want to add it?"},
        {"fImortChannel/1021", "Open in Browser"},
    };
    for (const auto& [key, text] : corrected) {
        // Stops at a missing key before at() would throw.
        ASSERT_EQ(eng.count(key), 1u) << key;
        EXPECT_EQ(eng.at(key), text) << key;
    }
    // Scans every English value for the listed misspellings and fragments, among them a full-width
    // question mark and " IE" with its leading blank.
    for (const auto& [key, text] : eng) {
        for (const char* wrong : {"Infomation", "infomation", "Itme", "Defaut", "Expend",
                                  "has already exists", " IE", "？", "Fail to "})
            EXPECT_EQ(text.find(wrong), std::string::npos) << key << ": " << text;
    }
}

} // namespace
} // namespace tw
