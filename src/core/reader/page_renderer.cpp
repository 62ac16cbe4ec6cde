/*
 * Builds the HTML pages of the reading pane from the channel tree and the news list: the
 * single-item page, the reader page, the paged channel page, the one-page headlines list, the
 * group page and the empty page. Each page is built as lines joined with CRLF. Names such as
 * MARK_NewTitle are then filled in a single pass by ReplacePlaceholders. Write stores the result
 * as a new temporary page and the host shows it in the list or item pane. PageNo, PagePos,
 * PageFirst and PageLast carry the paging position and the shown range between calls, and
 * ApplyReadRule uses that range. styleMode_, set through SetStyleName, chooses between showing one
 * item and showing a whole channel page.
 */
#include "reader/page_renderer.h"

#include "app/global.h"
#include "app/lang_text.h"
#include "app/text_helpers.h"
#include "browse/channel_tree_store.h"
#include "browse/news_commands.h"
#include "browse/tree_commands.h"
#include "feeds/feed_parser.h"
#include "platform/paths.h"
#include "reader/command_link.h"
#include "reader/html_sanitize.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>
#include <utility>

namespace tw {

namespace {

// Every page line is separated by CRLF, both by Join and by the channel, headlines and group
// builders that append to one string.
constexpr const char* kLineBreak = "\r\n";

// Replaces the placeholders in one pass, so a value that itself contains a placeholder's
// name is never replaced again. At each position the first matching name wins; a name
// that is the beginning of another must come after it.
std::string
ReplacePlaceholders(std::string_view text,
                    const std::vector<std::pair<std::string_view, std::string>>& values) {
    // The extra 256 bytes leave room for values longer than their names without regrowing at once;
    // the string still grows as needed.
    std::string out;
    out.reserve(text.size() + 256);
    size_t pos = 0;
    while (pos < text.size()) {
        bool replaced = false;
        // Only a position that starts with 'M' or 'R' is compared against the names, because every
        // name passed in this file begins with MARK_, RPL_ or RSSLOOP. A name starting with any
        // other letter would never be matched.
        if (text[pos] == 'M' || text[pos] == 'R') {
            for (const auto& [name, value] : values) {
                // compare clamps the length at the end of the text, so a name cut off by the end
                // of the text does not match and its characters are copied as they are.
                if (text.compare(pos, name.size(), name) == 0) {
                    // The value goes to the output and pos jumps past the name, so the value
                    // itself is never rescanned; a title containing "MARK_PubDate" shows that text
                    // literally.
                    out += value;
                    pos += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A position where no name matches is copied one character at a time, so the text around
        // the names is kept byte for byte.
        if (!replaced)
            out += text[pos++];
    }
    return out;
}

// Puts CRLF between lines but not after the last one; an empty vector gives an empty string. An
// empty element still adds a break, so a line left out as an empty string becomes a blank line in
// the page.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += kLineBreak;
        text += lines[i];
    }
    return text;
}

// Gives an attribute value with its double quotes, ready to follow "href=", "src=" or "title="
// directly.
std::string Quoted(const std::string& text) {
    return "\"" + EscapeAttribute(text) + "\"";
}

// The dark colours of the pages that carry their own style sheet; they apply when the page's
// root element has the class "dark" (TPageRenderer::DarkPages), as in the shipped styles.
constexpr const char* kGroupPageDark =
    "     html.dark body{color:#d8dade;background-color:#1f2227;}"
    " html.dark .group,html.dark .group #title0,html.dark .group #title0 a,"
    "html.dark .group #title0 a:visited,html.dark .group #title,html.dark .group #title a,"
    "html.dark .group #title a:visited,html.dark div.channeltitle,"
    "html.dark div.channeltitle a{color:#d8dade;}"
    " html.dark div.channeltitle{border-bottom-color:#d8dade;}";

// The author before the time, with the dot between them; nothing for an item without one.
std::string ByLine(const std::string& author) {
    // An author made only of blanks counts as none. Otherwise the untrimmed author is escaped, so
    // the time that follows is preceded by the name and a middle dot.
    return TrimBlanks(author).empty() ? std::string() : EscapeHTML(author) + "&middot;";
}

} // namespace

// Fills the first "%d" with page and the next with pages. For example, "Page %d/%d" with 2 and 5
// gives "Page 2/5". A text with one "%d" gets only the page, and one with none comes back
// unchanged.
std::string FormatPageNumber(std::string_view format, int page, int pages) {
    // A translated text is never used as a printf format: its first two "%d" are filled.
    std::string text(format);
    std::size_t from = 0;
    for (int value : {page, pages}) {
        // The search starts after the number just put in, so it moves strictly forward through the
        // text.
        const std::size_t at = text.find("%d", from);
        // A missing second "%d" ends the filling; the count of pages is then simply not shown.
        if (at == std::string::npos)
            break;
        const std::string number = std::to_string(value);
        text.replace(at, 2, number);
        from = at + number.size();
    }
    return text;
}

// Every text comes from the language file's "System" section with the English text as the
// fallback, except AlsoIn, which comes from "NewsList". The renderer loads these once, in its
// constructor.
TPageTexts LoadPageTexts() {
    auto text = [](const char* key, const char* builtIn) {
        return LangText("System", key, builtIn);
    };
    TPageTexts texts;
    texts.More = text("1004", "More");
    // AlsoIn keeps its "%s"; AlsoInLine puts the channel names there.
    texts.AlsoIn = LangText("NewsList", "1010", "also in: %s");
    texts.NoNews = text("1005", "No news item");
    texts.Label = text("3000", "Label");
    texts.LabelTitle = text("3001", "Label this");
    texts.Email = text("3002", "Email Link");
    texts.EmailTitle = text("3003", "Email Link");
    texts.Bookmark = text("3004", "Bookmarks");
    texts.BookmarkTitle = text("3005", "Post to Bookmarks");
    texts.Favorites = text("3006", "RSS Favorites");
    texts.FavoritesTitle = text("3007", "Add to RSS favorites");
    texts.Furl = text("3008", "Post to furl");
    texts.FurlTitle = text("3009", "Post to furl");
    texts.Blog = text("3010", "Blog...");
    texts.BlogTitle = text("3011", "Blog publish");
    texts.Previous = text("3020", "Previous");
    texts.PreviousTitle = text("3021", "Goto previous page");
    texts.Next = text("3022", "Next");
    texts.NextTitle = text("3023", "Goto next page");
    texts.FirstTitle = text("3025", "Goto first page");
    // The page number and the reasons an empty page gives are texts of the language files
    // too, so that a translated page shows no English.
    texts.PageNumber = text("3028", "Page %d/%d");
    texts.NoSelection = text("1050", "No channel is selected.");
    texts.Updating = text("1051", "This channel has no news yet. It is being updated now.");
    texts.LastTitle = text("3027", "Goto last page");
    texts.Enclosure = text("3030", "Enclosure");
    texts.EnclosureDownload = text("3031", "Download");
    texts.EnclosureDownloadTitle = text("3032", "Download this file");
    texts.EnclosurePlay = text("3033", "Play");
    texts.EnclosurePlayTitle = text("3034", "Play this file");
    // The day names feed FormatNewsTime for every time shown on the pages.
    texts.Days = LoadDayNames();
    return texts;
}

// The order matters: "&amp;" is turned into "&" first, then the entities are decoded, and only
// then is the result sanitized against baseAddress. Markup escaped twice in a feed, such as
// "&amp;lt;b&amp;gt;", therefore reaches SanitizeHTML decoded.
std::string PrepareDescription(std::string_view description, std::string_view baseAddress) {
    return SanitizeHTML(DecodeHTMLEntities(ReplaceAll(description, "&amp;", "&")), baseAddress);
}

// Below 1024 the exact count is given in bytes. Above that, the value is divided by 1024 until it
// is below 1024 or has reached TB, and values under 10 keep one decimal. For example, 1536 gives
// "1.5 KB" and 5000000 gives "4.8 MB".
std::string ReadableSize(std::int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // TB is the last unit, so a size of 2048 TB stays "2048 TB" rather than going past the end of
    // units.
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // The precision is chosen by the value: one decimal below 10, none from 10 on, so 15360 bytes
    // shows as "15 KB".
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

// The address's path without query and fragment.
std::string_view AddressPath(std::string_view address) {
    // With neither "?" nor "#" present, find_first_of gives npos and the whole address is kept.
    return address.substr(0, address.find_first_of("?#"));
}

bool HasExtension(std::string_view address, std::span<const std::string_view> extensions) {
    const std::string_view path = AddressPath(address);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view extension) { return EndsWithNoCase(path, extension); });
}

constexpr std::string_view kAudioExtensions[] = {
    ".mp3", ".m4a", ".aac", ".ogg", ".oga", ".opus", ".flac", ".wav", ".m4b"};
constexpr std::string_view kVideoExtensions[] = {
    ".mp4", ".m4v", ".webm", ".mkv", ".mov", ".ogv"};
// Image extensions are only consulted when the enclosure names no type at all.
constexpr std::string_view kImageExtensions[] = {
    ".jpg", ".jpeg", ".png", ".gif", ".webp", ".svg"};

// The kinds' icons: 16-pixel shapes in the text's colour, so every style and the dark look
// colour them.
std::string KindIcon(TEnclosureKind kind) {
    // Each case gives a 16 by 16 path drawn with fill-rule evenodd, so an inner shape cuts a hole
    // in its frame.
    const char* path = nullptr;
    switch (kind) {
    case TEnclosureKind::Audio:
        path = "M13 1v9.5a2.5 2.5 0 1 1-1.5-2.3V4.3L6 5.6v6.9a2.5 2.5 0 1 1-1.5-2.3V3z";
        break;
    case TEnclosureKind::Video:
        path = "M1 3h14v10H1zM6 5.5v5l4.5-2.5z";
        break;
    case TEnclosureKind::Image:
        path = "M1 2h14v12H1zM2.5 3.5v9h11v-9zM3.5 11.5l3-4 2 2.5 1.5-1.5 2 3z";
        break;
    case TEnclosureKind::Other:
        path = "M3 1h6l4 4v10H3zM4.5 2.5v11h7V6H8V2.5z";
        break;
    }
    // aria-hidden keeps the icon out of assistive reading; the file name link that follows names
    // the enclosure.
    return "<svg class=\"kind\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\" "
           "aria-hidden=\"true\"><path fill=\"currentColor\" fill-rule=\"evenodd\" d=\"" +
           std::string(path) + "\"/></svg>";
}

// The class is added after "enclosure" on the line's div, so the style sheets can target each
// kind. Other, and any value outside the switch, gives "other".
const char* KindClass(TEnclosureKind kind) {
    switch (kind) {
    case TEnclosureKind::Audio:
        return "audio";
    case TEnclosureKind::Video:
        return "video";
    case TEnclosureKind::Image:
        return "image";
    case TEnclosureKind::Other:
        break;
    }
    return "other";
}

// Returns -1 for any character that is not a hex digit; EnclosureFileName tests for >= 0 before
// using the value.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The declared type decides first, by its prefix, ignoring case and surrounding blanks. Otherwise
// the address's extension decides. An image extension only counts when no type is given:
// "application/octet-stream" on a ".jpg" address is Other, while the same type on a ".mp3" address
// is Audio.
TEnclosureKind EnclosureKindOf(const TEnclosureRow& enclosure) {
    const std::string type = LowerAscii(TrimBlanks(enclosure.type));
    if (type.rfind("audio/", 0) == 0)
        return TEnclosureKind::Audio;
    if (type.rfind("video/", 0) == 0)
        return TEnclosureKind::Video;
    if (type.rfind("image/", 0) == 0)
        return TEnclosureKind::Image;
    if (HasExtension(enclosure.url, kAudioExtensions))
        return TEnclosureKind::Audio;
    if (HasExtension(enclosure.url, kVideoExtensions))
        return TEnclosureKind::Video;
    if (type.empty() && HasExtension(enclosure.url, kImageExtensions))
        return TEnclosureKind::Image;
    return TEnclosureKind::Other;
}

// Only audio and video enclosures get a Play link in EnclosureLines.
bool EnclosurePlayable(const TEnclosureRow& enclosure) {
    const TEnclosureKind kind = EnclosureKindOf(enclosure);
    return kind == TEnclosureKind::Audio || kind == TEnclosureKind::Video;
}

std::string EnclosureFileName(std::string_view address) {
    // The path after the host ("http://host" and "http://host/" have none).
    std::string_view name = AddressPath(address);
    const size_t host = name.find("//");
    // Without "//", the search starts at the beginning, so the path begins at the first slash.
    const size_t pathStart = name.find('/', host == std::string_view::npos ? 0 : host + 2);
    name = pathStart == std::string_view::npos ? std::string_view() : name.substr(pathStart);
    // Trailing slashes go first, so a folder address names its last folder rather than giving an
    // empty name.
    while (!name.empty() && name.back() == '/')
        name.remove_suffix(1);
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    if (name.empty())
        return std::string(address);
    std::string decoded;
    for (size_t i = 0; i < name.size(); ++i) {
        // A "%" is decoded only when two hex digits follow it. The test i + 2 < size keeps both
        // reads inside the name, so "ab%2" keeps its "%2" as written.
        if (name[i] == '%' && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 &&
            HexValue(name[i + 2]) >= 0) {
            const char c = static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            // Control characters stay escaped.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
                decoded += c;
                i += 2;
                continue;
            }
        }
        // A character that is not an escape, or an escape that stays encoded, is copied unchanged.
        decoded += name[i];
    }
    return decoded;
}

