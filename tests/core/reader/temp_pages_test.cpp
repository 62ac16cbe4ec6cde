// The page folder in canonical form and the own-page check, whatever form the temporary
// folder was given in.
#include "reader/temp_pages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tw {
namespace {

namespace fs = std::filesystem;

TEST(TempPages, OwnPagesAreRecognisedWhateverFormTheTempFolderHas) {
    const fs::path root =
        fs::temp_directory_path() / ("tw-own-pages-" + std::to_string(::getpid()));
    // The folder is keyed by process id so that parallel runs do not share it, and it is cleared
    // first in case an earlier run ended before its own cleanup.
    fs::remove_all(root);
    fs::create_directories(root / "real" / "sub");
    fs::create_directories(root / "other");
    fs::create_symlink(root / "real", root / "link");
    const std::string real = fs::canonical(root / "real").string();
    // Each form names the same real folder through a trailing separator, "." and ".." steps, the
    // symlink, or a doubled separator.
    const char* forms[] = {"real/", "real/./", "real/sub/../", "link/", "link//./sub/.."};
    for (const char* form : forms) {
        SCOPED_TRACE(form);
        const std::string given = (root / form).string();
        TTempPages pages("/nonexistent-home/", given);
        const std::string folder = pages.TempFolder();
        // rfind with position 0 is a prefix test: the temporary folder must start with the
        // canonical real path followed by "/tidewire-".
        EXPECT_EQ(folder.rfind(real + "/tidewire-", 0), 0u) << folder;
        const std::string page = pages.NewTempPageName();
        const std::string name = fs::path(page).filename().string();
        // The folder as the browser reports it, as it was given, and through the link.
        const std::string tidewireFolder = fs::path(folder).parent_path().filename().string();
        for (const std::string& own : {page, given + "/" + tidewireFolder + "/" + name,
                                       (root / "link" / tidewireFolder / name).string(),
                                       (root / "real/./sub/.." / tidewireFolder / name).string()})
            EXPECT_TRUE(pages.IsOwnPage(own)) << own;
        // Foreign cases are a different name inside the folder, the right name in a sibling
        // folder, in the real folder above it, or in a subfolder, and the empty string.
        for (const std::string& foreign :
             {folder + "page.htm", (root / "other" / name).string(),
              (root / "real" / name).string(), folder + "sub/" + name, std::string()})
            EXPECT_FALSE(pages.IsOwnPage(foreign)) << foreign;
    }
    fs::remove_all(root);
}

} // namespace
} // namespace tw
