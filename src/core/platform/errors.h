// Error types shared by every layer. Failures are exceptions derived from tw::Error; a
// SilentAbort ends the current operation without any handler reporting it (the message, if
// any, was already shown).
#pragma once

#include <stdexcept>
#include <string>

namespace tw {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Ends the current operation quietly; top-level handlers catch it and show nothing.
class SilentAbort : public Error {
public:
    SilentAbort() : Error("operation aborted") {}
};

} // namespace tw
