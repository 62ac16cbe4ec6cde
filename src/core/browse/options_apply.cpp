// Channel defaults and the autostart entry, applied from the options.
#include "browse/options_apply.h"

#include "app/global.h"
#include "browse/channel_tree.h"
#include "platform/errors.h"
#include "platform/xdg_entries.h"
#include "store/statement_sink.h"

#include <algorithm>

namespace tw {

// A value that is not a choice, such as 50, maps to index 3, the 60-minute choice; 45 maps to
// index 2.
int IntervalChoiceIndex(int minutes) {
    const auto found = std::find(kIntervalChoices.begin(), kIntervalChoices.end(), minutes);
    return found == kIntervalChoices.end() ? 3 : static_cast<int>(found - kIntervalChoices.begin());
}

int IntervalChoiceMinutes(int index) {
    // A negative index or one of 8 or more gives 60, the minutes of index 3.
    if (index < 0 || index >= static_cast<int>(kIntervalChoices.size()))
        return 60;
    return kIntervalChoices[static_cast<size_t>(index)];
}

bool ApplyChannelDefaults(TGlobal& global, TStatementSink& sink, TChannelTree* tree, bool applyAll,
                          int minutes, int maxNews) {
    // The flag is stored before the early return, so it is kept even when no channel is written.
    global.ApplyAllChannel = applyAll;
    if (!applyAll || (global.TTL == minutes && global.MaximumItems == maxNews))
        return false;
    global.MaximumItems = static_cast<int16_t>(maxNews);
    global.TTL = static_cast<int16_t>(minutes);
    // One statement rewrites every Channel row; the final argument starts it at once instead of
    // leaving it queued.
    sink.QueueSQL("update Channel set interval=?,maxnews=?", {minutes, maxNews}, true);
    if (tree) {
        // This keeps the in-memory records in step with the rewritten rows. Watches have IsChannel
        // false and keep their values.
        tree->ForEach([minutes, maxNews](TTreeNode& node) {
            TNodeInfo* info = node.Data();
            if (info && info->IsChannel) {
                info->Interval = minutes;
                info->MaxNews = maxNews;
            }
        });
    }
    return true;
}

bool ApplyAutoRun(TGlobal& global, bool wanted, std::string* problem, const std::string& program) {
    // When nothing is asked to change, the entry is not touched.
    if (wanted == global.AutoRun)
        return global.AutoRun;
    try {
        // Enabling yields whether the entry now exists. Disabling yields success, so AutoRun is
        // left true when the removal failed.
        global.AutoRun = wanted ? EnableAutoRun(program) : !DisableAutoRun();
    } catch (const Error& error) {
        // The entry could not be written: the program does not start with the session.
        global.AutoRun = false;
        if (problem)
            *problem = error.what();
        return false;
    }
    // A removal that failed without throwing leaves AutoRun true and names the entry's path.
    if (!wanted && global.AutoRun && problem)
        *problem = "the autostart entry " + AutostartEntryPath() + " could not be removed";
    return global.AutoRun;
}

} // namespace tw
