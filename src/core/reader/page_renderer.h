// The reading pane's news pages: the single-item page, the channel page with its paging,
// the headlines page and the group page, assembled from fixed templates, written to a page
// file and handed to the window for showing (IPageHost). It also keeps the paging state
// (PagePos, PageNo, PageNode, PageFirst, PageLast), applies the rule by which showing a page
// marks its items read, and lists the style sheets of the style menu.
//
// Everything from a feed is made safe on the way in: titles, authors and addresses are
// escaped (addresses with an unsafe scheme are left out), descriptions are sanitised, and
// every page is UTF-8 and says so. Nothing here knows widgets; the window implements
// IPageHost, the command-line tool a host that only keeps the file.
//
// Runs on the UI thread, like the tree and the list it reads.
#pragma once

#include "browse/channel_tree.h"
#include "browse/news_list.h"
#include "reader/news_time.h"
#include "reader/temp_pages.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

class TGlobal;

// The language texts of the pages (section "System"), read when the language is applied.
struct TPageTexts {
    std::string More, NoNews;
    std::string Label, LabelTitle, Email, EmailTitle, Bookmark, BookmarkTitle;
    std::string Favorites, FavoritesTitle, Furl, FurlTitle, Blog, BlogTitle;
    std::string Previous, PreviousTitle, Next, NextTitle, FirstTitle, LastTitle;
    // "Page %d/%d" and the reasons of empty pages.
    std::string PageNumber, NoSelection, Updating;
    // The caption of an item's enclosure lines, and their commands with their tooltips.
    std::string Enclosure;
    std::string EnclosureDownload, EnclosureDownloadTitle, EnclosurePlay, EnclosurePlayTitle;
    // "also in: %s": the other channels of a story a list shows once.
    std::string AlsoIn;
    TDayNames Days;
};
TPageTexts LoadPageTexts();

// What the reader view shows of an item's web page. `html` is sanitised again when the page
// is built, like every feed text.
struct TReaderArticle {
    bool found = false;
    std::string title, byline, site, html;
    std::string note;         // one line saying why there is no article (found false)
    std::string originalText; // the caption of the link to the original page
};

// Where pages go once written. The window puts them into browser tabs.
class IPageHost {
public:
    virtual ~IPageHost() = default;
    // A channel, headlines or group page was written to `fileName`.
    virtual void DeliverListPage(const std::string& fileName) = 0;
    // A single-item page was written to `fileName`.
    virtual void DeliverItemPage(const std::string& fileName) = 0;
    // Opens an item's web page instead of its page.
    virtual void OpenURL(const std::string& address, bool reuse, bool newTab) = 0;
    // An item's web page was not opened because its link has a scheme that is never opened
    // (IsOpenableFeedLink); the window says so on its status line.
    virtual void LinkRefused(const std::string& link) { (void)link; }
    // Shift or Ctrl is held down (the caller checks tabbed browsing).
    virtual bool ShiftOrCtrlHeld() const { return false; }
};

// The name of the headlines style sheet, which gets the headlines page.
inline constexpr const char* kHeadlinesStyle = "Headlines.css";
// The style sheet of single-item pages and of the pages that say why nothing is shown: the
// default channel page's, so both read alike.
inline constexpr const char* kItemPageStyle = "Default.css";
// The style name that shows single-item pages for channels.
inline constexpr const char* kDefaultStyleName = "Default";

class TPageRenderer : public IReadingPane {
public:
    TPageRenderer(TChannelTree& tree, TNewsList& list, const TGlobal& global, TTempPages& pages,
                  IPageHost& host);

    // Folders searched for media files, in order (the home folder's "Media/" first, then the
    // shipped one); a file missing from all is referred to in the last folder.
    std::vector<std::string> MediaFolders;
    // Where pages refer to media files: empty gives their "file:///" addresses (pages kept
    // as files for another browser); the window serves its pages under its own scheme and
    // sets the address its media files are found under (ending in '/').
    std::string MediaUrlBase;
    TPageTexts Texts;
    // Pages are written for the dark look: their root element gets the class "dark", which
    // every shipped style sheet and the built-in page styles give dark colours.
    bool DarkPages = false;
    // The clock of the time texts (tests set a fixed one).
    std::function<TDateTime()> Clock = [] { return Now(); };

    // --- IReadingPane ---
    // The single-item page of a list item (ShowNewsItemPage).
    void ShowItem(const TNewsListItem& item) override;
    void ShowChannelPage(TPageStep step) override;
    // A page that says why there is nothing to show for `node` (none: nothing is selected).
    void ShowEmptyPage(const TTreeNode* node, TEmptyPage reason) override;

    void ShowNewsItemPage(const TNewsListItem& item) { ShowItem(item); }
    // First (and any step but Next and Previous) the selected channel; Next and Previous
    // the next or previous channel with news.
    void ShowHeadlinesPage(TPageStep step);
    // The children of the selected group.
    void ShowGroupPage();
    // Shows the selected item or the channel page again after a style or option change.
    void RefreshReadingPane();
    // The page of what is selected now, written again (after a language switch): the group
    // page of a group, the channel page or the selected item of the listed node, else an
    // empty page saying why.
    void ShowSelectionPage();

