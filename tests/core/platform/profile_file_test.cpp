// Profile file semantics the settings file, language files and key store rely on.
#include "platform/profile_file.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace tw {
namespace {

// The folder name holds the pid and the test's name, so every test starts from an empty folder.
// Content returns "<missing>" when the file cannot be read, which tells a missing file from an
// empty one.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-profile-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "test.ini").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void Write(const std::string& content) { WriteFileAtomically(path_, content); }
    std::string Content() { return ReadWholeFile(path_).value_or("<missing>"); }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(ProfileFileTest, SectionsAndKeysIgnoreCaseAndFirstMatchWins) {
    // Section and key names match regardless of case, and the first match wins, both for the
    // repeated key and for the second "[system]" section, whose keys are never seen.
    Write("[System]\nLanguage=chs.ini\nlanguage=second\n[system]\nOther=x\n");
    ProfileFile ini(path_);
    EXPECT_EQ(ini.ReadString("SYSTEM", "LANGUAGE", "d"), "chs.ini");
    EXPECT_EQ(ini.ReadString("System", "Other", "d"), "d"); // only the first section is seen
    EXPECT_EQ(ini.ReadString("Missing", "Language", "d"), "d");
}

TEST_F(ProfileFileTest, ValuesAreTrimmedUnquotedAndLimited) {
    // Values are trimmed, and a matching pair of double or single quotes is removed with the
    // spaces inside kept. An unmatched quote stays, and the 3000-byte value comes back cut to 2047
    // bytes.
    Write("[S]\n  Key  =  spaced value  \nQ=\"quoted \"\nS='single'\nHalf=\"open\nEmpty=\nLong=" +
          std::string(3000, 'a') + "\n");
    ProfileFile ini(path_);
    EXPECT_EQ(ini.ReadString("S", "key", "d"), "spaced value");
    EXPECT_EQ(ini.ReadString("S", "Q", "d"), "quoted ");
    EXPECT_EQ(ini.ReadString("S", "S", "d"), "single");
    EXPECT_EQ(ini.ReadString("S", "Half", "d"), "\"open");
    EXPECT_EQ(ini.ReadString("S", "Empty", "d"), ""); // present but empty is not the default
    EXPECT_EQ(ini.ReadString("S", "Long", "d").size(), 2047u);
}

TEST_F(ProfileFileTest, NumbersFollowTheProfileRules) {
    // 0x1F reads as 31, and trailing text such as "12abc" gives the default. For booleans 0 is
    // false, any other number such as 2 is true, and a comma works as the decimal point, so "1,5"
    // is 1.5.
    Write("[N]\nDec=42\nHex=0x1F\nHEX=0X10\nNeg=-7\nBad=12abc\nText=abc\nB0=0\nB2=2\n"
          "F=45123.25\nFc=1,5\nFbad=x\n");
    ProfileFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("N", "Dec", 1), 42);
    EXPECT_EQ(ini.ReadInteger("N", "Hex", 1), 31);
    EXPECT_EQ(ini.ReadInteger("N", "Neg", 1), -7);
    EXPECT_EQ(ini.ReadInteger("N", "Bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("N", "Text", 5), 5);
    EXPECT_FALSE(ini.ReadBool("N", "B0", true));
    EXPECT_TRUE(ini.ReadBool("N", "B2", false));
    EXPECT_TRUE(ini.ReadBool("N", "Missing", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "F", 0), 45123.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "Fc", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("N", "Fbad", 9.5), 9.5);
}

TEST_F(ProfileFileTest, WritingOneKeyKeepsEveryOtherLine) {
    // The comment and stray lines around the keys must come through every write unchanged.
    Write("; my comment\n[System]\nLanguage=eng.ini\nstray line\n\n[Other]\nA=1\n");
    ProfileFile ini(path_);
    ini.WriteString("system", "language", "chs.ini");
    ini.WriteInteger("System", "PageCount", 8);
    ini.WriteBool("Other", "B", true);
    ini.WriteString("New", "K", "v");
    // Line breaks in a value become spaces, so "a\r\nb" reads back as "a" and "b" with two spaces
    // between.
    ini.WriteString("New", "Lines", "a\r\nb");
    EXPECT_EQ(ini.ReadString("New", "Lines", ""), "a  b"); // a value never cuts the file's lines
    ini.DeleteKey("New", "Lines");
    // The matched key keeps its line but takes the written spelling "language". A new key goes
    // after the section's last line, before the blank line, and a new section is appended after a
    // blank line.
    EXPECT_EQ(Content(), "; my comment\n[System]\nlanguage=chs.ini\nstray line\nPageCount=8\n\n"
                         "[Other]\nA=1\nB=1\n\n[New]\nK=v\n");
    ini.DeleteKey("Other", "A");
    ini.EraseSection("New");
    // Section names come back in file order, and ReadSection finds "other" regardless of case.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"System", "Other"}));
    EXPECT_EQ(ini.ReadSection("other"), (std::vector<std::string>{"B"}));
}

TEST_F(ProfileFileTest, KeepsByteOrderMarkAndLineEndsAndSeesOutsideChanges) {
    // The byte-order mark and the CRLF line ends are kept, and the new X line uses CRLF too.
    Write("\xEF\xBB\xBF[Head]\r\nLanguage=简体中文\r\n");
    ProfileFile ini(path_);
    EXPECT_EQ(ini.ReadString("Head", "Language", ""), "简体中文");
    ini.WriteString("Head", "X", "1");
    EXPECT_EQ(Content(), "\xEF\xBB\xBF[Head]\r\nLanguage=简体中文\r\nX=1\r\n");
    ProfileFile other(path_);
    // Each read goes back to the file, so ini sees a value that a second instance wrote.
    other.WriteString("Head", "X", "changed elsewhere");
    EXPECT_EQ(ini.ReadString("Head", "X", ""), "changed elsewhere");
}

TEST_F(ProfileFileTest, MissingFileReadsDefaultsAndIsCreatedByWrites) {
    ProfileFile ini(path_);
    // Reading a missing file gives the default, and CreateIfMissing leaves an empty file.
    EXPECT_FALSE(ini.Exists());
    EXPECT_EQ(ini.ReadInteger("S", "K", 3), 3);
    ini.CreateIfMissing();
    EXPECT_EQ(Content(), "");
    // The first write creates the section, and 1.25 is written as "1.25".
    ini.WriteFloat("S", "T", 1.25);
    EXPECT_EQ(Content(), "[S]\nT=1.25\n");
}

TEST_F(ProfileFileTest, WritesFromTwoProcessesAtOnceLoseNothing) {
    // The reader, the updater and the link hook write the same key store.
    const int kKeys = 60;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit so that no destructors or test teardown run in it.
    if (child == 0) {
        ProfileFile ini(path_);
        for (int i = 0; i < kKeys; ++i)
            ini.WriteInteger("Child", "K" + std::to_string(i), i);
        ::_exit(0);
    }
    ProfileFile ini(path_);
    for (int i = 0; i < kKeys; ++i)
        ini.WriteInteger("Parent", "K" + std::to_string(i), i);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ProfileFile check(path_);
    // Both processes rewrite the same file. All 60 keys of each section must survive, which fails
    // if either rewrite drops lines the other had just added.
    EXPECT_EQ(check.ReadSection("Child").size(), static_cast<size_t>(kKeys));
    EXPECT_EQ(check.ReadSection("Parent").size(), static_cast<size_t>(kKeys));
}

} // namespace
} // namespace tw