// Negative seconds count as zero. Hours are not padded and have no limit, so 3725 gives "1:02:05"
// and 0 gives "0:00:00".
std::string FormatDuration(int seconds) {
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

// Builds the enclosure block of an item page or card: one line per enclosure with icon, file link,
// details and, for stored enclosures, command links. When no line is kept, it returns an empty
// string, so the MARK_Enclosure line of the page stays empty.
std::string EnclosureLines(const std::vector<TEnclosureRow>& enclosures, const TPageTexts& texts) {
    std::string lines;
    for (const TEnclosureRow& enclosure : enclosures) {
        // Only enclosures with an http address that IsSafeURL also accepts are listed; the others
        // are dropped without a line.
        if (!IsHttpAddress(enclosure.url) || !IsSafeURL(enclosure.url))
            continue;
        const TEnclosureKind kind = EnclosureKindOf(enclosure);
        std::vector<std::string> details;
        // The details come in a fixed order: trimmed type, size, duration. A length of zero or
        // less shows no size, while a duration of zero still shows "0:00:00".
        if (!TrimBlanks(enclosure.type).empty())
            details.emplace_back(TrimBlanks(enclosure.type));
        if (enclosure.length > 0)
            details.push_back(ReadableSize(enclosure.length));
        if (enclosure.duration >= 0)
            details.push_back(FormatDuration(enclosure.duration));
        std::string line = "      <div class=\"enclosure " + std::string(KindClass(kind)) + "\">" +
                           KindIcon(kind) + " <a class=\"file\" href=" + Quoted(enclosure.url) +
                           " title=" + Quoted(enclosure.url) + ">" +
                           EscapeHTML(EnclosureFileName(enclosure.url)) + "</a>";
        if (!details.empty()) {
            std::string joined;
            for (const std::string& detail : details)
                joined += (joined.empty() ? "" : ", ") + detail;
            // The details are joined before escaping, so a type carrying markup is shown as text.
            line += " <span class=\"details\">(" + EscapeHTML(joined) + ")</span>";
        }
        // Enclosures with id 0 get no Download or Play link, because EnclosureLinkAddress is given
        // the id to name the file.
        if (enclosure.id != 0) {
            line += " <a class=\"command download\" href=" +
                    Quoted(EnclosureLinkAddress(TCommandLink::EnclosureDownload, enclosure.id)) +
                    " title=" + Quoted(texts.EnclosureDownloadTitle) + ">" +
                    EscapeHTML(texts.EnclosureDownload) + "</a>";
            if (EnclosurePlayable(enclosure))
                line += " <a class=\"command play\" href=" +
                        Quoted(EnclosureLinkAddress(TCommandLink::EnclosurePlay, enclosure.id)) +
                        " title=" + Quoted(texts.EnclosurePlayTitle) + ">" +
                        EscapeHTML(texts.EnclosurePlay) + "</a>";
        }
        lines += line + "</div>\r\n";
    }
    if (lines.empty())
        return {};
    // The caption and the wrapper exist only when at least one line was kept, so an item whose
    // enclosures were all dropped shows no empty heading.
    return "      <div id=\"enclosure\"><div class=\"caption\">" + EscapeHTML(texts.Enclosure) +
           "</div>\r\n" + lines + "      </div>";
}

// An item picture comes from the first enclosure with an http thumbnail that IsSafeURL accepts. It
// is left out when the prepared description already holds an "<img" in any case, so a picture is
// not shown twice.
std::string ItemPicture(const std::vector<TEnclosureRow>& enclosures,
                        std::string_view preparedDescription) {
    if (FindNoCase(preparedDescription, "<img") != std::string_view::npos)
        return {};
    for (const TEnclosureRow& enclosure : enclosures) {
        if (IsHttpAddress(enclosure.thumbnail) && IsSafeURL(enclosure.thumbnail))
            return "<div id=\"picture\"><img src=" + Quoted(enclosure.thumbnail) +
                   " alt=\"\"></div>";
    }
    return {};
}

// Otherwise, six no-break spaces indent the first line of the description. A description shorter
// than three bytes compares unequal and is indented.
std::string DescriptionIndent(std::string_view prepared) {
    // U+3000, the ideographic space, already indents a Chinese paragraph.
    if (prepared.substr(0, 3) == "\xE3\x80\x80")
        return {};
    return "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
}

// Two media folders are kept: the user's home folder first and the shipped resource folder last,
// so a file in the home folder takes the place of the shipped one of the same name.
TPageRenderer::TPageRenderer(TChannelTree& tree, TNewsList& list, const TGlobal& global,
                             TTempPages& pages, IPageHost& host)
    : tree_(tree), list_(list), global_(global), pages_(pages), host_(host) {
    MediaFolders = {EnsureTrailingSlash(global.HomeFolder) + "Media/", ResourceFolder() + "Media/"};
    // The page texts are read from the language files once, here, and then reused by every page.
    Texts = LoadPageTexts();
}

// The first folder holding the name, in any case, wins. When none holds it, the path in the last
// folder is returned even though no such file was found there, or the bare name when there are no
// folders.
std::string TPageRenderer::MediaFile(const std::string& name) const {
    for (const std::string& folder : MediaFolders) {
        if (auto found = FindFileNoCase(folder, name))
            return *found;
    }
    return MediaFolders.empty() ? name : MediaFolders.back() + name;
}

// A set MediaUrlBase replaces the file lookup entirely: the name is appended to it as given,
// without checking either folder.
std::string TPageRenderer::MediaAddress(const std::string& name) const {
    if (!MediaUrlBase.empty())
        return MediaUrlBase + name;
    return LocalFileUrl(MediaFile(name));
}

// Gives the base that media names are resolved against: MediaUrlBase when set, else the last,
// shipped folder, or empty with no folders.
std::string TPageRenderer::MediaBase() const {
    if (!MediaUrlBase.empty())
        return MediaUrlBase;
    return MediaFolders.empty() ? std::string() : MediaFolders.back();
}

// The page's node is kept as its reference number rather than a pointer and is looked up in the
// tree each time; 0 stands for no node.
TTreeNode* TPageRenderer::PageNode() const {
    return pageNodeRef_ == 0 ? nullptr : tree_.FindByRef(pageNodeRef_);
}

void TPageRenderer::SetPageNode(TTreeNode* node) {
    pageNodeRef_ = node ? node->Ref() : 0;
}

// A number of zero or below gives null without asking the tree.
TTreeNode* TPageRenderer::GroupPageNode(std::int64_t number) const {
    if (number <= 0)
        return nullptr;
    return tree_.FindByRef(static_cast<std::uint64_t>(number));
}

// Tries the nodes from at onward and shows page one of the first channel whose news list comes out
// non-empty; other nodes are skipped. LoadChannelNews selects each channel it tries, so when none
// has news the last channel tried stays selected and no page is delivered.
void TPageRenderer::ShowFirstChannelFrom(std::vector<TTreeNode*>::const_iterator at,
                                         std::vector<TTreeNode*>::const_iterator end) {
    for (; at != end; ++at) {
        if (!(*at)->Data() || !(*at)->Data()->IsChannel)
            continue;
        if (LoadChannelNews(*at)) {
            ShowChannelPage(TPageStep::First);
            return;
        }
    }
}

// The "dark" class on the root element is what kGroupPageDark's rules, and dark rules in the style
// sheets, depend on.
std::string TPageRenderer::HtmlStart() const {
    return DarkPages ? "<html class=\"dark\">" : "<html>";
}

// Each page goes to a fresh temporary file; the text and file name of the latest page are kept in
// lastPage_ and lastPageFile_.
std::string TPageRenderer::Write(const std::string& page) {
    const std::string file = pages_.NewTempPageName();
    pages_.WritePage(file, page);
    lastPage_ = page;
    lastPageFile_ = file;
    return file;
}

// --- styles ---

std::vector<std::string> TPageRenderer::LoadStyleMenu() const {
    // Collects the style sheets of both media folders, home folder first. A name already listed
    // from an earlier folder, compared ignoring case, is not added twice.
    std::vector<std::string> styles;
    for (const std::string& folder : MediaFolders) {
        for (const std::string& name : ListFiles(folder, ".css")) {
            const bool listed =
                std::any_of(styles.begin(), styles.end(),
                            [&](const std::string& s) { return EqualsNoCase(s, name); });
            if (!listed)
                styles.push_back(name);
        }
    }
    return styles;
}

// Any style other than the default one, compared ignoring case, turns on the channel-page mode.
// The list is told too, so it follows the same mode.
void TPageRenderer::SetStyleName(const std::string& name) {
    styleName_ = name;
    styleMode_ = !EqualsNoCase(name, kDefaultStyleName);
    list_.StyleMode = styleMode_;
}

// Coming from the item view, PagePos is reset before the new style is applied and the pane is
// redrawn.
void TPageRenderer::ChooseStyle(const std::string& fileName) {
    if (!styleMode_)
        PagePos = 0;
    SetStyleName(fileName);
    RefreshReadingPane();
}

// Does nothing while no list item is selected. In channel-page mode, the current page is redrawn
// at its PageNo; otherwise, the selected item is shown again.
void TPageRenderer::RefreshReadingPane() {
    TNewsListItem* selected = list_.Model().Selected();
    if (!selected)
        return;
    if (styleMode_)
        ShowChannelPage(TPageStep::Redraw);
    else
        list_.ShowListItem(selected, true);
}

// Only NoSelection and Updating give a reason line; NoNews shows just the "No news item" title.
// Without a node or title, the page's title falls back to that text, and no channel heading is
// drawn.
void TPageRenderer::ShowEmptyPage(const TTreeNode* node, TEmptyPage reason) {
    const TNodeInfo* info = node ? node->Data() : nullptr;
    const std::string title = info ? info->Title : std::string();
    std::string why;
    if (reason == TEmptyPage::NoSelection)
        why = Texts.NoSelection;
    else if (reason == TEmptyPage::Updating)
        why = Texts.Updating;
    std::vector<std::string> lines = {
        HtmlStart(),
        " <head>",
        "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>",
        "   <title>" + EscapeHTML(title.empty() ? Texts.NoNews : title) + "</title>",
        "   <link rel=\"stylesheet\" href=" + Quoted(MediaAddress(kItemPageStyle)) +
            " type=\"text/css\" media=\"all\">",
        "   <style type=\"text/css\">.group #description{opacity:.75;margin-top:6px;}</style>",
        " </head>",
        " <body>",
    };
    if (!title.empty())
        lines.push_back("  <div class=\"channeltitle\">" + EscapeHTML(title) + "</div>");
    lines.push_back("  <div id=\"list\" class=\"group\">");
    lines.push_back("  <div id=\"block\">");
    lines.push_back("     <div id=\"title\">" + EscapeHTML(Texts.NoNews) + "</div>");
    if (!why.empty())
        lines.push_back("     <div id=\"description\">" + EscapeHTML(why) + "</div>");
    lines.push_back("  </div></div>");
    lines.push_back("</body>");
    lines.push_back("</html>");
    // Nothing of the list is on this page: leaving it marks nothing read.
    PageFirst = -1;
    PageLast = -1;
    const std::string file = Write(Join(lines));
    // The page goes to the pane the current mode shows: the list pane for channel pages, the item
    // pane otherwise.
    if (styleMode_)
        host_.DeliverListPage(file);
    else
        host_.DeliverItemPage(file);
}

// Decides what the reading pane shows for the tree's selection. Nothing or a node without data
// gives the empty page with the no-selection reason. Groups, outline groups and web searches get
// the group page.
void TPageRenderer::ShowSelectionPage() {
    TTreeNode* node = tree_.Selected();
    if (!node || !node->Data()) {
        ShowEmptyPage(nullptr, TEmptyPage::NoSelection);
        return;
    }
    switch (node->Data()->NodeKind) {
    case TNodeKind::Group:
    case TNodeKind::OutlineGroup:
    case TNodeKind::WebSearch:
        ShowGroupPage();
        return;
    default:
        break;
    }
    // When the list holds another node's news, nothing from it may be shown for this node, so the
    // empty page is drawn instead.
    if (list_.ListNode() != node) {
        ShowEmptyPage(node, TEmptyPage::NoNews);
        return;
    }
    if (styleMode_) {
        ShowChannelPage(TPageStep::Redraw);
        return;
    }
    if (const TNewsListItem* selected = list_.Model().Selected())
        ShowItem(*selected);
    else
        ShowEmptyPage(node, TEmptyPage::NoNews);
}

// --- the link bar ---

std::string TPageRenderer::LinkBar(bool channelPage) const {
    // One entry per command link of the bar: the marker goes into "#rss_tag_<marker>_MARK_NEWID",
    // the spacing strings keep the exact blanks before "title=" on each page kind, and wideMiddle
    // picks three blanks rather than one before onMouseOver.
    struct TLink {
        const char* marker;
        const char* spacing; // between the href and the title on the channel page
        const char* itemSpacing;
        const std::string* title;
        const std::string* text;
        bool wideMiddle;
        bool shown;
    };
    // Label and Email are always shown; the others follow the options in global_, and furl also
    // needs an address.
    const TLink links[] = {
        {"Label", "   ", " ", &Texts.LabelTitle, &Texts.Label, true, true},
        {"Email", "   ", " ", &Texts.EmailTitle, &Texts.Email, true, true},
        {"delsite", " ", " ", &Texts.BookmarkTitle, &Texts.Bookmark, false, global_.DelIcio},
        {"furl", "  ", "  ", &Texts.FurlTitle, &Texts.Furl, false,
         global_.FurlSite && !global_.FurlAddress.empty()},
        {"Blog", "  ", "  ", &Texts.BlogTitle, &Texts.Blog, false, global_.Blogger},
        {"RssFavorites", "  ", "  ", &Texts.FavoritesTitle, &Texts.Favorites, false,
         global_.Favorites != 0},
    };
    std::vector<std::string> lines;
    bool first = true;
    for (const TLink& link : links) {
        if (!link.shown)
            continue;
        std::string line = "         ";
        // The middle dot separates the shown links, so only the first shown link has none before
        // it.
        if (!first)
            line += "&middot;";
        first = false;
        line += "<a href=\"#rss_tag_";
        line += link.marker;
        // MARK_NEWID is left in the link, so the bar must be placed in text that later goes
        // through ReplacePlaceholders with the item's news id, as BuildItemPage and ItemBlock do.
        line += "_MARK_NEWID\"";
        line += channelPage ? link.spacing : link.itemSpacing;
        line += "title=\"" + EscapeAttribute(*link.title);
        line += link.wideMiddle ? "\"   onMouseOver=\"window.status='"
                                : "\" onMouseOver=\"window.status='";
        line += EscapeScriptString(*link.title) + "'; return true;\">";
        line += EscapeHTML(*link.text) + "</a>";
        lines.push_back(std::move(line));
    }
    return Join(lines);
}

// --- single-item page ---

std::string TPageRenderer::AlsoInLine(const std::string& channels) const {
    // The first "%s" of the translated text receives the channel names. A translation without one
    // gets them appended after a blank, so the names are never lost.
    std::string line = Texts.AlsoIn;
    const std::size_t at = line.find("%s");
    if (at == std::string::npos)
        return line + " " + channels;
    return line.replace(at, 2, channels);
}

// Fetches the item's page text from the list and builds the page from it.
std::string TPageRenderer::BuildItemPage(const TNewsListItem& item) const {
    return BuildItemPage(item, list_.PageText(item));
}

// Builds the page from the fixed lines, then fills the names in one pass. The "also in" line is
// inserted at index 11, which is right after the time line and before the description line, so the
// index must move if lines are added above it.
std::string TPageRenderer::BuildItemPage(const TNewsListItem& item,
                                         const TItemPageText& text) const {
    const TItemInfo& info = *item.Data();
    const std::string more = EscapeAttribute(Texts.More);
    // The same style sheet and markup as the cards of the default channel page, so an item
    // reads alike whichever way it is shown.
    std::vector<std::string> lines = {
        HtmlStart(),
        " <head>",
        " <title>MARK_NewTitle</title>",
        " <meta http-equiv=\"Content-type\" content=\"text/html; charset=utf-8\">",
        " <link rel=\"stylesheet\" href=" + Quoted(MediaAddress(kItemPageStyle)) +
            " type=\"text/css\" media=\"all\">",
        " </head>",
        " <body>",
        "   <div id=\"list\" class=\"group\">",
        "    <div id=\"block\">",
        "      <div id=\"title\"><a href=\"MARK_NewURL\">MARK_NewTitle</a></div>",
        "      <div id=\"time\">MARK_AuthorMARK_PubDate</div>",
        "      MARK_Picture<div id=\"description\">MARK_BLANKMARK_NewDescr</div>",
        "MARK_Enclosure",
        // An item without a link has no web page to read more of.
        TrimBlanks(info.ItemLink).empty()
            ? std::string()
            : "      <div id=\"readall\">[<a href=\"MARK_NewURL\" title=\"" + more + "\">" +
                  EscapeHTML(Texts.More) + "</a>]</div>",
        "      <div id=\"iconbar\">",
        LinkBar(false),
        "      </div>",
        "    </div></div></body></html>",
    };
    // A story the list shows once names the other channels that carry it, under its date.
    if (!info.AlsoIn.empty())
        lines.insert(lines.begin() + 11,
                     "      <div id=\"alsoin\">" + EscapeHTML(AlsoInLine(info.AlsoIn)) + "</div>");
    // The description is prepared once and used three times: as the body, for the indent test of
    // MARK_BLANK and for the "<img" test of MARK_Picture.
    const std::string description = PrepareDescription(text.text, text.baseAddress);
    return ReplacePlaceholders(
        Join(lines),
        {{"MARK_NewTitle", EscapeHTML(item.Title())},
         {"MARK_NewURL", EscapeAttribute(SafeURL(info.ItemLink))},
         {"MARK_PubDate", EscapeHTML(FormatNewsTime(info.PubTime, Texts.Days, Clock()))},
         {"MARK_Author", ByLine(item.Author())},
         {"MARK_BLANK", DescriptionIndent(description)},
         {"MARK_NewDescr", description},
         {"MARK_Picture", ItemPicture(text.enclosures, description)},
         {"MARK_Enclosure", EnclosureLines(text.enclosures, Texts)},
         {"MARK_NEWID", std::to_string(info.NewsID)}});
}

// Always builds the item's own page, whatever its link or the click option; ShowItem is the one
// that may open the web page instead.
void TPageRenderer::ShowItemText(const TNewsListItem& item) {
    host_.DeliverItemPage(Write(BuildItemPage(item)));
}

// Builds the reader view. When an article was found, its HTML is the body, with the item link as
// its base. Otherwise, the feed text is used with its own base. No names are filled here, since
// every value is put into the lines directly.
std::string TPageRenderer::BuildReaderPage(const TNewsListItem& item,
                                           const TReaderArticle& article) const {
    const TItemInfo& info = *item.Data();
    const TItemPageText text = list_.PageText(item);
    std::string body;
    if (article.found) {
        body = PrepareDescription(article.html, info.ItemLink);
    } else {
        body = PrepareDescription(text.text, text.baseAddress);
    }
    std::string about;
    // A found article names its byline and site, joined by a middle dot. Otherwise, the line is
    // the feed author and the item's time, as on the item page.
    if (article.found) {
        std::vector<std::string> parts;
        if (!article.byline.empty())
            parts.push_back(EscapeHTML(article.byline));
        if (!article.site.empty())
            parts.push_back(EscapeHTML(article.site));
        for (const std::string& part : parts)
            about += (about.empty() ? "" : " &middot; ") + part;
    } else {
        about = ByLine(item.Author()) +
                EscapeHTML(FormatNewsTime(info.PubTime, Texts.Days, Clock()));
    }
    const std::string title =
        article.found && !article.title.empty() ? article.title : item.Title();
    const std::string link = SafeURL(info.ItemLink);
    // The note line appears only when no article was found and a note exists. The "read all" line
    // needs a link that SafeURL kept, and its text is article.originalText.
    std::vector<std::string> lines = {
        HtmlStart(),
        " <head>",
        " <title>" + EscapeHTML(title) + "</title>",
        " <meta http-equiv=\"Content-type\" content=\"text/html; charset=utf-8\">",
        " <link rel=\"stylesheet\" href=" + Quoted(MediaAddress(kItemPageStyle)) +
            " type=\"text/css\" media=\"all\">",
        " </head>",
        " <body>",
        "   <div id=\"list\" class=\"group reader\">",
        "    <div id=\"block\">",
        "      <div id=\"title\"><a href=\"" + EscapeAttribute(link) + "\">" + EscapeHTML(title) +
            "</a></div>",
        "      <div id=\"time\">" + about + "</div>",
        article.found || article.note.empty()
            ? std::string()
            : "      <div id=\"readernote\">" + EscapeHTML(article.note) + "</div>",
        "      <div id=\"description\">" + body + "</div>",
        link.empty() ? std::string()
                     : "      <div id=\"readall\">[<a href=\"" + EscapeAttribute(link) + "\">" +
                           EscapeHTML(article.originalText) + "</a>]</div>",
        "    </div></div></body></html>",
    };
    return Join(lines);
}

// Returns the page's file name as well as handing the page to the item pane.
std::string TPageRenderer::ShowReaderPage(const TNewsListItem& item,
                                          const TReaderArticle& article) {
    const std::string file = Write(BuildReaderPage(item, article));
    host_.DeliverItemPage(file);
    return file;
}

// Without a link, or with the click option off and a feed text that is not blank, the item's own
// page is shown. With a link, the web page opens when the option is on, or when the feed text is
// blank.
void TPageRenderer::ShowItem(const TNewsListItem& item) {
    // An item without a link has no web page to open: its own page is all it has.
    const bool hasLink = !TrimBlanks(item.Data()->ItemLink).empty();
    if (!hasLink || !global_.ClickOpenURL) {
        const TItemPageText text = list_.PageText(item);
        if (!hasLink || !TrimBlanks(text.text).empty()) {
            host_.DeliverItemPage(Write(BuildItemPage(item, text)));
            return;
        }
    }
    const TItemWebPage page = list_.ItemWebPage(item, global_.UseDownLoad);
    // A link the list refuses is passed to the host instead of being opened.
    if (!page.refusedLink.empty()) {
        host_.LinkRefused(page.refusedLink);
        return;
    }
    // A new tab is used when Shift or Ctrl is held, or when tabbed browsing is on.
    host_.OpenURL(page.address, host_.ShiftOrCtrlHeld() || global_.TabbedBrowsing, false);
}

// --- channel page ---

std::string TPageRenderer::ChannelPageHead(const TTreeNode& node,
                                           const std::string& styleFile) const {
    const TNodeInfo& info = *node.Data();
    std::vector<std::string> lines = {
        HtmlStart(),
        " <head>",
        "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>",
        "   <title>" + EscapeHTML(info.Title) + "</title>",
        "   <link rel=\"stylesheet\" href=" + Quoted(MediaAddress(styleFile)) +
            " type=\"text/css\" media=\"all\">",
        "   <base href=" + Quoted(SafeURL(info.Link)) + ">",
        "   <script language=\"javascript\" type=\"text/javascript\">",
        "     function updatereadtag(newitmsId)",
        "     {",
        "       var img = document.getElementById('TagRead_'+newitmsId);",
        "       if (img.src.indexOf('unread.gif')>-1)",
        "         {",
        "           img.src =\"" + MediaAddress("read.gif") + "\"",
        "         }",
        "     }",
        "   </script>",
        " </head>",
        " <body>",
    };
    return Join(lines);
}

// Builds one item card of the channel page. The picture, description and enclosure lines, and the
// page text they need, exist only when global_.HasContent is set; otherwise the card has the
// title, time, "read all" link and link bar.
std::string TPageRenderer::ItemBlock(const TNewsListItem& item, const std::string& target) const {
    const TItemInfo& info = *item.Data();
    const std::string more = EscapeAttribute(Texts.More);
    std::vector<std::string> lines = {
        "   <div id=\"list\" class=\"group\">",
        "    <div id=\"block\">",
        "      <div id=\"title\"><img id=\"TagRead_MARK_NEWID\" width=\"16\" height=\"16\" "
        "border=0 src=\"MARK_unreadgif\">",
        "                      <a onClick=\"updatereadtag('MARK_NEWID')\" href=\"MARK_NewURL\" " +
            target + ">MARK_NewTitle</a></div>",
        "      <div id=\"time\">MARK_AuthorMARK_PubDate</div>",
    };
    if (global_.HasContent) {
        lines.push_back("      MARK_Picture<div id=\"description\">MARK_BLANKMARK_NewDescr</div>");
        lines.push_back("MARK_Enclosure");
    }
    lines.push_back("      <div id=\"readall\">[<a onClick=\"updatereadtag('MARK_NEWID')\" "
                    "href=\"MARK_NewURL\" " +
                    target + " title=\"" + more + "\">" + EscapeHTML(Texts.More) + "</a>]</div>");
    lines.push_back("      <span class=\"iconbar\">");
    lines.push_back(LinkBar(true));
    lines.push_back("      </span>");
    lines.push_back("    </div></div>");
    std::string description, enclosure, picture;
    if (global_.HasContent) {
        const TItemPageText text = list_.PageText(item);
        description = PrepareDescription(text.text, text.baseAddress);
        enclosure = EnclosureLines(text.enclosures, Texts);
        picture = ItemPicture(text.enclosures, description);
    }
    // The icon reflects the read flag as stored when the page was built; the page's script
    // switches it only after a click.
    const std::string icon = info.ReadFlag == kUnread ? "unread.gif" : "read.gif";
    return ReplacePlaceholders(
        Join(lines),
        {{"MARK_unreadgif", EscapeAttribute(MediaAddress(icon))},
         {"MARK_NewTitle", EscapeHTML(item.Title())},
         {"MARK_NewURL", EscapeAttribute(SafeURL(info.ItemLink))},
         {"MARK_PubDate", EscapeHTML(FormatNewsTime(info.PubTime, Texts.Days, Clock()))},
         {"MARK_Author", ByLine(item.Author())},
         {"MARK_BLANK", DescriptionIndent(description)},
         {"MARK_NewDescr", description},
         {"MARK_Picture", picture},
         {"MARK_Enclosure", enclosure},
         {"MARK_NEWID", std::to_string(info.NewsID)},
         {"MARK_mediaPath", EscapeAttribute(MediaBase())}});
}

// Selects the node and loads its news into the list. It returns whether the list then holds any
// news, and the selection has moved even when it holds none.
bool TPageRenderer::LoadChannelNews(TTreeNode* node) {
    tree_.Select(node);
    list_.ShowNodeNews(node, true, false);
    return !list_.Model().Empty();
}

// In the headlines style the whole list shows on one page, so the paging below is not used.
void TPageRenderer::ShowChannelPage(TPageStep step) {
    if (EqualsNoCase(styleName_, kHeadlinesStyle)) {
        ShowHeadlinesPage(step);
        return;
    }
    const std::string target = global_.TabbedBrowsing ? " target=\"_blank\"" : "";
    // The options dialog keeps it within 1..999; a settings file edited by hand may not.
    const int perPage = std::clamp<int>(global_.PageCount, 1, 999);
    TTreeNode* node = tree_.Selected();
    if (!node || !node->Data())
        return;
    TNewsListModel& model = list_.Model();
    const int count = model.Count();
    // An empty list is still one page (page 1 of 1), with nothing to page to.
    const int pages = std::max(1, (count + perPage - 1) / perPage);
    // "Next" on the last page goes on to the next channel; an empty watch, label or star page
    // has nothing to page through and no place among the channels to go on from.
    const bool nextChannel = global_.CssNextChannel && (node->Data()->IsChannel || count > 0);

    // "Next" on the last page goes on to the first channel after this node, in tree order, that
    // has news; a node not found in the tree's items shows nothing new.
    if (nextChannel && step == TPageStep::Next && PageNo >= pages) {
        const std::vector<TTreeNode*> items = tree_.Items();
        auto at = std::find(items.begin(), items.end(), node);
        if (at != items.end())
            ShowFirstChannelFrom(std::next(at), items.end());
        return;
    }

    // The last channel in tree order with any news gets no active "Next" on its last page, since
    // no channel with news follows it.
    TTreeNode* lastWithNews = nullptr;
    if (nextChannel) {
        for (TTreeNode* item : tree_.Items()) {
            if (item->Data() && item->Data()->IsChannel && item->Data()->Total > 0)
                lastWithNews = item;
        }
    }

    switch (step) {
    case TPageStep::First:
        PagePos = 0;
        PageNo = 1;
        break;
    case TPageStep::Next:
        // Next moves only PageNo. PagePos still points past the previous page's last item, where
        // the item loop left it, so the new page starts there.
        ++PageNo;
        break;
    case TPageStep::Previous:
        --PageNo;
        // For example, going back from page 3 at 10 per page gives PageNo 2 and PagePos 10.
        PagePos = (PageNo - 1) * perPage;
        break;
    case TPageStep::Last:
        PageNo = pages;
        PagePos = (pages - 1) * perPage;
        break;
    case TPageStep::Redraw:
        // Redraw recomputes the start from PageNo, so the same page is drawn again after a style
        // or selection change.
        PagePos = (PageNo - 1) * perPage;
        break;
    }
    // A position at or before the start means page one; going back from page one gives PageNo 0
    // and a negative position, which lands here.
    if (PagePos <= 0) {
        PagePos = 0;
        PageNo = 1;
    }
    const bool atFirst = PagePos == 0;
    const bool atLast = PageNo >= pages;

    // The navigator is built twice, above and below the items, with different indents. It reads
    // atFirst, atLast and PageNo by reference as they are at each call.
    auto navigator = [&](const std::string& indent) {
        std::vector<std::string> lines = {"  <div class=\"Navigator\">"};
        if (atFirst) {
            lines.push_back(indent + "<span>|&lt;</span>");
            lines.push_back(indent + "<span>&lt;" + EscapeHTML(Texts.Previous) + "</span>");
        } else {
            lines.push_back(indent + "<a href=\"#rss_tag_gotopage_first\"  title=\"" +
                            EscapeAttribute(Texts.FirstTitle) + "\" onMouseOver=\"window.status='" +
                            EscapeScriptString(Texts.FirstTitle) + "'; return true;\">|&lt;</a>");
            lines.push_back(indent + "<a href=\"#rss_tag_gotopage_prev\" title=\"" +
                            EscapeAttribute(Texts.PreviousTitle) +
                            "\"   onMouseOver=\"window.status='" +
                            EscapeScriptString(Texts.PreviousTitle) + "'; return true;\">&lt;" +
                            EscapeHTML(Texts.Previous) + "</a>");
        }
        const std::string number = FormatPageNumber(Texts.PageNumber, PageNo, pages);
        lines.push_back(indent + "<span class='pagenumber'>" + EscapeHTML(number) + "</span>");
        const std::string nextLink = "<a href=\"#rss_tag_gotopage_next\"";
        // On the last page, the "Next" link stays active only when it can go on to another
        // channel.
        if (atLast && nextChannel && node != lastWithNews) {
            lines.push_back(indent + nextLink + " title=\"" + EscapeAttribute(Texts.NextTitle) +
                            "\"  onMouseOver=\"window.status='" +
                            EscapeScriptString(Texts.NextTitle) + "'; return true;\">" +
                            EscapeHTML(Texts.Next) + "&gt;</a>");
            lines.push_back(indent + "<span>&gt;|</span>");
        } else if (atLast) {
            lines.push_back(indent + "<span>" + EscapeHTML(Texts.Next) + "&gt;</span>");
            lines.push_back(indent + "<span>&gt;|</span>");
        } else {
            lines.push_back(indent + nextLink + "  title=\"" + EscapeAttribute(Texts.NextTitle) +
                            "\"  onMouseOver=\"window.status='" +
                            EscapeScriptString(Texts.NextTitle) + "';return true;\">" +
                            EscapeHTML(Texts.Next) + "&gt;</a>");
            lines.push_back(indent + "<a href=\"#rss_tag_gotopage_last\" title=\"" +
                            EscapeAttribute(Texts.LastTitle) + "\"  onMouseOver=\"window.status='" +
                            EscapeScriptString(Texts.LastTitle) + "';return true;\">&gt;|</a>");
        }
        lines.push_back("  </div>");
        return Join(lines);
    };

    const TNodeInfo& info = *node->Data();
    std::string page = ChannelPageHead(*node, StyleName());
    page += kLineBreak + navigator("    ");
    page += kLineBreak;
    page += "  <div class=\"channeltitle\"><a href=" + Quoted(SafeURL(info.Link)) + ">" +
            EscapeHTML(info.Title) + "</a></div>";

    if (count == 0) {
        page += kLineBreak;
        page += "  <div id=\"list\" class=\"group\">";
        page += kLineBreak;
        page += "  <div id=\"block\">";
        page += kLineBreak;
        page += "     <div id=\"title\">" + EscapeHTML(Texts.NoNews) + "</div>";
        page += kLineBreak;
        page += "  </div></div>";
    } else {
        // The range starts empty and is set from the first item drawn. The loop leaves PagePos one
        // past the page, so PageLast is the last item drawn and the next Next step starts after
        // it.
        PageFirst = -1;
        PageLast = -1;
        int unread = 0;
        for (int done = 0; done < perPage && PagePos < count; ++done, ++PagePos) {
            const TNewsListItem* item = model.Item(PagePos);
            if (PageFirst < 0)
                PageFirst = PagePos;
            if (item->Data()->ReadFlag == kUnread)
                ++unread;
            page += kLineBreak + ItemBlock(*item, target);
        }
        PageLast = PagePos - 1;
        // The page is marked read at once only on the last page and only when "Next" does not go
        // on to another channel; otherwise, only the range and node are kept.
        ApplyReadRule(atLast && !global_.CssNextChannel, unread, node);
    }
    page += kLineBreak + navigator("     ");
    page += kLineBreak;
    page += "</body>";
    page += kLineBreak;
    page += "</html>";
    host_.DeliverListPage(Write(page));
}

// A page without unread items clears the range, so nothing is marked read for it later.
void TPageRenderer::ApplyReadRule(bool markNow, int unread, TTreeNode* node) {
    if (unread == 0) {
        PageFirst = -1;
        PageLast = -1;
        return;
    }
    // The node is remembered by reference for the page's range; it is marked read at once only
    // when markNow is set.
    SetPageNode(node);
    // Marks the items of the page read, moves the node's counts and queues the statements.
    if (markNow)
        list_.Commands().MarkPageRead(node, PageFirst, PageLast);
}

// --- headlines page ---

void TPageRenderer::ShowHeadlinesPage(TPageStep step) {
    // Shows every item of the list on one page, numbered, without cards; only the channel paging
    // uses PageNo.
    const std::string target = global_.TabbedBrowsing ? " target=\"_blank\"" : "";
    TTreeNode* node = tree_.Selected();
    if (!node || !node->Data())
        return;
    TNewsListModel& model = list_.Model();
    const bool listEmpty = model.Empty();
    PagePos = 0;

    // Next and Previous move to another channel rather than another page. For Previous, the tree's
    // items are reversed, so ShowFirstChannelFrom walks backward from the channel
    // NextChannelWithNews gave.
    if (step == TPageStep::Next || step == TPageStep::Previous) {
        TTreeNode* start = NextChannelWithNews(tree_, node, step == TPageStep::Next);
        if (!start)
            return;
        std::vector<TTreeNode*> items = tree_.Items();
        if (step == TPageStep::Previous)
            std::reverse(items.begin(), items.end());
        ShowFirstChannelFrom(std::find(items.begin(), items.end(), start), items.end());
        return;
    }

    // The first and last channels in tree order with news have no "Previous" and no "Next" link
    // respectively.
    TTreeNode* firstWithNews = nullptr;
    TTreeNode* lastWithNews = nullptr;
    for (TTreeNode* item : tree_.Items()) {
        if (item->Data() && item->Data()->IsChannel && item->Data()->Total > 0) {
            if (!firstWithNews)
                firstWithNews = item;
            lastWithNews = item;
        }
    }
    const bool isFirst = node == firstWithNews;
    const bool isLast = node == lastWithNews;

    std::vector<std::string> navigatorLines = {"  <div class=\"Navigator\">"};
    if (isFirst)
        navigatorLines.push_back("    <span>&lt;" + EscapeHTML(Texts.Previous) + "</span>");
    else
        navigatorLines.push_back("    <a href=\"#rss_tag_gotopage_prev\" title=\"" +
                                 EscapeAttribute(Texts.PreviousTitle) +
                                 "\" onMouseOver=\"window.status='" +
                                 EscapeScriptString(Texts.PreviousTitle) +
                                 "'; return true;\">&lt;" + EscapeHTML(Texts.Previous) + "</a>");
    if (isLast)
        navigatorLines.push_back("    <span>" + EscapeHTML(Texts.Next) + "&gt;</span>");
    else
        navigatorLines.push_back(
            "    <a href=\"#rss_tag_gotopage_next\"  title=\"" + EscapeAttribute(Texts.NextTitle) +
            "\" onMouseOver=\"window.status='" + EscapeScriptString(Texts.NextTitle) +
            "'; return true;\">" + EscapeHTML(Texts.Next) + "&gt;</a>");
    navigatorLines.push_back("  </div>");
    const std::string navigator = Join(navigatorLines);

    const TNodeInfo& info = *node->Data();
    std::string page = ChannelPageHead(*node, kHeadlinesStyle);
    page += kLineBreak + navigator + kLineBreak;
    page += "  <div class=\"channeltitle\"><a href=" + Quoted(SafeURL(info.Link)) + ">" +
            EscapeHTML(info.Title) + "</a></div>";

    if (listEmpty) {
        page += kLineBreak;
        page += "  <div id=\"list\" class=\"group\">";
        page += kLineBreak;
        page += "  <div id=\"block\">";
        page += kLineBreak;
        page += "     <div id=\"title\">" + EscapeHTML(Texts.NoNews) + "</div>";
        page += kLineBreak;
        page += "  </div></div>";
        PageFirst = -1;
        PageLast = -1;
    } else {
        int unread = 0;
        for (int index = 0; index < model.Count(); ++index) {
            const TNewsListItem& item = *model.Item(index);
            const TItemInfo& item_info = *item.Data();
            if (item_info.ReadFlag == kUnread)
                ++unread;
            std::vector<std::string> lines = {
                "   <div id=\"list\" class=\"group\">",
                "    <div id=\"block\">",
                "      <div id=\"title\"><span class=\"lineno\">RSSLOOP&nbsp;&nbsp;</span>",
                "            <img id=\"TagRead_MARK_NEWID\" width=\"16\" height=\"16\" border=0 "
                "src=\"MARK_unreadgif\">",
                "            <a onClick=\"updatereadtag('MARK_NEWID')\" href=\"MARK_NewURL\" " +
                    target +
                    ">MARK_NewTitle</a><span class=\"time\">&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"
                    "MARK_PubDate</span></div>",
                "    </div></div>",
            };
            // RSSLOOP begins with 'R', so ReplacePlaceholders checks it; it turns into the item's
            // number, such as "1.".
            const std::string icon = item_info.ReadFlag == kUnread ? "unread.gif" : "read.gif";
            page += kLineBreak;
            page += ReplacePlaceholders(
                Join(lines), {{"MARK_unreadgif", EscapeAttribute(MediaAddress(icon))},
                              {"MARK_NEWID", std::to_string(item_info.NewsID)},
                              {"MARK_NewTitle", EscapeHTML(item.Title())},
                              {"MARK_NewURL", EscapeAttribute(SafeURL(item_info.ItemLink))},
                              {"RSSLOOP", std::to_string(index + 1) + "."},
                              {"MARK_PubDate", EscapeHTML(FormatNewsTime(item_info.PubTime,
                                                                         Texts.Days, Clock()))}});
            // PagePos ends at the item count, one past the last item shown.
            ++PagePos;
        }
        // The range covers the whole list; ApplyReadRule clears it again when nothing was unread.
        if (unread > 0) {
            PageFirst = 0;
            PageLast = model.Count() - 1;
        }
        // The list is marked read at once only on the last channel with news, where "Next" has
        // nowhere to go.
        ApplyReadRule(isLast, unread, node);
    }
    page += kLineBreak;
    page += "  <div class=\"bottomline\">&nbsp;&nbsp;</div>";
    page += kLineBreak + navigator + kLineBreak;
    page += "</body>";
    page += kLineBreak;
    page += "</html>";
    host_.DeliverListPage(Write(page));
}

// --- group page ---

void TPageRenderer::ShowGroupPage() {
    // Lists the selected group's children with its own inline style sheet, plus the dark rules,
    // rather than a style sheet from the media folders.
    TTreeNode* node = tree_.Selected();
    if (!node || !node->Data())
        return;
    const TNodeInfo& info = *node->Data();
    // A group without a link points its heading and base at kMakerHomePage.
    const std::string link =
        info.Link.empty() ? std::string(TGlobal::kMakerHomePage) : SafeURL(info.Link);
    std::vector<std::string> lines = {
        HtmlStart(),
        " <head>",
        "   <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>",
        "   <title>RPL_Title</title>",
        "   <style type=\"text/css\">",
        "     body{font: 12px Arial, Helvetica, sans-serif;",
        "          margin: 2px 28px;",
        "          color: black;",
        "          background-color: white;",
        "         }",
        "     td,p,li,input,select,div,span {font-size: 12px;}",
        "   \ttable,td,img,div,span{border: none;margin: 0px 0px 0px 0px;padding: 0px 0px 0px "
        "0px;}",
        "   \t.group {color:black}",
        "   \t.group #block{margin-left:15px;}",
        "   \t.group #title0{color:black; margin-bottom: 3px ;font-size: 14px}",
        "   \t.group #title0 a{color:black; text-decoration: none;}",
        "   \t.group #title0 a:hover{text-decoration: underline;color:#f00;}",
        "   \t.group #title0 a:visited {color:black}",
        "   \t.group #title{color:black; margin-bottom: 3px;font-weight: bold;font-size: 14px}",
        "   \t.group #title a{color:black; text-decoration: none;}",
        "   \t.group #title a:hover{text-decoration: underline;color:#f00;}",
        "   \t.group #title a:visited {color:black}",
        "   \tdiv.channeltitle{color:black; font-weight: bold; font-size:16px; text-align:center; "
        "padding:5px 0 5px 20px;margin: 15px 5px;border-bottom:4px double black;}",
        "   \tdiv.channeltitle a{color:black;text-decoration: none;}",
        "   \tdiv.channeltitle a:hover{text-decoration: underline;color:#f00;}",
        "     span.lineno{font-family:\"Trebuchet MS\";font-weight: bold;text-align:right;}",
        kGroupPageDark,
        "   </style>",
        "   <base href=\"RPL_TitleURL\">",
        " </head>",
        " <body>",
        "  <div class=\"channeltitle\"><a href='RPL_TitleURL'>RPL_Title</a></div>",
    };
    // RPL_TitleURL comes before RPL_Title because "RPL_Title" is the beginning of "RPL_TitleURL"
    // and the first matching name wins.
    std::string page = ReplacePlaceholders(Join(lines), {{"RPL_TitleURL", EscapeAttribute(link)},
                                                         {"RPL_Title", EscapeHTML(info.Title)}});

    // A group without children shows the "No news item" block.
    if (!node->HasChildren()) {
        page += kLineBreak;
        page += "  <div id=\"list\" class=\"group\">";
        page += kLineBreak;
        page += "  <div id=\"block\">";
        page += kLineBreak;
        page += "     <div id=\"title\">" + EscapeHTML(Texts.NoNews) + "</div>";
        page += kLineBreak;
        page += "  </div></div>";
    } else {
        const std::string feedIcon = EscapeAttribute(MediaAddress("feed.gif"));
        const std::string groupIcon = EscapeAttribute(MediaAddress("group.gif"));
        for (int index = 0; index < node->Count(); ++index) {
            TTreeNode* child = node->Item(index);
            const TNodeInfo* childInfo = child->Data();
            const bool isChannel = childInfo && childInfo->IsChannel;
            const int total = childInfo ? childInfo->Total : 0;
            const int readCount = childInfo ? childInfo->ReadCount : 0;
            // A channel is bold while it has unread items (total above its read count); any other
            // node is bold while its total is above zero. A child without data is never bold and
            // gets the group icon.
            const bool bold = (isChannel && total - readCount > 0) || (!isChannel && total > 0);
            const std::string title = childInfo ? childInfo->Title : child->Text();
            page += kLineBreak;
            page += "   <div id=\"list\" class=\"group\">";
            page += kLineBreak;
            page += "    <div id=\"block\">";
            page += kLineBreak;
            page += std::string("      <div id=\"") + (bold ? "title" : "title0") +
                    "\"><span class=\"lineno\">" + std::to_string(index + 1) +
                    ".&nbsp;&nbsp;</span>";
            page += kLineBreak;
            page += "            <img width=\"16\" height=\"16\" border=0 src=\"" +
                    (isChannel ? feedIcon : groupIcon) + "\">";
            page += kLineBreak;
            // The link names the child by its reference text after "#rss_tag_group_". The status
            // line shows the child's stored title, while the link text is the node's own text.
            page += "            <a href=\"#rss_tag_group_" + child->RefText() +
                    "\" onMouseOver=\"window.status='" + EscapeScriptString(title) +
                    "'; return true;\">" + EscapeHTML(child->Text()) + "</a></div>";
            page += kLineBreak;
            page += "    </div></div>";
        }
    }
    page += kLineBreak;
    page += "</body>";
    page += kLineBreak;
    page += "</html>";
    host_.DeliverListPage(Write(page));
}

} // namespace tw
