// Fuzz target: any bytes read as an answer of a Google Reader API service. The first byte
// picks the reader (login text, edit token, subscription list, tag list, item id page, item
// contents, quick-add answer, item id); the rest is the answer. A reader may refuse the text
// with TSyncError and nothing else.
#include "sync/greader_answers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 8) {
        case 0:
            tw::ParseClientLogin(text);
            break;
        case 1:
            tw::ParseEditToken(text);
            break;
        case 2:
            tw::ParseSubscriptionList(text);
            break;
        case 3:
            tw::ParseTagList(text);
            break;
        case 4:
            tw::ParseItemIds(text);
            break;
        case 5:
            tw::ParseItemContents(text);
            break;
        case 6:
            tw::ParseQuickAdd(text);
            break;
        default:
            // An id that reads must come back the same through its long form.
            if (const auto id = tw::ParseItemId(text))
                if (tw::ParseItemId(tw::ItemIdTagForm(*id)) != id)
                    __builtin_trap();
            tw::NormalizedStreamId(text);
            tw::LabelTitle(text);
            break;
        }
    } catch (const tw::TSyncError&) {
    }
    return 0;
}
