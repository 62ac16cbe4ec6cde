// The enclosure_position table.
#include "store/enclosure_position.h"

#include "store/lite_db.h"
#include "store/result_data.h"

#include <algorithm>

namespace tw {

TEnclosurePositionStatement SaveEnclosurePositionStatement(std::string_view url,
                                                           std::int64_t positionMs,
                                                           std::int64_t durationMs) {
    // The updated time is taken by the engine when the statement runs, not when it is built, so a
    // statement that waits in a sink stamps the moment it was written.
    return {"insert or replace into enclosure_position (url, position, duration, updated) "
            "values (?, ?, ?, strftime('%s','now'))",
            {std::string(url), std::max<std::int64_t>(positionMs, 0),
             std::max<std::int64_t>(durationMs, 0)}};
}

void SaveEnclosurePosition(TliteDB& db, std::string_view url, std::int64_t positionMs,
                           std::int64_t durationMs) {
    const TEnclosurePositionStatement statement =
        SaveEnclosurePositionStatement(url, positionMs, durationMs);
    db.SQLExec(statement.sql, statement.values);
}

std::optional<TEnclosurePosition> LoadEnclosurePosition(TliteDB& db, std::string_view url) {
    std::optional<TEnclosurePosition> position;
    // With no row for the url the optional stays empty; each row read assigns it.
    db.SQLForEachRow(
        "select position, duration, updated from enclosure_position where url=?",
        {std::string(url)}, [&position](const TRowView& row) {
            position = TEnclosurePosition{row.AsInteger(0), row.AsInteger(1), row.AsInteger(2)};
        });
    return position;
}

// Example: a 30000 ms clip has a margin of min(5000, 3000) = 3000, so a stored place of 28000 is
// at or past 27000 and playing starts over. A 600000 ms episode stopped at 100000 resumes at
// 98000, and one stopped at 1500 resumes at 0. With an unknown duration of 0 the place never
// counts as finished.
std::int64_t ResumePositionMs(const std::optional<TEnclosurePosition>& position) {
    if (!position || position->positionMs <= 0)
        return 0;
    // A short clip counts as finished a tenth before its end, not seconds before.
    const std::int64_t margin = std::min(kFinishedMarginMs, position->durationMs / 10);
    if (position->durationMs > 0 && position->positionMs >= position->durationMs - margin)
        return 0;
    return std::max<std::int64_t>(position->positionMs - kResumeRewindMs, 0);
}

} // namespace tw
