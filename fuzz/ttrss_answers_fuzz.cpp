// Fuzz target: any bytes read as an answer of a Tiny Tiny RSS installation. The first byte
// picks the reader (error code, login, API level, categories, feeds, headlines, subscribe
// answer); the rest is the answer. A reader may refuse the text with TSyncError and nothing
// else.
#include "sync/ttrss_answers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 7) {
        case 0:
            tw::TtrssErrorCode(text);
            break;
        case 1:
            tw::ParseTtrssSession(text);
            break;
        case 2:
            tw::ParseTtrssApiLevel(text);
            break;
        case 3:
            tw::ParseTtrssCategories(text);
            break;
        case 4:
            tw::ParseTtrssFeeds(text);
            break;
        case 5:
            tw::ParseTtrssHeadlines(text);
            break;
        default:
            tw::ParseTtrssSubscribe(text);
            break;
        }
    } catch (const tw::TSyncError&) {
    }
    return 0;
}
