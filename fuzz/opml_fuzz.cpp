// Fuzz target: any bytes read as an OPML subscription list, then the tree written back out
// and read again, so both the reader and the writer see whatever shapes the reader builds.
#include "exchange/opml.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::TChannelTree tree;
    try {
        if (!tw::ReadOpml(tree, text, true))
            return 0;
    } catch (const tw::TOpmlError&) {
        return 0;
    }
    const std::string written = tw::OpmlDocumentText(tree, nullptr, "fuzz");
    tw::TChannelTree again;
    tw::ReadOpml(again, written, true); // what the writer wrote must read without an error
    return 0;
}
