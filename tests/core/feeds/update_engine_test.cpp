// The update engine's pieces that need no server: the shared text lists, the due rule, the
// balloon text, the timer rules, and the text measures of the worker.
#include "feeds/rss_thread.h"
#include "feeds/thread_strings.h"
#include "feeds/update_batch.h"
#include "feeds/update_engine.h"
#include "feeds/update_schedule.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace tw {
namespace {

// ContainsNode compares the whole node reference, the part before the bar in these entries, so "1"
// and "1234" match neither "12" nor "123".
TEST(ThreadStrings, ReferencesMatchWholeAndRemovalTakesTheLastEntry) {
    TThreadStrings list;
    list.Add("12|0");
    list.Add("123|1");
    list.Add("12|2");
    EXPECT_TRUE(list.ContainsNode("12"));
    EXPECT_TRUE(list.ContainsNode("123"));
    EXPECT_FALSE(list.ContainsNode("1"));
    EXPECT_FALSE(list.ContainsNode("1234"));

    // Two entries carry node "12", and the Get checks below show that RemoveNode drops the later
    // one, "12|2", while the other entries keep their order.
    EXPECT_TRUE(list.RemoveNode("12"));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(*list.Get(0), "12|0");
    EXPECT_EQ(*list.Get(1), "123|1");
    EXPECT_FALSE(list.RemoveNode("99"));

    // TakeFirst hands out entries from the front, and gives an empty result once the list is
    // drained.
    EXPECT_EQ(*list.TakeFirst(), "12|0");
    EXPECT_EQ(*list.TakeFirst(), "123|1");
    EXPECT_FALSE(list.TakeFirst());
}

// InExecSQL also covers a batch the worker has taken but not yet finished. It stays true after
// TakeFirst and becomes false only on Done, so a node being stored still counts as busy.
TEST(BatchList, NodeStaysInExecSqlUntilTheWorkerIsDone) {
    TBatchList batches;
    auto batch = std::make_unique<TUpdateBatch>();
    batch->channel.Ref = "7";
    batches.Add(std::move(batch));
    EXPECT_TRUE(batches.InExecSQL("7"));
    auto taken = batches.TakeFirst();
    ASSERT_TRUE(taken);
    EXPECT_EQ(batches.Count(), 0u);
    EXPECT_TRUE(batches.InExecSQL("7")); // being stored
    batches.Done("7");
    EXPECT_FALSE(batches.InExecSQL("7"));

    // Ref "1" is added twice, so the list holds three batches before the removal below.
    for (const char* ref : {"1", "2", "1"}) {
        auto next = std::make_unique<TUpdateBatch>();
        next->channel.Ref = ref;
        batches.Add(std::move(next));
    }
    // RemoveNode takes out only one of the two "1" batches. Count goes from 3 to 2, and the
    // remaining "1" batch keeps the node in InExecSQL.
    EXPECT_TRUE(batches.RemoveNode("1"));
    EXPECT_EQ(batches.Count(), 2u);
    EXPECT_TRUE(batches.InExecSQL("1"));
    // ClearList drops the waiting batches, so their nodes no longer count as in progress.
    batches.ClearList();
    EXPECT_FALSE(batches.InExecSQL("2"));
}

// Downloaded batches are not removed by RemoveNode and are kept by ClearList. Items batches are
// dropped, so of "1", "2" and "3" only "1" and "3" remain.
TEST(BatchList, AStopKeepsTheRecordOfDownloadsThatBroughtNothingNew) {
    TBatchList batches;
    for (auto [ref, kind] :
         {std::pair{"1", TUpdateBatch::Kind::Downloaded}, std::pair{"2", TUpdateBatch::Kind::Items},
          std::pair{"3", TUpdateBatch::Kind::Downloaded}}) {
        auto batch = std::make_unique<TUpdateBatch>();
        batch->channel.Ref = ref;
        batch->kind = kind;
        batches.Add(std::move(batch));
    }
    EXPECT_FALSE(batches.RemoveNode("1"));
    batches.ClearList();
    EXPECT_EQ(batches.Count(), 2u);
    EXPECT_TRUE(batches.InExecSQL("1"));
    EXPECT_FALSE(batches.InExecSQL("2"));
    // TakeFirst gets "1" and TakeAll gets the one left, "3". Unlike a TakeFirst batch, the batch
    // from TakeAll is not reported by InExecSQL afterwards.
    EXPECT_EQ(batches.TakeFirst()->Ref(), "1");
    EXPECT_EQ(batches.TakeAll().size(), 1u);
    EXPECT_FALSE(batches.InExecSQL("3"));
}

TEST(BatchList, AFullListHoldsTheDownloaderUntilABatchIsTakenOrAStop) {
    TBatchList batches;
    const auto batchOf = [](std::string ref) {
        auto batch = std::make_unique<TUpdateBatch>();
        batch->channel.Ref = std::move(ref);
        return batch;
    };
    // This fills the list to its cap, so the next Add has to wait.
    for (std::size_t i = 0; i < kMaxWaitingBatches; ++i)
        batches.Add(batchOf(std::to_string(i)));

    std::atomic<bool> added{false};
    std::thread downloader([&] {
        batches.Add(batchOf("late"));
        added = true;
    });
    // The 150 ms pause gives the thread time to reach Add, so a still-false flag shows that Add is
    // waiting rather than not yet started.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(added); // waits for the SQL worker
    EXPECT_EQ(batches.TakeFirst()->Ref(), "0");
    downloader.join();
    // Taking "0" frees one place, the waiting "late" batch fills it, and the count is back at the
    // cap.
    EXPECT_EQ(batches.Count(), kMaxWaitingBatches);

    // A stop lets the batch through at once, so that stopping never waits for the store.
    std::atomic<bool> stop{false};
    // With the stop predicate true, Add goes past the cap, so the list ends one above
    // kMaxWaitingBatches.
    std::thread stopped([&] { batches.Add(batchOf("stopped"), [&] { return stop.load(); }); });
    stop = true;
    stopped.join();
    EXPECT_EQ(batches.Count(), kMaxWaitingBatches + 1);

    // A waiting take returns with nothing when woken.
    TBatchList empty;
    // The wake count is read before the waker starts. A Wake that lands before TakeFirstWaiting
    // begins still ends the wait, well before the 30 s limit.
    const std::uint64_t seen = empty.Wakes();
    std::thread waker([&] { empty.Wake(); });
    EXPECT_FALSE(empty.TakeFirstWaiting(std::chrono::seconds(30), seen));
    waker.join();
}

TEST(UpdateEngine, IsDueComparesWholeMinutesWithTheInterval) {
    // TDateTime counts days, so 0.5 is noon and one minute is 1/1440 of a day.
    const TDateTime now = EncodeDate(2024, 5, 1) + 0.5;
    const double minute = 1.0 / (24 * 60);
    struct Case {
        double minutesAgo;
        int interval;
        bool applyAll;
        int ttl;
        bool due;
    };
    // Only whole minutes count: 121 minutes is past an interval of 120, but 120 and 120.5 are not.
    // With applyAll the TTL of 30 replaces the interval, so 31 minutes is due against 120 and 29
    // is not due even against 10. A DownTime 1e6 minutes back is due under a daily interval.
    const Case cases[] = {
        {121, 120, false, 30, true}, {120, 120, false, 30, false}, {120.5, 120, false, 30, false},
        {31, 120, true, 30, true},   {29, 10, true, 30, false},    {1e6, 1440, false, 30, true},
    };
    for (const Case& c : cases) {
        TChannelEntry entry;
        entry.DownTime = now - c.minutesAgo * minute;
        entry.Interval = c.interval;
        TUpdateSettings settings;
        settings.ApplyAllChannel = c.applyAll;
        settings.TTL = c.ttl;
        EXPECT_EQ(IsDue(entry, settings, now), c.due) << c.minutesAgo << " " << c.interval;
    }
}

TEST(UpdateEngine, BalloonText) {
    // The text is compared byte for byte, including the comma with no space after it.
    EXPECT_EQ(UpdateBalloonText("Tech", 3), "[Tech] update successfully,add 3 news items!");
    EXPECT_EQ(kUpdateBalloonTitle, "Information");
}

TEST(UpdateSchedule, TimersFollowTheStartAndAutoUpdateRules) {
    // Both flags true gives a 30-minute first interval, and true in the second place alone gives
    // 10 minutes. With the second argument false the timer stays off.
    EXPECT_EQ(InitialAutoUpdateTimer(true, true).intervalMs, 30 * 60 * 1000);
    EXPECT_EQ(InitialAutoUpdateTimer(false, true).intervalMs, 10 * 60 * 1000);
    EXPECT_FALSE(InitialAutoUpdateTimer(false, false).enabled);

    TTimerState timer = InitialAutoUpdateTimer(false, true);
    // Each tick asks for the due feeds to be queued and resets the timer to the regular interval.
    EXPECT_TRUE(OnAutoUpdateTimer(timer).enqueueDue);
    EXPECT_EQ(timer.intervalMs, kAutoUpdateIntervalMs);

    // From these cases, OnStartTimer queues due feeds only when its first two arguments are false
    // and its third is true. Icons are refreshed when the first is false and the second true.
    EXPECT_FALSE(OnStartTimer(true, false, true).refreshSiteIcons);
    EXPECT_TRUE(OnStartTimer(false, false, true).enqueueDue);
    EXPECT_FALSE(OnStartTimer(false, true, true).enqueueDue);
    EXPECT_TRUE(OnStartTimer(false, true, true).refreshSiteIcons);
    EXPECT_FALSE(OnStartTimer(false, false, false).enqueueDue);

    bool autoUpdate = false;
    TTimerState off{kAutoUpdateIntervalMs, false};
    // SwitchAutoUpdateOn returns true only when it changes the state. It enables the timer with
    // the switched-on interval, and a second call on an enabled timer returns false.
    EXPECT_TRUE(SwitchAutoUpdateOn(autoUpdate, off));
    EXPECT_TRUE(autoUpdate);
    EXPECT_TRUE(off.enabled);
    EXPECT_EQ(off.intervalMs, kAutoUpdateSwitchedOnMs);
    EXPECT_FALSE(SwitchAutoUpdateOn(autoUpdate, off));
    EXPECT_TRUE(SwitchAutoUpdateOff(autoUpdate, off));
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(OnFirstChannelsImported(true, true).enqueueDue);
}

TEST(RssThread, TextLengthAndCutCountCharacters) {
    // The length is counted in UTF-16 units: two-byte é and three-byte 中 are one unit each, and a
    // four-byte sequence is two.
    EXPECT_EQ(Utf16Length("abc"), 3);
    EXPECT_EQ(Utf16Length("h\xC3\xA9llo"), 5);     // é
    EXPECT_EQ(Utf16Length("\xE4\xB8\xAD"), 1);     // 中
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2); // an emoji: two UTF-16 units
    // ASCII runs are counted eight bytes at a time: a character after a run of any length.
    for (std::size_t run = 0; run <= 17; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Utf16Length(std::string(run, 'a') + "\xF0\x9F\x98\x80" + std::string(9, 'b')),
                  static_cast<int>(run) + 2 + 9);
    }
    // The cut counts characters, not bytes, so two characters of "héllo" keep both bytes of é. A
    // limit beyond the length returns the whole text.
    EXPECT_EQ(CutCharacters("h\xC3\xA9llo", 2), "h\xC3\xA9");
    EXPECT_EQ(CutCharacters("abc", 5), "abc");
    EXPECT_EQ(CutCharacters("\xE4\xB8\xAD\xE6\x96\x87", 1), "\xE4\xB8\xAD");
}

} // namespace
} // namespace tw
