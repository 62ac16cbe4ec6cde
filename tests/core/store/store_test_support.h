// A temporary folder per test, removed afterwards, and a message-box handler that records
// what would have been shown.
#pragma once

#include "app/message_box.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tw::testing {

// Each test gets its own new folder under the system temp directory; Folder() ends with a slash so
// callers can append file names directly.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tw-store-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then names the created folder;
        // the assert stops SetUp if the folder could not be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors while removing are ignored, so leftover files never fail a test.
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// While alive it is the installed message-box handler; Show records the text and answers with the
// request's default button instead of showing anything.
class RecordingMessages : public MessageBoxHandler {
public:
    RecordingMessages() { SetMessageBoxHandler(this); }
    ~RecordingMessages() override { SetMessageBoxHandler(nullptr); }
    int Show(const MessageRequest& request) override {
        shown.push_back(request.text);
        return request.defaultButton;
    }
    std::vector<std::string> shown;
};

} // namespace tw::testing
