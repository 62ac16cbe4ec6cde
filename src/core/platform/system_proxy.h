// The system proxy of this desktop: the proxy variables of the environment. It stands in for
// the browser-wide proxy setting that "take the system proxy" (UseProxy 1) follows. This
// unit only reads and normalises the variables; how the text is split into server and port
// belongs to the settings object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

// Reduces one proxy variable value to the "host:port" form of a proxy entry: a URL such as
// "http://user:secret@host:3128/" loses its scheme, its user part and its path; a plain
// "host:port" stays as it is. Blanks around the value are removed. Empty when nothing is left.
std::string NormaliseProxyVariable(std::string_view value);

// The system proxy as "host:port" (or "host" when the variable names no port), from the
// first of http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY that holds a usable value.
// std::nullopt when none is set: the system proxy is switched off.
std::optional<std::string> ReadSystemProxy();

} // namespace tw
