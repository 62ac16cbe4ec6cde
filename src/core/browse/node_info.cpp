// Node kinds: their rows, kind words and images.
#include "browse/node_info.h"

#include "app/text_helpers.h"

namespace tw {

// Channels and watches both keep their rows in the Channel table, and the three favorites kinds
// keep theirs in NewsBin. Every other kind falls to ChannelGroup, including labels, Starred and
// accounts.
TNodeRow NodeKindRow(TNodeKind kind) {
    switch (kind) {
    case TNodeKind::Channel:
    case TNodeKind::Watch:
        return TNodeRow::Channel;
    case TNodeKind::FavoriteRoot:
    case TNodeKind::FavoriteFolder:
    case TNodeKind::Favorite:
        return TNodeRow::NewsBin;
    default:
        return TNodeRow::ChannelGroup;
    }
}

// The default branch gives "rss" to Channel and to every kind not named above. Reading such a word
// back through NodeKindFromName therefore yields Channel.
std::string_view NodeKindName(TNodeKind kind) {
    switch (kind) {
    case TNodeKind::Group:
        return "path";
    case TNodeKind::OutlineGroup:
        return "DOPML";
    case TNodeKind::WebSearch:
        return "websearch";
    case TNodeKind::WatchGroup:
        return "watchnode";
    case TNodeKind::Watch:
        return "watch";
    default:
        return "rss";
    }
}

// Each word is tried in table order and the first case-blind match wins, so "WATCH" gives Watch. A
// word in no entry, such as "channel", returns `fallback`.
TNodeKind NodeKindFromName(std::string_view name, TNodeKind fallback) {
    static constexpr struct {
        std::string_view word;
        TNodeKind kind;
    } kWords[] = {{"rss", TNodeKind::Channel},        {"path", TNodeKind::Group},
                  {"DOPML", TNodeKind::OutlineGroup}, {"watchnode", TNodeKind::WatchGroup},
                  {"watch", TNodeKind::Watch},        {"websearch", TNodeKind::WebSearch}};
    for (const auto& entry : kWords) {
        if (EqualsNoCase(entry.word, name))
            return entry.kind;
    }
    return fallback;
}

// For watch key 12 the pattern is "%;12;%". It matches a watches column ";3;12;" but not ";112;",
// because the semicolons on both sides bound the key.
TWatchCondition WatchCondition(std::int64_t watchKey, std::string_view savedCondition) {
    if (!savedCondition.empty())
        return {"(" + std::string(savedCondition) + ")", {}};
    return {"watches like ?", {SQLParam("%;" + std::to_string(watchKey) + ";%")}};
}

// Group and any kind not listed here get image 1.
int NodeKindImage(TNodeKind kind) {
    switch (kind) {
    case TNodeKind::OutlineGroup:
        return 3;
    case TNodeKind::WebSearch:
        return 5;
    case TNodeKind::WatchGroup:
        return 4;
    case TNodeKind::LabelGroup:
    case TNodeKind::Label:
        return 6;
    case TNodeKind::FavoriteRoot:
    case TNodeKind::Starred:
        return 7;
    case TNodeKind::Favorite:
    case TNodeKind::Channel:
    case TNodeKind::Watch:
        return kChannelImage;
    case TNodeKind::Account:
        return kAccountImage;
    default:
        return 1;
    }
}

// Only a Label node looks at its key. A label whose key is none of the three colour keys falls
// through to the kind image 6.
int NodeImage(TNodeKind kind, std::int64_t key) {
    if (kind == TNodeKind::Label) {
        switch (key) {
        case kRedLabelKey:
            return kRedLabelImage;
        case kGreenLabelKey:
            return kGreenLabelImage;
        case kBlueLabelKey:
            return kBlueLabelImage;
        default:
            break;
        }
    }
    return NodeKindImage(kind);
}

} // namespace tw