    // --- styles ---
    // The style sheet files ("*.css") of the media folders, a name found in an earlier folder
    // not repeated; each is a style menu entry named without its extension.
    std::vector<std::string> LoadStyleMenu() const;
    const std::string& StyleName() const { return styleName_; }
    bool StyleMode() const { return styleMode_; }
    // Sets the style without showing anything (restoring the saved style).
    void SetStyleName(const std::string& name);
    // The style menu's choice: leaving "Default" starts at the first item;
    // then the pane is refreshed.
    void ChooseStyle(const std::string& fileName);

    // --- paging state ---
    int PagePos = 0;
    int PageNo = 0;
    int PageFirst = -1;
    int PageLast = -1;
    // The node whose page last showed unread items; none once that node is gone.
    TTreeNode* PageNode() const;
    void SetPageNode(TTreeNode* node);

    // The node a group page's number stands for (0, -1 and unknown numbers give none).
    TTreeNode* GroupPageNode(std::int64_t number) const;

    // The last page written and its file (empty before the first).
    const std::string& LastPage() const { return lastPage_; }
    const std::string& LastPageFile() const { return lastPageFile_; }
    // The full path of a media file.
    std::string MediaFile(const std::string& name) const;
    // The address a page uses for a media file, and the one its "MARK_mediaPath" stands for.
    std::string MediaAddress(const std::string& name) const;
    std::string MediaBase() const;

    // Texts.AlsoIn with the channels' titles in it.
    std::string AlsoInLine(const std::string& channels) const;
    // Builds a single-item page without writing it.
    std::string BuildItemPage(const TNewsListItem& item) const;
    // The item's own page (its feed text), whatever ClickOpenURL says: Reader View's way back.
    void ShowItemText(const TNewsListItem& item);

    // --- reader view ---
    // The reader view of an item: the article found on its web page (title, byline, site,
    // text with its pictures) in the item page's style with a link to the original page, or,
    // without an article, `note` on one line above the feed's text. Returns the page file.
    std::string ShowReaderPage(const TNewsListItem& item, const TReaderArticle& article);
    std::string BuildReaderPage(const TNewsListItem& item, const TReaderArticle& article) const;
    std::string BuildItemPage(const TNewsListItem& item, const TItemPageText& text) const;

private:
    std::string HtmlStart() const;
    std::string LinkBar(bool channelPage) const;
    std::string ChannelPageHead(const TTreeNode& node, const std::string& styleFile) const;
    std::string ItemBlock(const TNewsListItem& item, const std::string& target) const;
    std::string Write(const std::string& page);
    void ApplyReadRule(bool markNow, int unread, TTreeNode* node);
    bool LoadChannelNews(TTreeNode* node);
    // Shows the first page of the first channel from `at` on whose news load.
    void ShowFirstChannelFrom(std::vector<TTreeNode*>::const_iterator at,
                              std::vector<TTreeNode*>::const_iterator end);

    TChannelTree& tree_;
    TNewsList& list_;
    const TGlobal& global_;
    TTempPages& pages_;
    IPageHost& host_;
    std::string styleName_ = kDefaultStyleName;
    bool styleMode_ = false;
    std::uint64_t pageNodeRef_ = 0;
    std::string lastPage_;
    std::string lastPageFile_;
};

// "Page %d/%d" in the words of the language: the first two "%d" of `format` filled.
std::string FormatPageNumber(std::string_view format, int page, int pages);
// Description preparation: "&amp;" turned into "&", entities decoded, then sanitised, its
// relative addresses made absolute against `baseAddress` when one is given.
std::string PrepareDescription(std::string_view description, std::string_view baseAddress = {});
// What kind of file an enclosure is: by its media type, else by its address's extension.
enum class TEnclosureKind { Audio, Video, Image, Other };
TEnclosureKind EnclosureKindOf(const TEnclosureRow& enclosure);
// Whether the player can take it: audio and video, and files of another or no type whose
// address ends in an audio or video extension.
bool EnclosurePlayable(const TEnclosureRow& enclosure);
// The name an enclosure shows: the last part of its address's path (percent escapes
// decoded), else the address.
std::string EnclosureFileName(std::string_view address);
// A duration as H:MM:SS.
std::string FormatDuration(int seconds);
// The enclosure lines of an item page: under the caption, one line per enclosure with its
// kind's icon, a link named after the file, its type, size and duration when known, and the
// Download and Play command links (Play only when playable; neither for an enclosure without
// an id). Enclosures whose address is not http(s) are left out; empty for none.
std::string EnclosureLines(const std::vector<TEnclosureRow>& enclosures, const TPageTexts& texts);
// The picture an item's enclosures carry (their first http(s) thumbnail), as the item's
// picture above its text; empty when there is none or the description has a picture of its own.
std::string ItemPicture(const std::vector<TEnclosureRow>& enclosures,
                        std::string_view preparedDescription);
// A size in bytes as people read it: "850 bytes", "12 KB", "3.4 MB", "1.2 GB".
std::string ReadableSize(std::int64_t bytes);
// The indent before a description: none when it starts with the ideographic space U+3000,
// else six non-breaking spaces.
std::string DescriptionIndent(std::string_view prepared);

} // namespace tw
