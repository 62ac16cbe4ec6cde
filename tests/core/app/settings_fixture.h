// A temporary home folder with its own configuration, data and resource folders, so that
// settings tests never see the user's files, keyring or proxy.
#pragma once

#include "app/message_box.h"
#include "platform/paths.h"
#include "platform/secret_store.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tw {

// Takes the place of the message box: it records each text and answers with the request's default
// button, so the code under test goes on as if that button were chosen.
class RecordingMessages : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override {
        texts.push_back(request.text);
        return request.defaultButton;
    }
    std::vector<std::string> texts;
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("tw-settings-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same process id and test name.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "resources/Language");
        // home_ ends in '/' because SettingsPath appends the file name directly.
        home_ = (root_ / "home").string() + "/";
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("TIDEWIRE_RESOURCES", (root_ / "resources").c_str(), 1);
        // Removes the proxy variables, so a test sees only the proxy settings it writes itself.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"})
            ::unsetenv(name);
        // Passwords go to an in-memory store, never to the user's keyring.
        SetSecretStoreMemoryOnly(true);
        SetMessageBoxHandler(&messages_);
        // A link hook on the search path (the test programs have none beside them).
        hookFolder_ = (root_ / "bin").string();
        std::filesystem::create_directories(hookFolder_);
        // An executable shell script named tidewire-hook, put on PATH so lookups of the hook find
        // it.
        WriteFileAtomically(hookFolder_ + "/tidewire-hook", "#!/bin/sh\n");
        ::chmod((hookFolder_ + "/tidewire-hook").c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        ::setenv("PATH", (hookFolder_ + ":" + savedPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", savedPath_.c_str(), 1);
        // The handler points at messages_, which dies with the fixture, so it is unset before that
        // happens.
        SetMessageBoxHandler(nullptr);
        std::filesystem::remove_all(root_);
    }

    // The settings file sits directly inside home_.
    std::string SettingsPath() const { return home_ + "Tidewire.ini"; }
    void WriteFile(const std::string& path, const std::string& content) {
        ForceDirectories(std::filesystem::path(path).parent_path().string());
        WriteFileAtomically(path, content);
    }
    std::string Content(const std::string& path) {
        return ReadWholeFile(path).value_or("<missing>");
    }

    std::filesystem::path root_;
    std::string home_;
    std::string hookFolder_;
    std::string savedPath_;
    RecordingMessages messages_;
};

} // namespace tw
