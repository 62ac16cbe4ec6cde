// The per-channel fetch state file: values survive a restart, belong to one address, and a
// damaged file costs nothing but the hints.
#include "feeds/fetch_state.h"
#include "platform/paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tw {
namespace {

class FetchState : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tw-fetchstate-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        fileName_ = FetchStateFileName(folder_.string() + "/");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
    std::string fileName_;
};

TEST_F(FetchState, ValuesSurviveARestart) {
    const std::string odd = "http://example.org/a\tb\\c\nd";
    {
        TFetchStateStore store(fileName_);
        store.RecordValidators(1, "http://example.org/rss", "W/\"x\"",
                               "Sat, 12 Dec 2026 10:00:00 GMT");
        store.RecordMovedTo(2, odd, "http://example.org/moved");
        store.RecordRetryAfter(3, "http://busy.example.org/", std::time(nullptr) + 3600);
        store.RecordRetryAfter(4, "http://was-busy.example.org/", std::time(nullptr) - 10);
        store.Flush();
    }
    EXPECT_EQ(fileName_, folder_.string() + "/Data/lib/FetchState.lib");
    TFetchStateStore reread(fileName_);
    ASSERT_TRUE(reread.Find(1, "http://example.org/rss"));
    EXPECT_EQ(reread.Find(1, "http://example.org/rss")->etag, "W/\"x\"");
    EXPECT_EQ(reread.Find(1, "http://example.org/rss")->lastModified,
              "Sat, 12 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(reread.FetchAddress(2, odd), "http://example.org/moved");
    EXPECT_TRUE(reread.Postponed(3));
    EXPECT_NEAR(reread.RetryNotBefore(3), Now() + 1.0 / 24, 10.0 / 86400);
    EXPECT_FALSE(reread.Postponed(4));
    EXPECT_FALSE(reread.Find(4, "http://was-busy.example.org/")); // nothing left worth keeping
}

TEST_F(FetchState, ARecordBelongsToTheAddressItWasLearntFor) {
    TFetchStateStore store(fileName_);
    store.RecordMovedTo(1, "http://old.example.org/rss", "http://new.example.org/rss");
    store.RecordValidators(1, "http://old.example.org/rss", "\"e\"", "");
    EXPECT_EQ(store.FetchAddress(1, "http://other.example.org/rss"),
              "http://other.example.org/rss");
    EXPECT_FALSE(store.Find(1, "http://other.example.org/rss"));

    // Learning about the new address replaces what was known about the old one.
    store.RecordValidators(1, "http://other.example.org/rss", "\"f\"", "");
    EXPECT_FALSE(store.Find(1, "http://old.example.org/rss"));

    // A new move drops validators that described the former place.
    store.RecordMovedTo(1, "http://other.example.org/rss", "http://third.example.org/rss");
    EXPECT_EQ(store.Find(1, "http://other.example.org/rss")->etag, "");

    store.Forget(1);
    EXPECT_FALSE(store.Find(1, "http://other.example.org/rss"));
}

TEST_F(FetchState, AForeignOrDamagedFileStartsAfresh) {
    ForceDirectories(folder_.string() + "/Data/lib");
    WriteFileAtomically(fileName_, "TidewireFetchState 1\n"
                                   "12\thttp://a/\t\t\"e\"\t\t0\n"
                                   "x\tbroken\n"
                                   "13\thttp://b/\t\t\"e\"\t\tnot-a-number\n");
    TFetchStateStore store(fileName_);
    EXPECT_TRUE(store.Find(12, "http://a/"));
    EXPECT_FALSE(store.Find(13, "http://b/"));

    WriteFileAtomically(fileName_, "something else\n12\thttp://a/\t\t\"e\"\t\t0\n");
    TFetchStateStore foreign(fileName_);
    EXPECT_FALSE(foreign.Find(12, "http://a/"));
}

} // namespace
} // namespace tw
