// What applying the options changes outside the settings themselves: the update interval
// choices of the options and channel dialogs, the channel defaults written to every channel,
// and starting with the session. The options dialog and `tidewire-cli config set` both call
// these, so the two agree.
#pragma once

#include <array>
#include <string>

namespace tw {

class TChannelTree;
class TGlobal;
class TStatementSink;

// Minutes of the eight interval choices ("10 minute" … "1 day"); the third choice reads
// "43 minute" in the shipped texts and stands for 45 minutes.
inline constexpr std::array<int, 8> kIntervalChoices = {10, 30, 45, 60, 120, 300, 720, 1440};
// The choice showing `minutes`; a value that is not a choice shows "1 hour" (index 3).
int IntervalChoiceIndex(int minutes);
// The minutes of a choice; an index outside the table stands for 60.
int IntervalChoiceMinutes(int index);

// With `applyAll`, makes `minutes` and `maxNews` the defaults and, when either differs from
// the settings, writes them to every channel row (queued on `sink`, started at once) and to
// the channels of `tree` (may be null). Sets ApplyAllChannel in every case. Returns whether
// the channels were written.
bool ApplyChannelDefaults(TGlobal& global, TStatementSink& sink, TChannelTree* tree, bool applyAll,
                          int minutes, int maxNews);

// Starting with the session: writes or removes the autostart entry when `wanted` differs from
// AutoRun, and returns the AutoRun that holds afterwards. A failure leaves AutoRun as the
// entry stands and gives the reason in `problem`. `program` is the reader the entry starts
// (empty: this executable).
bool ApplyAutoRun(TGlobal& global, bool wanted, std::string* problem = nullptr,
                  const std::string& program = {});

} // namespace tw
