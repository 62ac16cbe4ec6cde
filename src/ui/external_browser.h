// Showing an address in the desktop's web browser ("Show in External Browser", "View
// source"): the desktop's opener is started with an argument vector, and when it cannot be
// started or reports that it found no browser, the user is told instead of nothing happening.
#pragma once

#include <string>

namespace tw {

// The caller has checked that `address` is a web or ftp address.
void OpenInExternalBrowser(const std::string& address);

} // namespace tw
