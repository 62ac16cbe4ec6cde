// Bulk cleanup of stored news: which items a cleanup selects (all, or those stored before an
// age, sparing unread and labelled or starred items on request), counting them, deleting them channel by
// channel in one transaction, and compacting the store file afterwards. The cleanup wizard
// and `tidewire-cli cleanup` both run these; the automatic retention by a channel's maximum
// is TNewsStore's and not this.
//
// Every value is bound; the condition text itself is fixed by the program.
#pragma once

#include "platform/date_time.h"
#include "store/sql_param.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

class TliteDB;

// The age entries of the wizard, in their order; the stored age is the days before today's
// midnight an item must have been stored at to go.
enum class TCleanupAge { All = 0, OneWeek, TwoWeeks, OneMonth, ThreeMonths };
inline constexpr int kCleanupAgeCount = 5;
// 0 for All.
int CleanupAgeDays(TCleanupAge age);

struct TCleanupOptions {
    // Days before today's midnight; items stored at or before that time go. 0 or less: every
    // age.
    int olderThanDays = 7;
    bool includeUnread = true;
    // Labelled and starred items go too (both are what the user chose to keep).
    bool includeLabelled = false;
    // Today's midnight, the base of the age; 0 takes Today().
    TDateTime today = 0;
};

// The condition on News rows (without "where"), with its values; empty text selects every
// row.
struct TCleanupCondition {
    std::string sql;
    std::vector<SQLParam> values;
};
TCleanupCondition CleanupCondition(const TCleanupOptions& options);

// Number of items the options select.
std::int64_t CountCleanupNews(TliteDB& db, const TCleanupOptions& options);

// Told after each slice of a few hundred rows and after each channel: how many channels are
// done of how many. Returning false cancels the cleanup, which then rolls back and deletes
// nothing.
using TCleanupProgress = std::function<bool(int done, int total)>;

struct TCleanupResult {
    std::int64_t deleted = 0;
    bool cancelled = false;
    std::int64_t remaining = 0; // items in the store afterwards
};

// Deletes the selected items of every channel, then those whose channel no longer exists (so
// that what goes matches the count), all in one transaction: a failure or a cancel leaves the
// store as it was (the failure is thrown on). The caller holds the SQL worker back.
TCleanupResult RunNewsCleanup(TliteDB& db, const TCleanupOptions& options,
                              const TCleanupProgress& progress = {});

// Size of the store in bytes as the engine sees it (pages times page size).
std::int64_t StoreSizeBytes(TliteDB& db);

// Compacts the store file (VACUUM) and returns the bytes freed. Runs on the given
// connection, which must not be inside a transaction; other connections must be idle.
std::int64_t CompactStore(TliteDB& db);

} // namespace tw
