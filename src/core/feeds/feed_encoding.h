// Turns the bytes of a downloaded or stored feed into UTF-8 text.
//
// The encoding is taken from, in this order: the XML declaration (either quote style, any
// letter case), the charset the HTTP answer named, a byte-order mark, UTF-8 when the bytes
// are valid UTF-8, and windows-1252 otherwise. Labels that web content commonly uses for a
// smaller character set are read with the superset browsers use (GB2312 and GBK with
// GB18030, Big5 with Big5-HKSCS, ISO-8859-1 and US-ASCII with windows-1252), so a feed that
// declares GB2312 but uses GBK characters still reads correctly. Bytes that are invalid in
// the chosen encoding become U+FFFD; nothing is dropped silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tw {

struct DecodedFeedText {
    std::string text;     // UTF-8, without a byte-order mark
    std::string encoding; // the label used, in lower case ("utf-8", "gb2312", "windows-1252")
};

DecodedFeedText DecodeFeedText(std::string_view bytes, std::string_view httpCharset = {});

// The value of the encoding pseudo-attribute of the XML declaration at the start of `bytes`
// (after an optional UTF-8 byte-order mark and white space), in lower case; empty when there
// is none.
std::string DeclaredEncoding(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

// Converts `bytes` from the encoding `label` names to UTF-8; std::nullopt when the label is
// not a known encoding.
std::optional<std::string> ConvertToUtf8(std::string_view bytes, std::string_view label);

} // namespace tw
