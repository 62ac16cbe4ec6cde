// When updates start: the rules of the start timer, the auto-update timer, the Auto Update
// menu commands and the import wizard's "first channels imported" message, as plain
// decisions. The window owns the real timers and calls these when they fire or when the
// user switches auto update; each answer says how to set the timer and whether to queue
// all channels (with flag 0, so only due channels are fetched, and channels whose server
// asked to wait are left alone).
#pragma once

namespace tw {

inline constexpr int kStartTimerMs = 10000;
inline constexpr int kAutoUpdateIntervalMs = 1800000;  // 30 minutes
inline constexpr int kFirstAutoUpdateShortMs = 600000; // 10 minutes
inline constexpr int kAutoUpdateSwitchedOnMs = 1500;

struct TTimerState {
    int intervalMs = 0;
    bool enabled = false;
};

// What a timer event asks of the window.
struct TScheduleAction {
    bool enqueueDue = false; // EnqueueUpdate(all, flag 0) and the tray animation on
    bool refreshSiteIcons = false;
};

// The auto-update timer as the window first shows: 30 minutes when updating at start is
// on, else 10 minutes; enabled by the AutoUpdate setting.
TTimerState InitialAutoUpdateTimer(bool startRunUpdate, bool autoUpdate);

// The start timer fired (it is one-shot: the caller disables it).
TScheduleAction OnStartTimer(bool treeEmpty, bool asIE, bool startRunUpdate);

// The auto-update timer fired: from now on every 30 minutes.
TScheduleAction OnAutoUpdateTimer(TTimerState& timer);

// Menu "Auto Update": when auto update was off, it goes on and the first run comes after
// 1.5 seconds. Returns whether anything changed.
bool SwitchAutoUpdateOn(bool& autoUpdate, TTimerState& timer);
// Menu "Stop Auto Update".
bool SwitchAutoUpdateOff(bool& autoUpdate, TTimerState& timer);

// The import wizard put the first channels into an empty tree.
TScheduleAction OnFirstChannelsImported(bool asIE, bool startRunUpdate);

} // namespace tw
