// Private folders for one test of the cross-process hand-off: runtime, configuration and
// home folders under /tmp (socket paths must stay short), and the environment that points
// the programs under test at them.
#pragma once

#include "platform/local_message.h"
#include "platform/registry_store.h"
#include "platform/single_instance.h"
#include "process_util.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace tw::test {

class HandOffFixture : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::path("/tmp") /
                ("tw-hk-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
        std::filesystem::remove_all(root_);
        for (const char* sub : {"run", "config", "home", "data"})
            std::filesystem::create_directories(root_ / sub);
        socketPath_ = SocketOf((root_ / "home").string());
        record_ = root_ / "record.txt";
        environment_ = EnvironmentWith({
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"HOME", (root_ / "home").string()},
            {"TIDEWIRE_HOME", (root_ / "home").string()},
            {"TW_TEST_RECORD", record_.string()},
            {"TW_TEST_ARGS", (root_ / "args.txt").string()},
        });
    }
    void TearDown() override {
        for (pid_t pid : started_)
            Stop(pid);
        std::filesystem::remove_all(root_);
    }

    // Where the reader of a data folder listens in this test's runtime folder.
    std::string SocketOf(const std::string& homeFolder) const {
        return (root_ / "run" / "tidewire" / ("reader-" + HomeFolderTag(homeFolder) + ".sock"))
            .string();
    }
    std::string RegistryPath() const {
        return (root_ / "config" / "tidewire" / "registry.ini").string();
    }
    void WriteExchange(const std::string& name, const std::string& text) {
        RegistryStore store(RegistryPath());
        ASSERT_TRUE(store.Open());
        store.WriteText("Exchange", name, text);
    }

    // Starts a program under test; it is stopped at the end if it is still running.
    pid_t Launch(const std::vector<std::string>& argv, const std::string& output = {}) {
        const pid_t pid = Start(argv, environment_, output);
        EXPECT_GT(pid, 0) << argv[0];
        if (pid > 0)
            started_.push_back(pid);
        return pid;
    }
    // Runs a program to its end (bounded) and returns its exit status, -1 when it hung.
    int Run(const std::vector<std::string>& argv, const std::string& output = {}) {
        const pid_t pid = Launch(argv, output);
        const auto status = WaitForExit(pid, std::chrono::seconds(20));
        if (status)
            std::erase(started_, pid);
        return status.value_or(-1);
    }
    std::string Record() const { return ReadFile(record_); }
    // A reader is up once it listens and has published where.
    bool ReaderReady() const {
        const auto handle = RegistryStore(RegistryPath()).Query("Exchange", "handle");
        return handle && handle->text == socketPath_ && IsWindow(socketPath_);
    }

    static inline int counter_ = 0;
    std::filesystem::path root_;
    std::filesystem::path record_;
    std::string socketPath_;
    std::vector<std::string> environment_;
    std::vector<pid_t> started_;
};

} // namespace tw::test
