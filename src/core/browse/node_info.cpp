// Node kinds: their rows, kind words and images.
#include "browse/node_info.h"

#include <strings.h>

namespace tw {

NodeRow NodeKindRow(int kind) {
    switch (kind) {
    case nkChannel:
    case nkWatch:
        return NodeRow::Channel;
    case nkFavoriteRoot:
    case nkFavoriteFolder:
    case nkFavorite:
        return NodeRow::NewsBin;
    default:
        return NodeRow::ChannelGroup;
    }
}

std::string_view NodeKindName(int kind) {
    switch (kind) {
    case nkGroup:
        return "path";
    case nkOutlineGroup:
        return "DOPML";
    case nkWebSearch:
        return "websearch";
    case nkWatchGroup:
        return "watchnode";
    case nkWatch:
        return "watch";
    default:
        return "rss";
    }
}

int NodeKindFromName(std::string_view name, int fallback) {
    static constexpr struct {
        std::string_view word;
        int kind;
    } kWords[] = {{"rss", nkChannel},          {"path", nkGroup},  {"DOPML", nkOutlineGroup},
                  {"watchnode", nkWatchGroup}, {"watch", nkWatch}, {"websearch", nkWebSearch}};
    for (const auto& entry : kWords) {
        if (entry.word.size() == name.size() &&
            ::strncasecmp(entry.word.data(), name.data(), name.size()) == 0)
            return entry.kind;
    }
    return fallback;
}

int NodeKindImage(int kind) {
    switch (kind) {
    case nkOutlineGroup:
        return 3;
    case nkWebSearch:
        return 5;
    case nkWatchGroup:
        return 4;
    case nkLabelGroup:
    case nkLabel:
        return 6;
    case nkFavoriteRoot:
        return 7;
    case nkFavorite:
    case nkChannel:
    case nkWatch:
        return kChannelImage;
    default:
        return 1;
    }
}

} // namespace tw
