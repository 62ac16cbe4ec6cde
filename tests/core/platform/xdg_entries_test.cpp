// Desktop entries: value escaping, command quoting, the autostart entry, file names, and
// feed-link entries whose hook has gone being pointed at the current one.
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/xdg_entries.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

// Each test gets its own temporary folder, named after the process id and the test name.
// XDG_CONFIG_HOME and XDG_DATA_HOME point into it, so the autostart entry and the applications
// folder are written there.
class XdgEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tw-xdg-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// An argument is quoted when it holds a space, quote, '$', '`', backslash, ';' or newline. Inside
// the quotes '$', '`', '"' and '\' get a backslash, and the whole value is then escaped once more
// as a desktop string. For example, '$' becomes "\$" and then "\\$" in the file. A '%' is doubled
// even outside quotes, and the field code follows after one space.
TEST(DesktopEntryFormat, ExecArgumentsAreQuotedAndEscaped) {
    const struct {
        std::vector<std::string> command;
        const char* fieldCode;
        // The expected value is the text after both layers of escaping, exactly as the file holds
        // it.
        const char* expected; // as it stands in the file
    } cases[] = {
        {{"/usr/bin/tidewire"}, "", "/usr/bin/tidewire"},
        {{"/usr/bin/tidewire-hook"}, "%u", "/usr/bin/tidewire-hook %u"},
        {{"/opt/my apps/tidewire"}, "", "\"/opt/my apps/tidewire\""},
        {{"/opt/a$b`c\"d/tw"}, "%u", "\"/opt/a\\\\$b\\\\`c\\\\\"d/tw\" %u"},
        {{"/opt/back\\slash/tw"}, "", "\"/opt/back\\\\\\\\slash/tw\""},
        {{"/opt/100%/tw"}, "%u", "/opt/100%%/tw %u"},
        {{"/opt/semi;colon/tw", "--flag"}, "", "\"/opt/semi;colon/tw\" --flag"},
        {{"/opt/new\nline"}, "", "\"/opt/new\\nline\""},
        {{""}, "", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatExecValue(c.command, c.fieldCode), c.expected) << c.command[0];
}

TEST(DesktopEntryFormat, StringValuesAndListsAreEscaped) {
    // A leading space becomes "\s"; tab, backslash, newline and carriage return become "\t", "\\",
    // "\n" and "\r".
    EXPECT_EQ(EscapeDesktopString(" lead\ttab\\back\nline\r"), "\\slead\\ttab\\\\back\\nline\\r");
    DesktopEntry entry;
    entry.name = "Add Feed to Tidewire";
    entry.command = {"/usr/bin/tidewire-hook"};
    entry.fieldCode = "%u";
    entry.mimeTypes = {"x-scheme-handler/feed", "odd;type"};
    entry.noDisplay = true;
    // Keys are written in a fixed order. The list is joined with ';' and ends with ';', and a ';'
    // inside an item becomes "\;". NoDisplay=true appears here because the entry sets noDisplay.
    EXPECT_EQ(FormatDesktopEntry(entry), "[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Add Feed to Tidewire\n"
                                         "Exec=/usr/bin/tidewire-hook %u\n"
                                         "MimeType=x-scheme-handler/feed;odd\\;type;\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n");
}

// The "tidewire-" prefix is always added. Separators and characters reserved in paths collapse
// into single hyphens, with leading and trailing ones trimmed, while non-ASCII letters stay. "../"
// cannot climb out of the folder, and a caption with nothing left becomes "feed".
TEST(DesktopEntryFormat, FileNamesFollowTheCaption) {
    const struct {
        const char* caption;
        const char* expected;
    } cases[] = {
        {"Add Feed to Tidewire", "tidewire-Add-Feed-to-Tidewire.desktop"},
        {"添加到 Tidewire", "tidewire-添加到-Tidewire.desktop"},
        {"../../etc/passwd", "tidewire-etc-passwd.desktop"},
        {"a/b\\c:d*e?f\"g<h>i|j", "tidewire-a-b-c-d-e-f-g-h-i-j.desktop"},
        {"  ///  ", "tidewire-feed.desktop"},
        {"", "tidewire-feed.desktop"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopFileNameFor(c.caption), c.expected) << c.caption;
}

// The entry path follows XDG_CONFIG_HOME. Disabling when nothing exists already succeeds, and the
// Exec line is the running executable formatted with no field code.
TEST_F(XdgEntriesTest, AutoRunWritesAndRemovesTheAutostartEntry) {
    const std::string path = (dir_ / "config/autostart/tidewire.desktop").string();
    EXPECT_EQ(AutostartEntryPath(), path);
    EXPECT_TRUE(DisableAutoRun()); // nothing there yet: already off

    EXPECT_TRUE(EnableAutoRun());
    ASSERT_TRUE(FileExists(path));
    EXPECT_EQ(ReadDesktopEntryValue(path, "Exec"), FormatExecValue({ExecutablePath()}, ""));
    EXPECT_EQ(ReadDesktopEntryValue(path, "Type"), "Application");
    EXPECT_EQ(ReadDesktopEntryValue(path, "X-GNOME-Autostart-enabled"), "true");
    EXPECT_TRUE(EnableAutoRun()); // rewriting is fine

    EXPECT_TRUE(DisableAutoRun());
    EXPECT_FALSE(FileExists(path));
    EXPECT_TRUE(DisableAutoRun());
}

// A non-empty folder at the entry path cannot be removed. DisableAutoRun reports this by returning
// false rather than throwing.
TEST_F(XdgEntriesTest, DisableAutoRunReportsAnEntryThatCannotBeRemoved) {
    // A folder in place of the entry cannot be unlinked, whoever runs the test.
    std::filesystem::create_directories(dir_ / "config/autostart/tidewire.desktop/x");
    EXPECT_FALSE(DisableAutoRun());
}

// A plain file at the config path stops the autostart folder from being made. EnableAutoRun
// reports this by throwing Error, unlike DisableAutoRun's false.
TEST_F(XdgEntriesTest, EnableAutoRunThrowsWhenTheFolderCannotBeMade) {
    // A file where the config folder should be.
    WriteFileAtomically((dir_ / "config").string(), "");
    EXPECT_THROW(EnableAutoRun(), Error);
}

// Only keys inside [Desktop Entry] are read, up to the next group header. Spaces around '=' and
// around the value are trimmed, and a missing key or a missing file gives nullopt.
TEST_F(XdgEntriesTest, ReadsOnlyTheDesktopEntryGroup) {
    const std::string path = (dir_ / "e.desktop").string();
    WriteFileAtomically(path, "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\n"
                              "Name = spaced \nExec=right %u\n[Desktop Action x]\nExec=no\n");
    EXPECT_EQ(ReadDesktopEntryValue(path, "Exec"), "right %u");
    EXPECT_EQ(ReadDesktopEntryValue(path, "Name"), "spaced");
    EXPECT_EQ(ReadDesktopEntryValue(path, "Icon"), std::nullopt);
    EXPECT_EQ(ReadDesktopEntryValue(path + ".missing", "Exec"), std::nullopt);
}

// ExecProgram returns the first argument with the quoting and escaping undone, turns "%%" back
// into '%', and drops the field code. Each formatted case therefore comes back as the path that
// went in.
TEST(DesktopEntryFormat, ExecProgramUndoesQuotingAndEscaping) {
    const struct {
        std::string stored;
        std::string program;
    } cases[] = {
        {"/usr/bin/tidewire-hook %u", "/usr/bin/tidewire-hook"},
        {"tidewire-hook", "tidewire-hook"},
        {FormatExecValue({"/opt/my apps/tidewire-hook"}, "%u"), "/opt/my apps/tidewire-hook"},
        {FormatExecValue({"/opt/a\\b \"q\" $x/tidewire-hook"}, "%u"),
         "/opt/a\\b \"q\" $x/tidewire-hook"},
        {FormatExecValue({"/opt/100%/tidewire-hook"}, "%u"), "/opt/100%/tidewire-hook"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExecProgram(c.stored), c.program) << c.stored;
}

TEST_F(XdgEntriesTest, EntriesRunningAMissingHookArePointedAtTheCurrentOne) {
    // The current hook, and one that is on the search path.
    const std::string bin = (dir_ / "bin").string();
    const std::string onPath = (dir_ / "path").string();
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(onPath);
    const std::string hook = bin + "/tidewire-hook";
    // Both copies are executable scripts, so FindProgram accepts them.
    for (const std::string& program : {hook, onPath + "/tidewire-hook"}) {
        WriteFileAtomically(program, "#!/bin/sh\n");
        ::chmod(program.c_str(), 0755);
    }
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", ("relative:" + onPath).c_str(), 1);
    EXPECT_EQ(FindProgram("tidewire-hook"), onPath + "/tidewire-hook");
    // An absolute path that exists is returned as it is, and one that does not exist gives "".
    EXPECT_EQ(FindProgram(hook), hook);
    EXPECT_EQ(FindProgram("/nowhere/tidewire-hook"), "");

    const std::string folder = ApplicationsFolder();
    // Each entry also carries a second group whose Exec names a missing hook. This later shows
    // that only the [Desktop Entry] group is read and rewritten.
    auto entry = [&](const std::string& file, const std::string& exec) {
        WriteFileAtomically(folder + file, "[Desktop Entry]\nType=Application\nName=" + file +
                                               "\nExec=" + exec +
                                               "\nMimeType=x-scheme-handler/feed;\n"
                                               "[Other Group]\nExec=/nowhere/tidewire-hook\n");
    };
    std::filesystem::create_directories(folder);
    // Only Moved and Quoted name a hook file that cannot be found, so only they are rewritten.
    // Bare and Other name different programs, Present and OnPath can be found, and
    // someone-else.desktop names a missing hook but lies outside the "tidewire-" files.
    const struct {
        std::string file;
        std::string exec;
        bool refreshed;
    } cases[] = {
        {"tidewire-Moved.desktop", "/old/build/src/hook/tidewire-hook %u", true},
        {"tidewire-Quoted.desktop", FormatExecValue({"/old/my build/tidewire-hook"}, "%u"), true},
        {"tidewire-Bare.desktop", "tidewire-hook-gone %u", false}, // not the hook
        {"tidewire-Other.desktop", "/nowhere/tidewire %u", false}, // not the hook either
        {"tidewire-Present.desktop", hook + " %u", false},
        {"tidewire-OnPath.desktop", "tidewire-hook %u", false},
        {"someone-else.desktop", "/nowhere/tidewire-hook %u", false},
    };
    for (const auto& c : cases)
        entry(c.file, c.exec);
    // The count returned is the number of entries rewritten: Moved and Quoted.
    EXPECT_EQ(RefreshStaleHookEntries(hook), 2);

    // A rewritten Exec is the current hook formatted with "%u". Name and MimeType stay as they
    // were.
    const std::string expected = FormatExecValue({hook}, "%u");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(ReadDesktopEntryValue(folder + c.file, "Exec"), c.refreshed ? expected : c.exec);
        EXPECT_EQ(ReadDesktopEntryValue(folder + c.file, "Name"), c.file);
        EXPECT_EQ(ReadDesktopEntryValue(folder + c.file, "MimeType"), "x-scheme-handler/feed;");
    }
    // Another group's keys stay as they were.
    EXPECT_NE(
        ReadWholeFile(folder + "tidewire-Moved.desktop")->find("[Other Group]\nExec=/nowhere/"),
        std::string::npos);
    // Off the search path, the bare name is missing too; then nothing is left to mend.
    ::setenv("PATH", "/nowhere", 1);
    // With PATH at /nowhere, the bare name in OnPath can no longer be found, so that entry is the
    // one rewritten. A third run finds nothing left, giving 0.
    EXPECT_EQ(RefreshStaleHookEntries(hook), 1);
    EXPECT_EQ(ReadDesktopEntryValue(folder + "tidewire-OnPath.desktop", "Exec"), expected);
    EXPECT_EQ(RefreshStaleHookEntries(hook), 0);
    ::setenv("PATH", savedPath.c_str(), 1);
}

} // namespace
} // namespace tw
