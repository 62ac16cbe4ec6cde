// Search engines, search addresses and search channels.
#include "reader/web_search.h"

#include "app/text_helpers.h"
#include "browse/channel_tree.h"
#include "browse/channel_tree_store.h"
#include "browse/node_info.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace tw {

namespace {

// Callers pass the phrase already percent-encoded by SearchQueryText, so the rest of the template
// stays exactly as the engine or the user wrote it.
std::string Expand(std::string_view pattern, std::string_view query) {
    return ReplaceAll(pattern, kSearchPlaceholder, query);
}

// The phrase in another code page; nullopt-like empty result with `ok` false when a
// character has no form there.
bool ConvertFromUtf8(std::string_view text, const std::string& charset, std::string& out) {
    // iconv_open takes the target code page first and the source second; an unknown charset name
    // yields the (iconv_t)-1 checked next.
    iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    // The deleter closes the converter on every return below, including the failed conversion.
    std::unique_ptr<void, int (*)(iconv_t)> closer(converter, iconv_close);
    // iconv wants a writable char pointer for its input, so the phrase is copied into a string
    // first.
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    // The output gets 4 bytes per input byte plus 16, e.g. 28 bytes for a 3-byte phrase, and is
    // converted in one call; any iconv error, such as a character with no form in the target or
    // the output running out, gives false.
    std::string buffer(input.size() * 4 + 16, '\0');
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    if (iconv(converter, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return false;
    // outLeft is the unwritten tail, so this keeps only the converted bytes.
    buffer.resize(buffer.size() - outLeft);
    out = std::move(buffer);
    return true;
}

// The host part of an http(s) template: the text after "://" up to the first "/", "?" or "#".
std::string_view TemplateHost(std::string_view address) {
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view rest = address.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

// Empty when the template is usable, else why not.
std::string TemplateProblem(std::string_view address) {
    // The checks run in this order and the first failing one is returned; ReadUserSearchEngines
    // puts "Search " or "Feed " in front of the text.
    if (!IsHttpAddress(address))
        return "is not an http(s) address";
    if (address.find(kSearchPlaceholder) == std::string_view::npos)
        return "does not hold the placeholder \"brantleword\"";
    const std::string_view host = TemplateHost(address);
    if (host.empty())
        return "names no host";
    // A placeholder in the host would let the typed phrase pick the server, so such a template is
    // refused even though it is otherwise well formed.
    if (host.find(kSearchPlaceholder) != std::string_view::npos)
        return "puts the phrase into the host";
    return {};
}

} // namespace

// An engine's position here is its index in menu tags and channel line numbers; with
// simplifiedChinese the extra engine takes index 1 and every later engine moves down by one.
std::vector<TEngine> BuiltInSearchEngines(bool simplifiedChinese) {
    std::vector<TEngine> engines;
    const std::string google =
        simplifiedChinese ? "https://www.google.com/search?hl=zh-CN&q=brantleword&lr=lang_zh-CN"
                          : "https://www.google.com/search?&q=brantleword";
    // Aggregate order is name, feed template, page template, RssOutput, Utf8Query, QueryCharset:
    // here one template serves both, with no feed output and a UTF-8 query.
    engines.push_back({"Google", google, google, false, true, {}});
    if (simplifiedChinese) {
        const std::string baidu = "https://www.baidu.com/s?wd=brantleword";
        // The only built-in engine with Utf8Query false; its phrase is converted to GBK before
        // encoding.
        engines.push_back({"\xE7\x99\xBE\xE5\xBA\xA6", baidu, baidu, false, false, "GBK"});
    }
    const std::string yahoo = "https://search.yahoo.com/search?ei=UTF-8&fr=sfp&p=brantleword";
    engines.push_back({"Yahoo", yahoo, yahoo, false, true, {}});
    // The big web engine still answers a search with an RSS document given format=rss.
    engines.push_back({"MSN",
                       "https://www.bing.com/search?q=brantleword&format=rss&FORM=RSRE",
                       "https://www.bing.com/search?q=brantleword",
                       true,
                       true,
                       {}});
    const std::string newsIsFree =
        "https://www.newsisfree.com/sources/search/?HPEqname=brantleword";
    engines.push_back({"NewsIsFree", newsIsFree, newsIsFree, false, true, {}});
    // Retired follows QueryCharset in TEngine and is not covered by the braces above, so it is set
    // after the push.
    engines.back().Retired = true;
    return engines;
}

std::vector<TEngine> ReadUserSearchEngines(const std::string& fileName,
                                           std::vector<std::string>* problems) {
    std::vector<TEngine> engines;
    const ProfileFile file(fileName);
    // A missing file is not a problem: the result is empty and nothing is added to problems.
    if (!file.Exists())
        return engines;
    auto complain = [&](const std::string& section, const std::string& text) {
        if (problems)
            problems->push_back(fileName + " [" + section + "]: " + text);
    };
    for (const std::string& section : file.ReadSections()) {
        const std::string name(TrimBlanks(section));
        // A section whose name is only blanks is dropped without a problem line.
        if (name.empty())
            continue;
        TEngine engine;
        engine.EngineName = name;
        engine.SearchAddress = std::string(TrimBlanks(file.ReadString(section, "Search", "")));
        const std::string feed(TrimBlanks(file.ReadString(section, "Feed", "")));
        // A section that fails any check is skipped with one problem line; the sections after it
        // are still read.
        if (const std::string why = TemplateProblem(engine.SearchAddress); !why.empty()) {
            complain(section, "Search " + why);
            continue;
        }
        // With a Feed the engine gets feed output; without one RssAddress copies the page template
        // but RssOutput stays false, so SearchFeedAddress still returns empty.
        if (!feed.empty()) {
            if (const std::string why = TemplateProblem(feed); !why.empty()) {
                complain(section, "Feed " + why);
                continue;
            }
            engine.RssAddress = feed;
            engine.RssOutput = true;
        } else {
            engine.RssAddress = engine.SearchAddress;
        }
        // The default "Y" means UTF-8; only "N", "0", "no" or "false" in any case turn it off, and
        // any other value such as "yes" or "2" keeps UTF-8.
        const std::string utf8(TrimBlanks(file.ReadString(section, "Utf8", "Y")));
        engine.Utf8Query = !EqualsNoCase(utf8, "N") && !EqualsNoCase(utf8, "0") &&
                           !EqualsNoCase(utf8, "no") && !EqualsNoCase(utf8, "false");
        if (!engine.Utf8Query) {
            engine.QueryCharset =
                std::string(TrimBlanks(file.ReadString(section, "Charset", "GBK")));
            std::string probe;
            // Converting "a" checks that iconv can open the named code page, so an unknown name is
            // reported now rather than at search time.
            if (!ConvertFromUtf8("a", engine.QueryCharset, probe)) {
                complain(section, "Charset " + engine.QueryCharset + " is not known");
                continue;
            }
        }
        engines.push_back(std::move(engine));
    }
    return engines;
}

std::vector<TEngine> LoadSearchEngines(const std::string& homeFolder, bool simplifiedChinese,
                                       std::vector<std::string>* problems) {
    std::vector<TEngine> engines = BuiltInSearchEngines(simplifiedChinese);
    // With no home folder only the built-in engines are used and no file is read.
    if (homeFolder.empty())
        return engines;
    const std::string fileName =
        EnsureTrailingSlash(homeFolder) + std::string(kSearchEnginesFileName);
    // A user engine takes over a matching engine's index, so saved tags keep naming the same slot;
    // it carries Retired false, so a retired built-in engine it replaces is offered again. Two
    // sections whose names differ only in case end with the later one in the slot.
    for (TEngine& user : ReadUserSearchEngines(fileName, problems)) {
        int index = -1;
        if (EngineByName(engines, user.EngineName, &index))
            engines[static_cast<std::size_t>(index)] = std::move(user);
        else
            engines.push_back(std::move(user));
    }
    return engines;
}

const TEngine* EngineByIndex(const std::vector<TEngine>& engines, int index) {
    if (index < 0 || index >= static_cast<int>(engines.size()))
        return nullptr;
    return &engines[static_cast<std::size_t>(index)];
}

const TEngine* EngineByName(const std::vector<TEngine>& engines, std::string_view name,
                            int* index) {
    // Only the wanted name is trimmed; stored names come trimmed from ReadUserSearchEngines. The
    // first match in list order wins.
    const std::string wanted = FoldCase(TrimBlanks(name));
    for (std::size_t i = 0; i < engines.size(); ++i)
        if (FoldCase(engines[i].EngineName) == wanted) {
            if (index)
                *index = static_cast<int>(i);
            return &engines[i];
        }
    return nullptr;
}

std::string SearchQueryText(const TEngine& engine, std::string_view phrase) {
    if (!engine.Utf8Query) {
        std::string converted;
        // An engine marked non-UTF-8 without a charset falls back to GBK, matching the Charset
        // default in ReadUserSearchEngines.
        const std::string charset = engine.QueryCharset.empty() ? "GBK" : engine.QueryCharset;
        // A character the code page cannot hold: the engine gets UTF-8 rather than nothing.
        if (ConvertFromUtf8(phrase, charset, converted))
            return URLEncode(converted);
    }
    return URLEncode(phrase);
}

std::string SearchPageAddress(const TEngine& engine, std::string_view phrase) {
    return Expand(engine.SearchAddress, SearchQueryText(engine, phrase));
}

std::string SearchFeedAddress(const TEngine& engine, std::string_view phrase) {
    if (!engine.RssOutput)
        return {};
    return Expand(engine.RssAddress, SearchQueryText(engine, phrase));
}

std::string SearchChannelTitle(const TEngine& engine, std::string_view phrase) {
    // The phrase is used unencoded, so an engine "Find" with the phrase "cats & dogs" gives
    // "Find-cats & dogs".
    return engine.EngineName + "-" + std::string(phrase);
}

std::vector<TEngineMenuEntry> EngineMenuEntries(const std::vector<TEngine>& engines,
                                                std::string_view htmlCaption,
                                                std::string_view rssCaption) {
    std::vector<TEngineMenuEntry> menu;
    // A skipped retired engine still uses up its index i, so tags of the engines after it do not
    // shift.
    for (int i = 0; i < static_cast<int>(engines.size()); ++i) {
        const TEngine& engine = engines[static_cast<std::size_t>(i)];
        if (engine.Retired)
            continue;
        if (!engine.RssOutput) {
            menu.push_back({engine.EngineName, i * 10, false, {}});
            continue;
        }
        // Example: a feed engine at index 3 becomes a submenu tagged 3 holding 30 and 31;
        // EngineIndexOfTag(31) is 3 and FeedOutputTag(31) is true.
        TEngineMenuEntry submenu{engine.EngineName, i, true, {}};
        submenu.entries.push_back({std::string(htmlCaption), i * 10, false, {}});
        submenu.entries.push_back({std::string(rssCaption), i * 10 + 1, false, {}});
        menu.push_back(std::move(submenu));
    }
    return menu;
}

TSearchChannel OpenSearchChannel(TDataModule& dm, const TTreeSettings& settings, TChannelTree& tree,
                                 const TEngine& engine, int engineIndex, std::string_view phrase,
                                 std::string_view groupTitle, TDateTime now, bool direct) {
    TTreeNode* group = nullptr;
    // Only top-level nodes are searched; nodes without data are passed over and the first web
    // search group found is used.
    for (int i = 0; i < tree.Count() && !group; ++i) {
        TTreeNode* node = tree.TopItem(i);
        if (node->Data() && node->Data()->NodeKind == TNodeKind::WebSearch)
            group = node;
    }
    const std::string title = SearchChannelTitle(engine, phrase);
    if (group) {
        const std::string folded = FoldCase(title);
        // Only direct children of the group are compared, case-insensitively, so an existing
        // channel is returned with created false and nothing is written.
        for (int i = 0; i < group->Count(); ++i) {
            TTreeNode* child = group->Item(i);
            if (child->Data() && FoldCase(child->Data()->Title) == folded)
                return {child, false};
        }
    } else {
        group = AddTreeNode(dm, settings, tree,
                            {.kind = TNodeKind::WebSearch,
                             .title = groupTitle,
                             .lineNo = kWebSearchGroupLineNo,
                             .direct = direct});
        // If the group row cannot be written, the result has a null node and created false.
        if (!group)
            return {};
    }
    const std::string address = SearchFeedAddress(engine, phrase);
    // The line number is the caller's engineIndex times 100, e.g. 300 for engine 3; it is not
    // derived from the engine itself.
    TTreeNode* channel = AddTreeNode(dm, settings, tree,
                                     {.kind = TNodeKind::Channel,
                                      .parent = group,
                                      .title = title,
                                      .link = address,
                                      .lineNo = engineIndex * 100,
                                      .updateTime = now,
                                      .direct = direct});
    // created is true only when the channel row was actually written.
    return {channel, channel != nullptr};
}

} // namespace tw
