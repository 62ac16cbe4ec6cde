// File names of downloads: cleaning outside text, Content-Disposition, names from addresses,
// extensions from media types, collisions, and the desktop's folders.
#include "../store/store_test_support.h"
#include "enclosures/download_names.h"

#include <fstream>
#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(DownloadNames, CleaningKeepsNamesInsideTheFolder) {
    // Both '/' and '\' become '_', leading dots are dropped, and a name of dots only becomes
    // empty. Edge spaces are trimmed, and control characters, including an embedded NUL kept by
    // the explicit length 12, become '_'. For example, "../../etc/passwd" loses its leading "..",
    // and each '/' turns to '_', giving "_.._etc_passwd".
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"episode 12.mp3", "episode 12.mp3"},
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..\\..\\boot.ini", "_.._boot.ini"},
        {".hidden.mp3", "hidden.mp3"},
        {"...", ""},
        {"  spaced name.ogg  ", "spaced name.ogg"},
        {"tab\there\nnew.mp3", "tab_here_new.mp3"},
        {std::string_view("nul\0byte.mp3", 12), "nul_byte.mp3"},
        {"trailing dot.", "trailing dot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanDownloadName(c.in), c.out) << c.in;

    // A long name is cut before its extension, at a character boundary.
    const std::string longName = std::string(300, 'a') + ".mp3";
    const std::string cut = CleanDownloadName(longName);
    EXPECT_EQ(cut.size(), kMaxDownloadNameBytes);
    EXPECT_EQ(cut.substr(cut.size() - 4), ".mp3");
    std::string accents;
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9"; // é
    // With a limit of 11 bytes, ".ogg" takes 4 and leaves 7 for the stem. Each é is 2 bytes, so
    // three fit (6 bytes), and a fourth would split a character. The result is 10 bytes.
    const std::string cutAccents = CleanDownloadName(accents + ".ogg", 11);
    EXPECT_EQ(cutAccents, "\xC3\xA9\xC3\xA9\xC3\xA9.ogg");
}

TEST(DownloadNames, ContentDispositionAndAddresses) {
    // filename* wins over filename, and an iso-8859-1 value is converted to UTF-8, so %E9 becomes
    // C3 A9. Backslash escapes in quotes are undone, a ';' inside quotes is kept, and directories
    // are stripped. A header with no name gives "".
    const struct {
        std::string_view header;
        std::string_view name;
    } dispositions[] = {
        {"attachment; filename=\"show 1.mp3\"", "show 1.mp3"},
        {"attachment; filename=plain.mp3", "plain.mp3"},
        {"attachment; filename=\"a\\\"b.mp3\"", "a\"b.mp3"},
        {"attachment; filename=\"fallback.mp3\"; filename*=UTF-8''%C3%A9t%C3%A9.mp3",
         "\xC3\xA9t\xC3\xA9.mp3"},
        {"attachment; filename*=iso-8859-1'en'caf%E9.mp3", "caf\xC3\xA9.mp3"},
        {"attachment; filename=\"/etc/evil.sh\"", "evil.sh"},
        {"attachment; filename=\"a;b.mp3\"", "a;b.mp3"},
        {"inline", ""},
    };
    for (const auto& c : dispositions)
        EXPECT_EQ(ContentDispositionName(c.header), c.name) << c.header;

    // The query and fragment are dropped before the last path segment is percent-decoded. The
    // decoded %2F acts as a separator, leaving "2.mp3". A trailing slash or no path gives "".
    EXPECT_EQ(AddressFileName("https://cdn.example/pod/ep%201%2F2.mp3?token=1#t=3"), "2.mp3");
    EXPECT_EQ(AddressFileName("https://cdn.example/pod/episode%20one.mp3"), "episode one.mp3");
    EXPECT_EQ(AddressFileName("https://cdn.example/pod/"), "");
    EXPECT_EQ(AddressFileName("https://cdn.example"), "");

    // The suggested name is used if it survives cleaning, otherwise the address name, otherwise
    // "download". A name without an extension gets one from the media type, with any parameters
    // ignored, or ".bin" when the type is empty. "Show.M4A" keeps its own extension.
    EXPECT_EQ(DownloadFileName("", "https://h/get?id=3", "audio/mpeg"), "get.mp3");
    EXPECT_EQ(DownloadFileName("", "https://h/", "video/mp4; codecs=x"), "download.mp4");
    EXPECT_EQ(DownloadFileName("", "https://h/", ""), "download.bin");
    EXPECT_EQ(DownloadFileName("..", "https://h/x/talk.ogg", "audio/ogg"), "talk.ogg");
    EXPECT_EQ(DownloadFileName("Show.M4A", "https://h/x", "audio/mpeg"), "Show.M4A");

    // A specific media type decides the kind. A missing or generic type falls back to the
    // extension, which is matched without case. A non-media type such as application/pdf gives
    // Other even with an .mp3 name.
    EXPECT_EQ(MediaKindOf("audio/mpeg", ""), TMediaKind::Audio);
    EXPECT_EQ(MediaKindOf("", "clip.webm"), TMediaKind::Video);
    EXPECT_EQ(MediaKindOf("application/octet-stream", "a.MP3"), TMediaKind::Audio);
    EXPECT_EQ(MediaKindOf("application/pdf", "a.mp3"), TMediaKind::Other);
}

