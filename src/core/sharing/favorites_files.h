// Favorites kept outside the reader's store: the desktop's favorites folder (a folder tree of
// Internet shortcut files, "*.url" with "[InternetShortcut]" / "URL="), and the bookmark
// file every major browser exports and imports (the Netscape bookmark HTML format). Both are
// read into one neutral tree (TFavoritesSource) that the favorites menu and the import into
// the reader's own favorites walk; the store's favorites are written back out as a bookmark
// file. Not for the store itself (favorites_store.h).
//
// Only web and ftp addresses are written into a shortcut file or a bookmark export; what a
// shortcut or bookmark says is handed on as it is, and whoever opens it checks it again.
#pragma once

#include "platform/date_time.h"
#include "platform/errors.h"

#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

// One saved address as a file or a bookmark file holds it.
struct TFavoritesSourceEntry {
    std::string name;
    // The address as written; may be empty (a shortcut without a URL value) or anything
    // else the file held.
    std::string url;
    // When it was saved (the shortcut's last-write time, the bookmark's ADD_DATE); 0 when
    // unknown.
    TDateTime time = 0;
};

// One folder and everything below it, in the order the source lists them.
struct TFavoritesSourceFolder {
    std::string name;
    // A list, so that a reader may keep a pointer to a folder while adding its siblings.
    std::list<TFavoritesSourceFolder> folders;
    std::vector<TFavoritesSourceEntry> entries;

    // Entries in this folder and all folders below it.
    int EntryCount() const;
};

// Refused input: an address that may not go into favorites, a file that is no bookmark file.
class FavoritesError : public Error {
public:
    using Error::Error;
};

// The reader's default for the desktop's favorites folder: home folder + "Favorites/".
std::string DefaultFavoritesFolder(const std::string& homeFolder);

// A name shown for a file or folder: the text from its last dot on removed ("a.b.url" gives
// "a.b", "News.old" gives "News"); a name that starts with its only dot stays whole.
std::string FavoriteNameOf(std::string_view fileName);

// The value "URL" of section "InternetShortcut" of the file read as a profile file; empty
// when the file or the value is missing.
std::string ShortcutURL(const std::string& fileName);

// Reads a shortcut folder: each sub-folder a folder, each file an entry (whatever its
// extension), names by FavoriteNameOf, hidden entries (".name") left out. Sub-folders and
// files come in name order (the desktop's listing has no order of its own). Symbolic links
// to folders are not followed, so a loop cannot make the walk endless. A folder that cannot
// be listed reads as empty.
TFavoritesSourceFolder ReadShortcutFolder(const std::string& folder);

// The file name a title gets in a shortcut folder: path separators, control characters and
// the characters no file name on the desktop's systems may hold become "_", blanks and dots
// at either end go, a name that is then empty gets "Untitled", and the name is cut (on a
// character boundary) to a length every file system takes.
std::string ShortcutFileName(std::string_view title);

// Writes a shortcut for `url` named after `title` into `folder` (made when missing) and
// returns its path. A name that exists already gets " (2)", " (3)" … instead of replacing
// the other shortcut. Throws FavoritesError for an address that is not http, https or ftp or
// that holds a line break, and tw::Error when the file cannot be written.
std::string WriteShortcutFile(const std::string& folder, std::string_view title,
                              std::string_view url);

// True when the text looks like a Netscape bookmark file (its doctype, or a <DL> list of
// <A HREF> links, as every browser's export holds).
bool LooksLikeBookmarkFile(std::string_view text);

// Reads a browser's bookmark export: each <H3> heading with the <DL> list that follows it
// becomes a folder, each <A HREF> link an entry with its text and ADD_DATE. The top list's
// content is the returned folder's content; its name is the document's <H1>/<TITLE>.
// Unclosed <DT> items are siblings, so a folder keeps every entry however many it holds.
// Throws FavoritesError when the text holds no bookmark list, and HtmlError (naming the
// limit) when its elements nest deeper than kMaxHtmlDepth; nothing is read in part.
TFavoritesSourceFolder ReadBookmarkFile(std::string_view html);

// A bookmark export of `root` (its folders and entries; its own name becomes the <H1>),
// in the format browsers import. Entries whose address is not http, https or ftp are left
// out; `skipped` receives how many.
std::string WriteBookmarkFile(const TFavoritesSourceFolder& root, int* skipped = nullptr);

} // namespace tw
