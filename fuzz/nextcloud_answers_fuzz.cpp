// Fuzz target: any bytes read as an answer of the Nextcloud News API. The first byte picks the
// reader (folders, feeds, items); the rest is the answer. A reader may refuse the text with
// TSyncError and nothing else.
#include "sync/nextcloud_answers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 3) {
        case 0:
            tw::ParseNextcloudFolders(text);
            break;
        case 1:
            tw::ParseNextcloudFeeds(text);
            break;
        default:
            tw::ParseNextcloudItems(text);
            break;
        }
    } catch (const tw::TSyncError&) {
    }
    return 0;
}
