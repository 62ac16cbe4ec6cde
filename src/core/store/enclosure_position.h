// Where the player stopped in each enclosure, kept in enclosure_position (a store feature)
// by the enclosure's address, so the same episode listed by two items or played from its
// downloaded file resumes at one place, across restarts. A row is written on pause, stop,
// close, a switch to another enclosure, exit, and now and then while playing; the player
// writes through the statement sink, so the interface thread never waits for the disk.
#pragma once

#include "store/sql_param.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// One stored position. Times are milliseconds; a duration of 0 is unknown (a stream that
// never told its length).
struct TEnclosurePosition {
    std::int64_t positionMs = 0;
    std::int64_t durationMs = 0;
    std::int64_t updated = 0; // seconds since 1970 (UTC) of the last write
};

// The statement that keeps the position of `url`, for a statement sink. Negative times are
// kept as 0.
struct TEnclosurePositionStatement {
    std::string sql;
    std::vector<SQLParam> values;
};
TEnclosurePositionStatement SaveEnclosurePositionStatement(std::string_view url,
                                                           std::int64_t positionMs,
                                                           std::int64_t durationMs);
void SaveEnclosurePosition(TliteDB& db, std::string_view url, std::int64_t positionMs,
                           std::int64_t durationMs);
std::optional<TEnclosurePosition> LoadEnclosurePosition(TliteDB& db, std::string_view url);

// How far before the stored place playing resumes, so the listener hears the last words again.
inline constexpr std::int64_t kResumeRewindMs = 2000;
// A position this close to the end (a tenth of a shorter clip) counts as finished: the next
// play starts over.
inline constexpr std::int64_t kFinishedMarginMs = 5000;

// Where playing of an enclosure with the stored `position` starts: a little before the
// stored place, or 0 when nothing is stored, the place is at the very start, or the
// enclosure was played to (nearly) its end.
std::int64_t ResumePositionMs(const std::optional<TEnclosurePosition>& position);

} // namespace tw
