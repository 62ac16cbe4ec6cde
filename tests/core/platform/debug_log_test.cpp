// The debug log: off until switched on, one whole line per call from any thread, and the
// text of a dropped exception.
#include "platform/debug_log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tw {
namespace {

// Every test of this program writes to one file: the log opens its output on the first
// line it writes, so the file is named before any test runs.
const std::string& LogFile() {
    // The pid keeps concurrent runs apart, and removing the file drops a leftover, so line counts
    // start from this run's output.
    static const std::string name = [] {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("tw-debug-log-" + std::to_string(::getpid())))
                                     .string();
        std::filesystem::remove(path);
        ::setenv("TIDEWIRE_DEBUG_FILE", path.c_str(), 1);
        return path;
    }();
    return name;
}

// Each call reads the file anew from the start. If the file does not exist yet, the result is
// empty.
std::vector<std::string> Lines() {
    std::ifstream file(LogFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

class DebugLogTest : public ::testing::Test {
protected:
    // LogFile runs first so the variable is set before anything can log. The line count taken here
    // lets NewLines skip what earlier tests wrote to the shared file.
    void SetUp() override {
        LogFile();
        EnableDebugLog(false);
        start_ = Lines().size();
    }
    void TearDown() override { EnableDebugLog(false); }
    std::vector<std::string> NewLines() const {
        std::vector<std::string> lines = Lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(start_), lines.end()};
    }
    std::size_t start_ = 0;
};

TEST_F(DebugLogTest, WritesNothingWhileOffAndStampedLinesWhileOn) {
    DebugLog("test", "not written");
    EXPECT_FALSE(DebugLogEnabled());
    EnableDebugLog(true);
    EXPECT_TRUE(DebugLogEnabled());
    DebugLog("test", "written");
    EnableDebugLog(false);
    DebugLog("test", "not written either");

    const std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    // A line is a date and time to milliseconds, a bracketed number, then "tag: text".
    const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] test: written)");
    EXPECT_TRUE(std::regex_match(lines[0], stamped)) << lines[0];
}

// LogDroppedError is called inside the catch and appends the current exception's text after the
// message. A throw that is not an std::exception shows up as "unknown exception".
TEST_F(DebugLogTest, DroppedErrorsCarryTheirText) {
    EnableDebugLog(true);
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        LogDroppedError("store", "row not written");
    }
    try {
        throw 42;
    } catch (...) {
        LogDroppedError("store", "odd throw");
    }
    const std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("store: row not written: disk full"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("store: odd throw: unknown exception"), std::string::npos) << lines[1];
}

// Four threads write 200 lines of over 100 characters each. The test needs exactly 800 lines, each
// matching the whole pattern, so no two writes may interleave within a line.
TEST_F(DebugLogTest, LinesFromManyThreadsStayWhole) {
    EnableDebugLog(true);
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                DebugLog("worker", "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                       std::string(100, 'x'));
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
    const std::regex whole(R"(.* \[\d+\] worker: thread \d line \d+x{100})");
    for (const std::string& line : lines)
        ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

} // namespace
} // namespace tw
