#include "platform/system_proxy.h"

#include <cstdlib>

namespace tw {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::string NormaliseProxyVariable(std::string_view value) {
    std::string_view text = TrimBlanks(value);
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos)
        text.remove_prefix(scheme + 3);
    // The authority ends at the first '/', '?' or '#'; anything after it is a path.
    if (const auto end = text.find_first_of("/?#"); end != std::string_view::npos)
        text = text.substr(0, end);
    // Credentials never become part of the server name (and are never kept from here).
    if (const auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);
    return std::string(TrimBlanks(text));
}

std::optional<std::string> ReadSystemProxy() {
    // Lower case first: it is the form every tool honours; the upper-case forms are read as
    // the common fallback.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        const char* value = std::getenv(name);
        if (!value)
            continue;
        std::string entry = NormaliseProxyVariable(value);
        if (!entry.empty())
            return entry;
    }
    return std::nullopt;
}

} // namespace tw
