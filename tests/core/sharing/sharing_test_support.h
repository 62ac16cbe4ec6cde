// A temporary folder per test for the favorites tests, removed afterwards, and the path of a
// favorites fixture.
#pragma once

#include "platform/paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace tw::testing {

class SharingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tw-sharing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Folder() const { return folder_; }
    void Write(const std::string& relative, const std::string& content) {
        const std::filesystem::path path = folder_ + relative;
        std::filesystem::create_directories(path.parent_path());
        WriteFileAtomically(path.string(), content);
    }

private:
    std::string folder_;
};

inline std::string FavoritesFixture(const std::string& name) {
    return std::string(TW_TEST_DATA_DIR) + "/favorites/" + name;
}

} // namespace tw::testing
