// `cmake --install` into a temporary prefix, as a user or a package build would install:
// every file lands where the desktop looks for it, the installed tidewire-cli finds its data
// from the prefix (not from the source tree), and the desktop entries and the metainfo pass
// the desktop's validators.
#include "cli_runner.h"
#include "test_http_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tw::test::CliRun;
using tw::test::RunProgram;

// Reads the whole file as bytes; a missing or unreadable file gives an empty string, which the
// checks below then fail to match.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Looks in the three folders in this order and returns the first full path that exists, or an
// empty string when none has the tool. The validator test skips itself on an empty result.
std::string FindTool(const char* name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
        if (fs::exists(std::string(folder) + name))
            return std::string(folder) + name;
    return {};
}

// Installs once for the whole suite into a fresh temporary prefix; every test reads the same
// installed tree through the static members.
class InstallPrefix : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` then names the created folder.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tw-install-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        prefix_ = base_ / "prefix";
        // Nothing may lead the installed programs back to the source tree.
        ::unsetenv("TIDEWIRE_RESOURCES");
        ::unsetenv("TIDEWIRE_HOME");
        // The install's result is kept rather than asserted here, so that SetUp can fail each test
        // with the install's own output.
        install_ = RunProgram(TW_CMAKE_COMMAND,
                              {"--install", TW_BINARY_DIR, "--prefix", prefix_.string()});
    }
    // The error_code overload keeps a failed removal from throwing during teardown.
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    // Every test stops at once when the install failed, printing its standard output and error.
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

    // Joins a path relative to the prefix, e.g. "bin/tidewire-cli" under the temporary prefix.
    static fs::path Installed(const std::string& relative) { return prefix_ / relative; }

    static inline fs::path base_;
    static inline fs::path prefix_;
    static inline CliRun install_;
};

TEST_F(InstallPrefix, FilesLandWhereTheDesktopLooksForThem) {
    // The install folder macros are relative string literals joined here with a trailing slash, so
    // `bin + program` forms a path relative to the prefix.
    const std::string bin = TW_INSTALL_BINDIR "/", share = TW_INSTALL_DATADIR "/";
    for (const char* program :
         {"tidewire", "tidewire-cli", "tidewire-hook", "tidewire-upgrade", "tidewire-extract"})
        EXPECT_TRUE(fs::exists(Installed(bin + program))) << program;
    EXPECT_TRUE(fs::exists(Installed(TW_INSTALL_LIBDIR "/libtwhook.so")));
    for (const char* data :
         {"tidewire/Language/eng.ini", "tidewire/Language/chs.ini", "tidewire/Media/Default.css",
          "tidewire/Readability/Readability.js",
          "tidewire/bin/channel_eng.opml", "applications/org.tidewire.Tidewire.desktop",
          "applications/tidewire-Add-Feed-to-Tidewire.desktop",
          "metainfo/org.tidewire.Tidewire.metainfo.xml", "icons/hicolor/scalable/apps/tidewire.svg",
          "icons/hicolor/16x16/apps/tidewire.png", "icons/hicolor/48x48/apps/tidewire.png",
          "icons/hicolor/256x256/apps/tidewire.png"})
        EXPECT_TRUE(fs::exists(Installed(share + data))) << data;
    EXPECT_TRUE(fs::exists(Installed(TW_INSTALL_MANDIR "/man1/tidewire-cli.1")));
    // The feed-link entry runs the hook of this prefix by its absolute path.
    const std::string entry =
        ReadFile(Installed(share + "applications/tidewire-Add-Feed-to-Tidewire.desktop"));
    // The entry must name the hook by its absolute path in this prefix, followed by the %u field
    // code for one address.
    EXPECT_NE(entry.find("Exec=" + Installed(bin + "tidewire-hook").string() + " %u"),
              std::string::npos)
        << entry;
    // The feed scheme must appear in the entry's list of handled types.
    EXPECT_NE(entry.find("x-scheme-handler/feed;"), std::string::npos);
}

TEST_F(InstallPrefix, InstalledCliRunsWithTheDataOfItsPrefix) {
    const std::string cli = Installed(TW_INSTALL_BINDIR "/tidewire-cli").string();
    CliRun version = RunProgram(cli, {"--version"});
    ASSERT_EQ(version.status, 0) << version.err;
    // The version line is compared exactly, trailing newline included.
    EXPECT_EQ(version.out, "tidewire-cli 1.62\n");

    // A local HTTP server serves one feed with one item, so the test needs no network.
    tw::test::TestHttpServer server;
    server.ServeText("/feed.xml", "<rss version=\"2.0\"><channel><title>Prefix news</title>"
                                  "<link>http://x.example/</link><item><title>First</title>"
                                  "<link>http://x.example/1</link><description>one"
                                  "</description></item></channel></rss>");
    // A home folder inside the temporary base keeps the run from touching the user's own data.
    const std::string home = (base_ / "home").string() + "/";
    ASSERT_EQ(RunProgram(cli, {"--home", home, "add", server.Url("/feed.xml")}).status, 0);
    CliRun update = RunProgram(cli, {"--home", home, "update", "--all"});
    ASSERT_EQ(update.status, 0) << update.err;
    CliRun list = RunProgram(cli, {"--home", home, "list"});
    // After one update, the channel's title must appear in the listing directly followed by
    // "(1/1)".
    ASSERT_NE(list.out.find("Prefix news(1/1)"), std::string::npos) << list.out;
    // A channel's line ends with its key in brackets.
    const size_t name = list.out.find("Prefix news");
    // The key is the text between the first '[' and the first ']' after the title. When '[' is
    // missing, `open` is npos, and the check `close > open` then fails.
    const size_t open = list.out.find('[', name), close = list.out.find(']', name);
    ASSERT_TRUE(open != std::string::npos && close > open) << list.out;
    const std::string id = list.out.substr(open + 1, close - open - 1);
    const std::string page = (base_ / "page.html").string();
    // Renders the channel's items into an HTML page file, which is then read back.
    CliRun render = RunProgram(cli, {"--home", home, "render", "--channel", id, page});
    ASSERT_EQ(render.status, 0) << render.err << " (list: " << list.out << ")";
    const std::string html = ReadFile(page);
    EXPECT_NE(html.find("First"), std::string::npos);
    // The page's style sheet and pictures come from the prefix, not from the source tree.
    const std::string media = Installed(TW_INSTALL_DATADIR "/tidewire/Media/").string();
    // The page must refer to the prefix's Media folder and must not contain the source folder's
    // path anywhere.
    EXPECT_NE(html.find(media), std::string::npos) << html;
    EXPECT_EQ(html.find(TW_SOURCE_DIR), std::string::npos) << html;

    // The installed extraction program runs with the Readability script of its prefix.
    CliRun article = RunProgram(Installed(TW_INSTALL_BINDIR "/tidewire-extract").string(),
                                {"--json", TW_SOURCE_DIR "tests/data/fulltext/article.html"});
    EXPECT_EQ(article.status, 0) << article.err;
    EXPECT_NE(article.out.find("PARA-ONE"), std::string::npos) << article.out;
}

TEST_F(InstallPrefix, DesktopEntriesAndMetainfoPassTheValidators) {
    const std::string share = TW_INSTALL_DATADIR "/";
    const std::string desktopValidate = FindTool("desktop-file-validate");
    const std::string appstream = FindTool("appstreamcli");
    // Both tools are needed; with either one missing, the whole test is skipped rather than
    // failed.
    if (desktopValidate.empty() || appstream.empty())
        GTEST_SKIP() << "desktop-file-utils or appstream is not installed";
    for (const char* entry : {"applications/org.tidewire.Tidewire.desktop",
                              "applications/tidewire-Add-Feed-to-Tidewire.desktop"}) {
        CliRun run = RunProgram(desktopValidate, {Installed(share + entry).string()});
        EXPECT_EQ(run.status, 0) << entry << ": " << run.out << run.err;
    }
    // --no-net keeps the metainfo validation offline.
    CliRun run = RunProgram(
        appstream, {"validate", "--no-net",
                    Installed(share + "metainfo/org.tidewire.Tidewire.metainfo.xml").string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// Building the package takes a while (stripping, dpkg-shlibdeps), so it runs on request:
// TIDEWIRE_TEST_DEB=1.
TEST(DebianPackage, HoldsTheProgramsAndDependsOnTheirLibraries) {
    // Any value of the variable, even an empty one, enables the test, because only its presence is
    // checked.
    if (!std::getenv("TIDEWIRE_TEST_DEB"))
        GTEST_SKIP() << "set TIDEWIRE_TEST_DEB=1 to build the package";
    // cpack writes its DEB into the build folder's package directory, using the build's own CPack
    // configuration.
    CliRun pack = RunProgram(TW_CPACK_COMMAND, {"-G", "DEB", "-B", TW_BINARY_DIR "/package",
                                                "--config", TW_BINARY_DIR "/CPackConfig.cmake"});
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    std::string deb;
    // Picks a .deb whose name starts with the package name and the project version. If several
    // match, the last one the directory listing yields wins.
    for (const auto& entry : fs::directory_iterator(TW_BINARY_DIR "/package"))
        if (entry.path().filename().string().rfind("tidewire_" TW_PROJECT_VERSION "_", 0) == 0 &&
            entry.path().extension() == ".deb")
            deb = entry.path().string();
    ASSERT_FALSE(deb.empty()) << pack.out;
    // --info prints the control fields, including Depends, where each library package must appear.
    CliRun info = RunProgram("/usr/bin/dpkg-deb", {"--info", deb});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Package: tidewire"), std::string::npos) << info.out;
    for (const char* library : {"libqt6widgets6", "libqt6webenginewidgets6", "libcurl4",
                                "libsqlite3-0", "libpcre2-8-0", "libsecret-1-0"})
        EXPECT_NE(info.out.find(library), std::string::npos) << library << " in " << info.out;
    CliRun contents = RunProgram("/usr/bin/dpkg-deb", {"--contents", deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    // Most paths are matched with their leading "./usr/...". The library and the manual page are
    // matched by their tail only, so their install folder may vary.
    for (const char* file :
         {"./usr/bin/tidewire", "./usr/bin/tidewire-cli", "./usr/bin/tidewire-upgrade",
          "./usr/bin/tidewire-extract", "./usr/share/tidewire/Readability/Readability.js",
          "./usr/bin/tidewire-hook", "/libtwhook.so", "./usr/share/tidewire/Language/eng.ini",
          "./usr/share/applications/org.tidewire.Tidewire.desktop",
          "./usr/share/metainfo/org.tidewire.Tidewire.metainfo.xml",
          "./usr/share/icons/hicolor/scalable/apps/tidewire.svg", "/man1/tidewire-cli.1"})
        EXPECT_NE(contents.out.find(file), std::string::npos) << file;
}

} // namespace