class DownloadFolderTest : public testing::TempFolderTest {};

TEST_F(DownloadFolderTest, CollisionsAndDesktopFolders) {
    std::ofstream(Folder() + "show.mp3") << "x";
    std::ofstream(Folder() + "show (2).mp3.part") << "x";
    std::ofstream(Folder() + "README") << "x";
    // A taken name gets " (n)" before its extension, counting from 2. When ".part" is passed, a
    // name whose partial file exists also counts as taken, so (2) is skipped for (3). A name
    // without an extension gets the suffix at its end.
    EXPECT_EQ(UniqueFilePath(Folder(), "new.mp3"), Folder() + "new.mp3");
    EXPECT_EQ(UniqueFilePath(Folder(), "show.mp3"), Folder() + "show (2).mp3");
    // A partial download's name is taken too when asked.
    EXPECT_EQ(UniqueFilePath(Folder(), "show.mp3", ".part"), Folder() + "show (3).mp3");
    EXPECT_EQ(UniqueFilePath(Folder(), "README"), Folder() + "README (2)");

    const std::string home = Folder() + "home";
    const std::string config = Folder() + "config";
    // Without a user-dirs.dirs file, or with an empty config path, the defaults under home are
    // used. Entries in the file have $HOME expanded and the trailing slash removed.
    EXPECT_EQ(DesktopFolderFor(TMediaKind::Audio, home, config), home + "/Music");
    EXPECT_EQ(DesktopFolderFor(TMediaKind::Other, home, ""), home + "/Downloads");
    std::filesystem::create_directories(config);
    std::ofstream(config + "/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n"
           "XDG_VIDEOS_DIR=\"/data/Filme/\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n";
    EXPECT_EQ(DesktopFolderFor(TMediaKind::Audio, home, config), home + "/Musik");
    EXPECT_EQ(DesktopFolderFor(TMediaKind::Video, home, config), "/data/Filme");
    // The home folder itself is no download folder.
    EXPECT_EQ(DesktopFolderFor(TMediaKind::Other, home, config), home + "/Downloads");

    // The channel name is cleaned by the same rules: the leading ".." goes and each '/' becomes
    // '_', giving "_My Show_" under the base. An empty name leaves the base folder unchanged.
    EXPECT_EQ(EnclosureFolder("/srv/pods", TMediaKind::Audio, "../My Show/"),
              "/srv/pods/_My Show_");
    EXPECT_EQ(EnclosureFolder("/srv/pods", TMediaKind::Audio, ""), "/srv/pods");
}

} // namespace
} // namespace tw
