// Reading attributes of OPML outline elements.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace tw {

// The attribute's value when the node has it with a value that is not blank after trimming;
// otherwise `defaultValue`.
std::string GetOutlineAttribute(const pugi::xml_node& node, const char* name,
                                const std::string& defaultValue);

} // namespace tw
