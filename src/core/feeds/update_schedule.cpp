// The rules of the update timers.
#include "feeds/update_schedule.h"

namespace tw {

// The first interval depends only on startRunUpdate, and the enabled flag copies autoUpdate. A
// window with auto update off therefore starts with its timer disabled, whichever interval it
// carries.
TTimerState InitialAutoUpdateTimer(bool startRunUpdate, bool autoUpdate) {
    return {startRunUpdate ? kAutoUpdateIntervalMs : kFirstAutoUpdateShortMs, autoUpdate};
}

TScheduleAction OnStartTimer(bool treeEmpty, bool asIE, bool startRunUpdate) {
    TScheduleAction action;
    if (treeEmpty)
        return action;
    // An empty tree returns early with both flags false, so no site icons are refreshed and
    // nothing is queued. With asIE set, nothing is queued at start even when startRunUpdate is on;
    // the icons are still refreshed.
    action.refreshSiteIcons = true;
    action.enqueueDue = !asIE && startRunUpdate;
    return action;
}

TScheduleAction OnAutoUpdateTimer(TTimerState& timer) {
    // After the short first wait (10 minutes, or 1.5 seconds after switching on), the timer
    // settles at the regular 30 minutes. Every firing queues the due channels, whatever the
    // interval was.
    if (timer.intervalMs != kAutoUpdateIntervalMs)
        timer.intervalMs = kAutoUpdateIntervalMs;
    TScheduleAction action;
    action.enqueueDue = true;
    return action;
}

bool SwitchAutoUpdateOn(bool& autoUpdate, TTimerState& timer) {
    if (autoUpdate)
        return false;
    // This is reached only on a real change from off to on, so an already running timer keeps its
    // interval.
    timer.intervalMs = kAutoUpdateSwitchedOnMs;
    autoUpdate = true;
    timer.enabled = true;
    return true;
}

bool SwitchAutoUpdateOff(bool& autoUpdate, TTimerState& timer) {
    if (!autoUpdate)
        return false;
    autoUpdate = false;
    timer.enabled = false;
    return true;
}

TScheduleAction OnFirstChannelsImported(bool asIE, bool startRunUpdate) {
    TScheduleAction action;
    action.enqueueDue = !asIE && startRunUpdate;
    return action;
}

} // namespace tw
