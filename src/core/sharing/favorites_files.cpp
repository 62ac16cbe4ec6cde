// The desktop's shortcut folder and browsers' bookmark files, read into one tree and written.
#include "sharing/favorites_files.h"

#include "app/html_tree.h"
#include "app/text_helpers.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace tw {

namespace fs = std::filesystem;

namespace {

// Longest file name (in bytes, before ".url") that every common file system takes.
constexpr std::size_t kMaxShortcutNameBytes = 200;

bool IsControl(unsigned char ch) {
    return ch < 0x20 || ch == 0x7f;
}

// Blanks, line breaks and tabs inside a bookmark's text become one blank each run.
std::string CollapseBlanks(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) <= ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += ch;
    }
    return out;
}

TDateTime BookmarkTime(const THtmlNode& link) {
    const std::string* added = link.Attribute("add_date");
    if (!added)
        return 0;
    long long seconds = 0;
    const auto [end, error] =
        std::from_chars(added->data(), added->data() + added->size(), seconds);
    // Some browsers write microseconds; a date past the year 5000 in seconds is one of those.
    if (error != std::errc() || seconds <= 0)
        return 0;
    if (seconds > 100'000'000'000LL)
        seconds /= 1'000'000;
    return FromUnixTimeLocal(static_cast<std::time_t>(seconds));
}

// Walks the export: an <h3> names the folder that the next <dl> fills; <a href> adds an
// entry to the folder being filled. Browsers differ in where the parser hangs that <dl>
// (inside the <dt> of its heading or after it), so the pending heading is kept across
// levels until a list takes it.
class BookmarkReader {
public:
    explicit BookmarkReader(TFavoritesSourceFolder& root) : root_(root) {}

    void Walk(const THtmlNode& node, TFavoritesSourceFolder& folder) {
        for (const THtmlNode& child : node.children) {
            if (!child.IsElement())
                continue;
            if (child.name == "h3") {
                TFavoritesSourceFolder& made = folder.folders.emplace_back();
                made.name = CollapseBlanks(child.InnerText());
                pending_ = &made;
            } else if (child.name == "dl") {
                TFavoritesSourceFolder* target = pending_ ? pending_ : &folder;
                pending_ = nullptr;
                ++lists_;
                Walk(child, *target);
            } else if (child.name == "a") {
                const std::string* href = child.Attribute("href");
                if (!href)
                    continue;
                TFavoritesSourceEntry entry;
                entry.url = std::string(TrimBlanks(*href));
                entry.name = CollapseBlanks(child.InnerText());
                if (entry.name.empty())
                    entry.name = entry.url;
                entry.time = BookmarkTime(child);
                folder.entries.push_back(std::move(entry));
            } else if (child.name == "h1" || child.name == "title") {
                if (root_.name.empty())
                    root_.name = CollapseBlanks(child.InnerText());
            } else if (child.name != "dd" && child.name != "script" && child.name != "style") {
                Walk(child, folder);
            }
        }
    }

    int Lists() const { return lists_; }

private:
    TFavoritesSourceFolder& root_;
    TFavoritesSourceFolder* pending_ = nullptr;
    int lists_ = 0;
};

void WriteFolder(const TFavoritesSourceFolder& folder, const std::string& indent, std::string& out,
                 int& skipped) {
    out += indent + "<DL><p>\n";
    const std::string inner = indent + "    ";
    for (const TFavoritesSourceFolder& sub : folder.folders) {
        out += inner + "<DT><H3>" + EscapeHTML(sub.name) + "</H3>\n";
        WriteFolder(sub, inner, out, skipped);
    }
    for (const TFavoritesSourceEntry& entry : folder.entries) {
        if (!IsFavoriteAddress(entry.url)) {
            ++skipped;
            continue;
        }
        out += inner + "<DT><A HREF=\"" + EscapeHTML(std::string(TrimBlanks(entry.url))) + "\"";
        if (entry.time > 0)
            out += " ADD_DATE=\"" +
                   std::to_string(static_cast<long long>(ToUnixTimeLocal(entry.time))) + "\"";
        out += ">" + EscapeHTML(entry.name) + "</A>\n";
    }
    out += indent + "</DL><p>\n";
}

} // namespace

int TFavoritesSourceFolder::EntryCount() const {
    int count = static_cast<int>(entries.size());
    for (const TFavoritesSourceFolder& folder : folders)
        count += folder.EntryCount();
    return count;
}

std::string DefaultFavoritesFolder(const std::string& homeFolder) {
    if (homeFolder.empty())
        return {};
    return EnsureTrailingSlash(homeFolder) + "Favorites/";
}

