/*
 * Returns a node's named attribute value, or the default when the node, any attribute, the named
 * one, or a non-blank value is missing.
 */
#include "feeds/outline_attribute.h"

namespace tw {

std::string GetOutlineAttribute(const pugi::xml_node& node, const char* name,
                                const std::string& defaultValue) {
    if (!node || !node.first_attribute())
        return defaultValue;
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return defaultValue;
    const std::string value = attribute.value();
    // Blank means nothing but spaces and control characters.
    bool blank = true;
    // Any byte above space, such as each byte of a non-ASCII UTF-8 letter, makes the value
    // non-blank; a kept value is returned untrimmed.
    for (const char c : value)
        if (static_cast<unsigned char>(c) > ' ')
            blank = false;
    if (blank)
        return defaultValue;
    return value;
}

} // namespace tw
