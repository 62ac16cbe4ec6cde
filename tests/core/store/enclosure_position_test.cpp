// Player positions by enclosure address: the round trip through a new connection (a
// restart), replacing, and where playing resumes.
#include "store/data_module.h"
#include "store/enclosure_position.h"
#include "store/lite_db.h"
#include "store_test_support.h"

#include <gtest/gtest.h>
#include <memory>

namespace tw {
namespace {

class EnclosurePositionTest : public testing::TempFolderTest {};

TEST_F(EnclosurePositionTest, PositionsSurviveARestartAndAreReplacedByAddress) {
    const std::string url = "https://cdn.example/ep%201.mp3?a='b'";
    {
        TDataModule dm(Folder());
        EXPECT_FALSE(LoadEnclosurePosition(dm.DB(), url));
        SaveEnclosurePosition(dm.DB(), url, 61000, 1800000);
        SaveEnclosurePosition(dm.DB(), "https://cdn.example/other.mp3", 5000, 0);
        // Through the statement sink, as the player writes.
        const TEnclosurePositionStatement statement =
            SaveEnclosurePositionStatement(url, 125500, 1800000);
        dm.Statements().QueueSQL(statement.sql, statement.values, true);
    }
    TDataModule reopened(Folder());
    const std::optional<TEnclosurePosition> kept = LoadEnclosurePosition(reopened.DB(), url);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->positionMs, 125500);
    EXPECT_EQ(kept->durationMs, 1800000);
    EXPECT_GT(kept->updated, 1600000000);
    EXPECT_EQ(reopened.DB().SQLValueInt("select count(*) from enclosure_position", {}, -1), 2);
    // Negative times (a player that knows no duration yet) are kept as 0.
    SaveEnclosurePosition(reopened.DB(), url, -1, -1);
    EXPECT_EQ(LoadEnclosurePosition(reopened.DB(), url)->positionMs, 0);
    EXPECT_EQ(LoadEnclosurePosition(reopened.DB(), url)->durationMs, 0);
}

TEST_F(EnclosurePositionTest, ResumesALittleBeforeTheStoredPlaceUnlessFinished) {
    struct Case {
        std::optional<TEnclosurePosition> stored;
        std::int64_t resume;
    };
    const Case cases[] = {
        {std::nullopt, 0},
        {TEnclosurePosition{0, 600000}, 0},
        {TEnclosurePosition{1500, 600000}, 0},        // within the rewind: from the start
        {TEnclosurePosition{61000, 600000}, 59000},   // two seconds back
        {TEnclosurePosition{61000, 0}, 59000},        // a stream of unknown length
        {TEnclosurePosition{594000, 600000}, 592000}, // six seconds before the end
        {TEnclosurePosition{596000, 600000}, 0},      // in the last five: finished
        {TEnclosurePosition{600000, 600000}, 0},
        {TEnclosurePosition{650000, 600000}, 0}, // past a duration that was short
        {TEnclosurePosition{8000, 15000}, 6000}, // a short clip keeps its middle
        {TEnclosurePosition{14000, 15000}, 0},   // and ends a tenth before its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->positionMs : -1);
        EXPECT_EQ(ResumePositionMs(c.stored), c.resume);
    }
}

} // namespace
} // namespace tw