std::string FavoriteNameOf(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

std::string ShortcutURL(const std::string& fileName) {
    try {
        const ProfileFile file(fileName);
        return file.ReadString("InternetShortcut", "URL", "");
    } catch (const std::exception&) {
        LogDroppedError("favorites", "shortcut file not readable, it has no address");
        return {};
    }
}

TFavoritesSourceFolder ReadShortcutFolder(const std::string& folder) {
    TFavoritesSourceFolder result;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), error);
    if (error)
        return result;
    std::vector<fs::directory_entry> folders;
    std::vector<fs::directory_entry> files;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kindError;
        if (entry.is_symlink(kindError) && entry.is_directory(kindError))
            continue; // a link to a folder could lead back up the tree
        if (entry.is_directory(kindError))
            folders.push_back(entry);
        else if (entry.is_regular_file(kindError))
            files.push_back(entry);
    }
    auto byName = [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().string() < b.path().filename().string();
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    for (const fs::directory_entry& sub : folders) {
        TFavoritesSourceFolder read = ReadShortcutFolder(sub.path().string());
        read.name = FavoriteNameOf(sub.path().filename().string());
        result.folders.push_back(std::move(read));
    }
    for (const fs::directory_entry& file : files) {
        TFavoritesSourceEntry entry;
        entry.name = FavoriteNameOf(file.path().filename().string());
        entry.url = ShortcutURL(file.path().string());
        entry.time = FileDateOf(file.path().string(), Now());
        result.entries.push_back(std::move(entry));
    }
    return result;
}

std::string ShortcutFileName(std::string_view title) {
    std::string name;
    for (char ch : title) {
        const auto byte = static_cast<unsigned char>(ch);
        if (IsControl(byte) || std::string_view("/\\:*?\"<>|").find(ch) != std::string_view::npos)
            name += '_';
        else
            name += ch;
    }
    // Blanks and dots at either end: a leading dot hides the file, a trailing one is dropped
    // by some file systems, and "." or ".." would name a folder.
    const auto edge = [](char ch) { return ch == ' ' || ch == '.'; };
    while (!name.empty() && edge(name.back()))
        name.pop_back();
    std::size_t start = 0;
    while (start < name.size() && edge(name[start]))
        ++start;
    name.erase(0, start);
    if (name.size() > kMaxShortcutNameBytes) {
        std::size_t cut = kMaxShortcutNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
        while (!name.empty() && edge(name.back()))
            name.pop_back();
    }
    if (name.empty())
        name = "Untitled";
    return name;
}

std::string WriteShortcutFile(const std::string& folder, std::string_view title,
                              std::string_view url) {
    if (!IsFavoriteAddress(url))
        throw FavoritesError("Only web and ftp addresses can be kept in favorites: " +
                             RefusedLinkText(url));
    const std::string base = EnsureTrailingSlash(folder);
    if (!ForceDirectories(base))
        throw Error("Can't create the favorites folder " + base);
    const std::string name = ShortcutFileName(title.empty() ? url : title);
    std::string path = base + name + ".url";
    for (int n = 2; FileExists(path) || DirectoryExists(path); ++n) {
        if (n > 999)
            throw Error("Too many favorites named " + name);
        path = base + name + " (" + std::to_string(n) + ").url";
    }
    WriteFileAtomically(path, "[InternetShortcut]\r\nURL=" + std::string(TrimBlanks(url)) + "\r\n");
    return path;
}

bool LooksLikeBookmarkFile(std::string_view text) {
    const std::string_view head = text.substr(0, 4096);
    if (FindNoCase(head, "NETSCAPE-Bookmark-file") != std::string_view::npos)
        return true;
    return FindNoCase(head, "<dl") != std::string_view::npos &&
           FindNoCase(head, "<a ") != std::string_view::npos;
}

TFavoritesSourceFolder ReadBookmarkFile(std::string_view html) {
    TFavoritesSourceFolder root;
    const THtmlNode document = ParseHtml(html);
    BookmarkReader reader(root);
    reader.Walk(document, root);
    if (reader.Lists() == 0)
        throw FavoritesError("not a bookmark file: it holds no bookmark list (<DL>)");
    return root;
}

std::string WriteBookmarkFile(const TFavoritesSourceFolder& root, int* skipped) {
    std::string out = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                      "<!-- This is an automatically generated file.\n"
                      "     It will be read and overwritten.\n"
                      "     DO NOT EDIT! -->\n"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
    const std::string title = EscapeHTML(root.name.empty() ? "Bookmarks" : root.name);
    out += "<TITLE>" + title + "</TITLE>\n<H1>" + title + "</H1>\n\n";
    int count = 0;
    WriteFolder(root, "", out, count);
    if (skipped)
        *skipped = count;
    return out;
}

} // namespace tw
