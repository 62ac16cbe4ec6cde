// Checkpoints of the log beside a writer that commits many transactions in a row.
#include "store/lite_db.h"
#include "store/wal_checkpointer.h"
#include "store_test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace tw {
namespace {

class WalCheckpointerTest : public testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        db.SetDefaultDir(Folder());
        db.SetDatabase("test");
        db.SetDefaultExt(".db");
        db.SQLExec("create table t (id INTEGER PRIMARY KEY, body BLOB)");
    }
    // Commits `count` transactions of about five pages each; returns the log's largest size.
    std::uintmax_t Commit(int count) {
        const std::string body(20'000, 'x');
        std::uintmax_t largest = 0;
        for (int i = 0; i < count; ++i) {
            db.StartTransaction();
            db.SQLExec("insert into t (body) values (?)", {body});
            db.Commit();
            std::error_code error;
            const auto size = std::filesystem::file_size(Folder() + "test.db-wal", error);
            largest = std::max(largest, error ? 0 : size);
        }
        return largest;
    }
    std::uintmax_t StoreFileSize() const {
        return std::filesystem::file_size(Folder() + "test.db");
    }
    std::uintmax_t PageSize() {
        return static_cast<std::uintmax_t>(db.SQLValueInt("PRAGMA page_size", {}, 0));
    }

    TliteDB db;
};

TEST_F(WalCheckpointerTest, CheckpointsRunBesideTheWriterAndTheLogStaysBounded) {
    std::optional<TWalCheckpointer> checkpointer;
    checkpointer.emplace(db);
    ASSERT_TRUE(checkpointer->Active());
    // About 12,000 pages: three times the writer's own checkpoint size.
    const std::uintmax_t largestLog = Commit(2400);
    // The checkpoints run on their own thread; wait for the first one (bounded).
    for (int wait = 0; wait < 200 && checkpointer->Checkpoints() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(checkpointer->Checkpoints(), 0);
    // Pages reached the store file while the writer went on, and the log never held much
    // more than the writer's checkpoint size.
    EXPECT_GT(StoreFileSize(), 10'000'000u);
    EXPECT_LT(largestLog, 2 * TWalCheckpointer::kWriterCheckpointPages * (PageSize() + 24));
    checkpointer.reset();
    // Everything committed is there for another connection.
    auto reader = db.Clone();
    EXPECT_EQ(reader->SQLValueInt("select count(*) from t", {}, 0), 2400);
}

TEST_F(WalCheckpointerTest, TheWriterCheckpointsItselfAgainAfterwards) {
    { TWalCheckpointer checkpointer(db); }
    // 3,000 pages: with the engine's automatic checkpoints back, the log is started over
    // after about 1,000.
    const std::uintmax_t largestLog = Commit(600);
    EXPECT_LT(largestLog, 2 * TWalCheckpointer::kCheckpointPages * (PageSize() + 24));
}

} // namespace
} // namespace tw
