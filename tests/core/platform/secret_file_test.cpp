// The secret file: entries kept by name and scope whatever their text, a file only its owner
// can read (also under a permissive umask), damaged lines skipped, an empty file removed, and
// a failed write that leaves the old file as it was.
#include "platform/errors.h"
#include "platform/secret_file.h"
#include "platform/secret_store.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

class SecretFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X characters to make a new folder. folder_ ends with a slash so
        // that file names can be appended directly.
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-sf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
};

TEST_F(SecretFile, KeepsEntriesPrivatelyByNameAndScope) {
    // With umask 0, the 0600 mode checked below must come from the store itself.
    const mode_t old = ::umask(0);
    TSecretFile file(folder_ + "secrets.ini");
    // The text holds a space, a newline and the characters = ; [ ] to show that any text survives
    // the file round trip.
    file.Store("account:101", "/home/a/", "pa ss\nword=;[x]");
    // The same name under another scope is a separate entry, and an empty secret is stored as "",
    // distinct from the absent entry looked up below.
    file.Store("account:101", "/home/b/", "");
    file.Store("account:102", "/home/a/", "second");
    ::umask(old);
    struct stat info {};
    ASSERT_EQ(::stat(file.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The appended damaged line is skipped, and the valid entries still read back.
    std::ofstream(file.Path(), std::ios::app) << "zz not hex\n";
    EXPECT_EQ(file.Lookup("account:101", "/home/a/"), "pa ss\nword=;[x]");
    EXPECT_EQ(file.Lookup("account:101", "/home/b/"), "");
    EXPECT_EQ(file.Lookup("account:102", "/home/a/"), "second");
    EXPECT_FALSE(file.Lookup("account:103", "/home/a/"));

    // The file stays while any entry remains and is removed when the last one is cleared.
    file.Clear("account:101", "/home/a/");
    file.Clear("account:101", "/home/b/");
    EXPECT_TRUE(std::filesystem::exists(file.Path()));
    file.Clear("account:102", "/home/a/");
    EXPECT_FALSE(std::filesystem::exists(file.Path()));
}

TEST_F(SecretFile, AFailedWriteLeavesTheOldFile) {
    TSecretFile missing(folder_ + "no-such-folder/secrets.ini");
    // Storing into a folder that does not exist throws Error.
    EXPECT_THROW(missing.Store("n", "s", "x"), Error);
    TSecretFile file(folder_ + "secrets.ini");
    file.Store("n", "s", "kept");
    ::chmod(folder_.c_str(), 0500);
    if (::access(folder_.c_str(), W_OK) == 0) {
        ::chmod(folder_.c_str(), 0700);
        GTEST_SKIP() << "running as a user who may write anywhere";
    }
    EXPECT_THROW(file.Store("n", "s", "new"), Error);
    ::chmod(folder_.c_str(), 0700);
    // The failed Store left the earlier value "kept" in place.
    EXPECT_EQ(file.Lookup("n", "s"), "kept");
}

TEST_F(SecretFile, WithoutAKeyringSecretsGoToTheFile) {
    // In memory-only mode, KeepSecret reports File. The entry is then readable through TSecretFile
    // directly, and ForgetSecret removes it so FindSecret finds nothing.
    SetSecretStoreMemoryOnly(true);
    const std::string path = folder_ + "secrets.ini";
    EXPECT_EQ(KeepSecret("account:7", "/h/", "pw", path), TSecretPlace::File);
    EXPECT_EQ(TSecretFile(path).Lookup("account:7", "/h/"), "pw");
    EXPECT_EQ(FindSecret("account:7", "/h/", path), "pw");
    ForgetSecret("account:7", "/h/", path);
    EXPECT_FALSE(FindSecret("account:7", "/h/", path));
}

} // namespace
} // namespace tw
