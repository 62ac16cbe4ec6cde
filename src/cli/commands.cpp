/*
 * Holds the table of every tidewire-cli command, each with its name, usage text, one-line
 * description and handler, plus two helpers the commands share. OneLine flattens stored or fetched
 * text so that printed reports keep one record per line. CommandTreeSettings builds the tree
 * settings commands load the channel tree with, reading ApplyAllChannel and TTL from the settings
 * file in the home folder. The home folder is joined to the file name directly, so it is expected
 * to end with a separator, as other commands assume when they append "Data/".
 */
#include "commands.h"

#include "app/global.h"
#include "browse/channel_tree_store.h"
#include "platform/profile_file.h"

namespace tw::cli {

// Built on the first call and kept for the life of the program; callers get a reference to that
// same vector. Each row pairs a command word with its usage line, its description and the function
// that runs it, and the rows keep the order written.
const std::vector<TCommand>& CommandTable() {
    static const std::vector<TCommand> commands = {
        {"parse", "FILE|URL", "print a feed's channel and the items an update would store",
         RunParse},
        {"date", "TEXT", "print the date-time a feed date text stands for", RunDate},
        {"list", "[--json] [--news ID [--unread]]",
         "print the channel tree with its counts, or the items a node lists", RunList},
        {"mark", "ITEM_ID... --read|--unread|--star|--unstar",
         "mark news items read or unread (the same story in other channels with them), or star "
         "or unstar them",
         RunMark},
        {"add", "URL [--group NAME]", "subscribe to a feed, into the folder NAME if given", RunAdd},
        {"update", "[--all|--due]", "fetch all (or only due) channels and store their new items",
         RunUpdate},
        {"import", "FILE|URL [--group NAME]", "add the groups and channels of an OPML list",
         RunImport},
        {"export-opml", "FILE [--node ID]", "write the channel tree or one branch as OPML",
         RunExportOpml},
        {"export-news", "ID FILE", "write the news of one channel as an RSS 2.0 file",
         RunExportNews},
        {"render", "--item ID | --channel ID [--page N] [--style FILE.css] OUT.html",
         "write the reading pane's page of a news item or of a channel page", RunRender},
        {"share", "email|bookmark|furl|blog [NAME] --item ID",
         "print the address a news item is shared with (nothing is opened)", RunShare},
        {"blog", "list | add NAME TEMPLATE [--default] | delete NAME",
         "list, add or delete the blog publishing tools", RunBlog},
        {"cleanup",
         "[--older-than DAYS|--all] [--include-unread] [--include-labelled] [--compress] "
         "[--dry-run]",
         "delete stored news in bulk (default: read, unlabelled items older than a week)",
         RunCleanup},
        {"config", "get SECTION KEY | set SECTION KEY VALUE",
         "read or write one setting of Tidewire.ini, checked as the options dialog checks it",
         RunConfig},
        {"favorites",
         "list [--tree] | add URL [--title T] [--folder PATH] | import DIR|FILE.html [--replace] "
         "| export FILE.html",
         "list, add, import (shortcut folder or bookmark file) or export the RSS favorites",
         RunFavorites},
        {"search",
         "TEXT [--equal] [--scope all|read|unread|labelled] [--in title,description,author] "
         "| --text-index on|off",
         "print the stored items whose title, description or author contains TEXT; keep or "
         "remove the text index that makes searches and watch runs faster",
         RunSearch},
        {"watch",
         "list | add TITLE KEYWORD... [--title-only|--description-only] [--case] "
         "[--whole-words] [--all] | run ID|--all | delete ID",
         "list, add, run or delete keyword watches", RunWatch},
        {"rule",
         "list [--json] | add NAME [--channel ID]... [--folder ID]... [--any] [--match-case] "
         "--if FIELD OP VALUE [--if ...] --then ACTION [--then ...] | test ID [--json] | run "
         "ID|--all | delete ID | export FILE | import FILE",
         "list, add, test, run or delete the rules that act on arriving news (FIELD: title, "
         "description, author, link, category, channel, age; OP: contains, not-contains, is, "
         "begins, ends, regex, older-than; ACTION: read, star, label:red, label:green, "
         "label:blue, hide, delete, notify, stop), or share them as a JSON file",
         RunRule},
        {"download", "--channel ID", "save the web pages of a channel's news for reading offline",
         RunDownload},
        {"icons", "[--channel ID|--all]", "fetch the site icons of one or all channels", RunIcons},
        {"discover", "URL|FILE.html [--base URL] [--json]", "print the feeds a web page announces",
         RunDiscover},
        {"websearch", "PHRASE [--engine NAME] [--feed]",
         "print a web search's result address; with --feed subscribe to its result feed",
         RunWebSearch},
        {"account",
         "add greader|ttrss|nextcloud URL --user NAME --password-stdin [--title TEXT] | "
         "list [--json] | remove ID",
         "add (after checking the password), list or remove the accounts of sync services",
         RunAccount},
        {"sync", "[--account ID] [--json]",
         "sync every account (or one) with its service: send the marks changed here, bring "
         "subscriptions, new items and the service's marks",
         RunSync},
        {"channel",
         "show ID [--json] | set ID [--user NAME --password-stdin] [--user-agent TEXT] "
         "[--cookie TEXT] [--proxy none|default|URL] [--interval MIN] "
         "[--allow-http-auth|--no-allow-http-auth] [--ignore-cache|--use-cache] [--resume]",
         "show or change a channel's own login, user agent, cookie, proxy and interval; "
         "--resume updates a feed that was gone again",
         RunChannel},
        {"fulltext", "--item ID [--store] | --channel ID on|off",
         "print a news item's article from its web page as JSON, and with --store keep it for "
         "the item; or switch a channel's \"Fetch full text\" on or off",
         RunFullText},
        {"enclosures", "list --channel ID|--item ID [--json] | download --item ID [--all] [--dir DIR]",
         "list the enclosures of an item or of a channel's items (newest first) with their "
         "downloaded files; or download a news item's first enclosure (every one with --all) "
         "into the download folder, or straight into DIR; progress on stderr, a partial file "
         "is resumed",
         RunEnclosures},
    };
    // Returned by reference; the static outlives every caller.
    return commands;
}

// Replaces each byte below 0x20 and the DEL byte with a space, one for one, so the length stays
// the same, e.g. "a\tb\n" becomes "a b ". Bytes of 0x80 and above are left alone, so multi-byte
// UTF-8 text passes unchanged.
std::string OneLine(std::string_view text) {
    std::string line(text);
    for (char& ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f)
            ch = ' ';
    }
    return line;
}

// The counts cache is always off here. When the settings file is missing, ApplyAllChannel and TTL
// keep the defaults of TTreeSettings. When it exists, missing keys read as true and 120.
TTreeSettings CommandTreeSettings(const std::string& homeFolder) {
    TTreeSettings settings;
    settings.HomeFolder = homeFolder;
    settings.UseCountsCache = false;
    // The settings file name is appended straight to the home folder, so the folder must already
    // end with a separator.
    const ProfileFile file(homeFolder + TGlobal::kSettingsFileName);
    if (file.Exists()) {
        settings.ApplyAllChannel = file.ReadBool("Channel", "ApplyAllChannel", true);
        settings.TTL = static_cast<int>(file.ReadInteger("Channel", "TTL", 120));
    }
    return settings;
}

} // namespace tw::cli
