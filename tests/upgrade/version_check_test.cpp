// The update server's answer, the version comparison and the query address.
#include "app/vendor_values.h"
#include "feeds/version_check.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tw {
namespace {

// The version is the trimmed text before the first semicolon. The digest is kept only when it is
// exactly 64 hex digits, under a key matched regardless of case and surrounding spaces. It is
// turned to lower case, so 64 'A' characters give the same digest as 64 'a', while 63 digits
// followed by a 'g' give no digest.
TEST(VersionCheck, AnswerKeepsTheTextBeforeTheFirstSemicolonAndTheDigest) {
    const std::string digest(64, 'a');
    struct Case {
        std::string answer;
        std::string version;
        std::string sha256;
    } cases[] = {
        {"1.70", "1.70", ""},
        {" 1.70 ;sha256=AAAA", "1.70", ""}, // a digest of the wrong length is no digest
        {"1.70;sha256=" + std::string(64, 'A'), "1.70", digest},
        {"1.7; note=x ; SHA256 = " + digest + ";more", "1.7", digest},
        {"", "", ""},
        {";sha256=", "", ""},
        {"1.70;sha256=" + std::string(63, 'a') + "g", "1.70", ""},
    };
    for (const Case& c : cases) {
        const TServerAnswer answer = ParseServerAnswer(c.answer);
        EXPECT_EQ(answer.version, c.version) << c.answer;
        EXPECT_EQ(answer.sha256, c.sha256) << c.answer;
    }
}

// Parts are compared as numbers, so 1.100 ranks above 1.63, and leading zeros such as those in
// 01.062 change nothing. Text that does not start with a digit, such as v2.0 or <html>, is never
// newer.
TEST(VersionCheck, VersionsCompareByDottedNumbers) {
    struct Case {
        const char* candidate;
        bool newer;
    } cases[] = {
        {"1.100", true}, // a text comparison would call this older
        {"1.70", true},    {"1.63", true},    {"2", true},       {"1.62.1", true}, {"1.62", false},
        {"1.62.0", false}, {"01.062", false}, {"1.7", false},    {"1.9", false},   {"1.61", false},
        {"", false},       {"  ", false},     {"<html>", false}, {"v2.0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.candidate), c.newer) << c.candidate;
    // Trailing text after a part's digits breaks a tie only.
    EXPECT_GT(CompareVersions("1.62b", "1.62"), 0);
    EXPECT_LT(CompareVersions("1.62b", "1.63"), 0);
    EXPECT_EQ(CompareVersions("1.062", "1.62"), 0);
    // The answer's version is what is compared: "1.70;..." is newer, an empty answer is not.
    EXPECT_TRUE(IsNewerVersion(ParseServerAnswer("1.70;sha256=").version));
    EXPECT_FALSE(IsNewerVersion(ParseServerAnswer(";").version));
}

// UpgradeRefusal gives a message only when the offered version is not newer than the installed
// one. The message names both versions; for an empty offer, only the message's presence is
// checked.
TEST(VersionCheck, TheUpdaterInstallsOnlyANewerVersion) {
    struct Case {
        const char* offered;
        const char* installed;
        bool refused;
    } cases[] = {
        {"1.70", "1.62", false}, {"1.100", "1.62", false}, {"1.62.1", "1.62", false},
        {"1.0", "1.62", true},   {"1.62", "1.62", true},   {"1.62.0", "1.62", true},
        {"1.7", "1.62", true},   {"", "1.62", true},       {"v9.9", "1.62", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        const std::optional<std::string> refusal = UpgradeRefusal(c.offered, c.installed);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal && *c.offered) {
            EXPECT_NE(refusal->find(std::string("version ") + c.offered), std::string::npos)
                << *refusal;
            EXPECT_NE(refusal->find("not newer than the installed version 1.62"), std::string::npos)
                << *refusal;
        }
    }
    // This program's own version is what is installed.
    EXPECT_TRUE(UpgradeRefusal(kProgramVersion));
    EXPECT_FALSE(UpgradeRefusal("99.0"));
}

TEST(VersionCheck, QueryAddressComesFromTheSettings) {
    // The process id keeps this folder apart from other runs; with no settings file in it, the
    // built-in defaults are returned.
    const std::string base =
        (std::filesystem::temp_directory_path() / ("tw-version-" + std::to_string(::getpid())))
            .string() +
        "/";
    std::filesystem::create_directories(base);
    ::setenv("TIDEWIRE_HOME", base.c_str(), 1);
    ::setenv("LC_ALL", "zh_TW.UTF-8", 1);
    EXPECT_EQ(UpdateServerAddress(), kDefaultUpdateServer);
    EXPECT_EQ(InstallerDownloadAddress(), kDefaultDownloadAddress);
    WriteSystemSetting(base, kUpdateServerKey, "http://127.0.0.1:8080/");
    WriteSystemSetting(base, kDownloadAddressKey, "http://127.0.0.1:8080/setup");
    // zh_TW maps to the Windows language id 1028, and the true form puts "&" right after "?".
    EXPECT_EQ(NewVersionQueryAddress(false),
              "http://127.0.0.1:8080/scripts/updserver.dll/NewVersion?OS=&LangID=1028");
    EXPECT_EQ(NewVersionQueryAddress(true),
              "http://127.0.0.1:8080/scripts/updserver.dll/NewVersion?&OS=&LangID=1028");
    EXPECT_EQ(InstallerDownloadAddress(), "http://127.0.0.1:8080/setup");
    ::setenv("LC_ALL", "C", 1);
    // The C locale gives 1033, the Windows id for US English.
    EXPECT_EQ(SystemLanguageId(), 1033u);
    ::unsetenv("LC_ALL");
    ::unsetenv("TIDEWIRE_HOME");
    // The variables are unset and the folder is removed so that later tests in this process do not
    // read this folder or locale.
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace tw
