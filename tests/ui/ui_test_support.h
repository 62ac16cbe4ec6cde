// Shared set-up of the window tests: a private temporary base folder for HOME, the XDG
// folders and the runtime folder (made before the application object exists, so nothing of
// the user's is touched), a fresh home folder per test, a scripted message box handler, and
// the wait for a page of the reading pane.
#pragma once

#include "app/message_box.h"

#include <QString>

#include <deque>
#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

namespace tw {
class TBrowserPane;
}

namespace tw::test {

// Points HOME, XDG_* and TIDEWIRE_* at folders below a new temporary folder; returns it.
std::string PrepareTestEnvironment();
// A new, empty home folder (with '/') below the test base.
std::string NewHomeFolder();
void RemoveFolder(const std::string& folder);

// Waits (up to 10 seconds) until the current browser of `browser` shows the page of the
// given page file and has loaded it; false when it does not.
bool WaitForPage(TBrowserPane& browser, const std::string& file);

// Answers questions from a queue (Yes when it is empty) and records every text shown.
class ScriptedMessageBoxes : public MessageBoxHandler {
public:
    int Show(const MessageRequest& request) override;
    std::deque<int> answers;
    std::vector<std::string> shown;
};

// A session bus of the test's own: dbus-daemon started with a bounded wait for its address,
// stopped by its process id.
struct TPrivateBus {
    pid_t pid = -1;
    QString address;
};

std::optional<TPrivateBus> StartPrivateBus();
void StopPrivateBus(const TPrivateBus& bus);

} // namespace tw::test
