// tidewire-cli share email|bookmark|furl|blog [NAME] --item ID: prints the address the window
// would hand on for a news item (the "mailto:" message, or the posting page of the
// bookmarking service, the furl service or a blog tool), without opening anything, so the
// composition can be checked headless. A blog tool is named, or the default tool is used.
//
// tidewire-cli blog list | add NAME TEMPLATE [--default] | delete NAME: the blog publishing
// tools, with the rules of the tools dialog.
#include "app/global.h"
#include "app/text_helpers.h"
#include "arguments.h"
#include "commands.h"
#include "platform/paths.h"
#include "sharing/blog_tools.h"
#include "sharing/share_address.h"
#include "store/data_module.h"

#include <iostream>
#include <memory>

namespace tw::cli {

namespace {

// The store of the home folder; a home without one is an error, not a new store.
std::unique_ptr<TDataModule> OpenStore(const TCommandContext& context, const char* command) {
    // The store's presence is checked before TDataModule is built, so a mistyped or empty home
    // folder fails with this message and no store is made there.
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    if (!FileExists(store))
        throw TCommandError{std::string(command) + ": no news store at " + store};
    return std::make_unique<TDataModule>(homeFolder);
}

// The posting address, refused as the window refuses it when it is not a web address.
std::string WebAddress(std::string address, const std::string& what) {
    // IsOpenableShareAddress alone decides; an accepted address is returned unchanged, and a
    // refused one is quoted in the error with the source named by what.
    if (!IsOpenableShareAddress(address))
        throw TCommandError{"share: " + what + " gives \"" + address +
                            "\", which is not a web address and is not opened"};
    return address;
}

// Called only when Save did not return Saved; any result not listed here falls through to the
// generic message.
const char* SaveError(TBlogSaveResult result) {
    switch (result) {
    case TBlogSaveResult::NameMissing:
        return "blog add: the tool needs a name other than \"New\"";
    case TBlogSaveResult::CommandMissing:
        return "blog add: the tool needs an address template";
    case TBlogSaveResult::PlaceholderLeft:
        return "blog add: replace the sample's <your-site> with the address of your site";
    case TBlogSaveResult::NameHasControl:
        return "blog add: the name holds a control character (such as ESC, CR, LF or TAB); "
               "use printable characters only";
    case TBlogSaveResult::CommandHasControl:
        return "blog add: the template holds a control character (such as ESC, CR, LF or "
               "TAB); use printable characters only";
    default:
        return "blog add: the tool was not saved";
    }
}

} // namespace

int RunShare(const TCommandContext& context) {
    // The true beside --item marks it as taking a value, which Value reads below; blog's
    // --default, marked false, is only tested with Has.
    const TArguments arguments("share", context.arguments, {{"--item", true}});
    const auto& words = arguments.Positionals();
    if (words.empty())
        throw TCommandError{"share needs email, bookmark, furl or blog"};
    const std::string kind = words[0];
    const bool blog = kind == "blog";
    if (!blog && kind != "email" && kind != "bookmark" && kind != "furl")
        throw TCommandError{"share does not know \"" + kind +
                            "\"; use email, bookmark, furl or blog"};
    // The positional count can only be checked once the kind is known, since only blog takes the
    // extra NAME, e.g. "share blog MyTool".
    arguments.AllowPositionals(blog ? 2 : 1);
    const std::optional<std::string> itemText = arguments.Value("--item");
    if (!itemText)
        throw TCommandError{"share needs --item ID"};
    const std::optional<std::int64_t> itemId = WholeNumber(*itemText);
    if (!itemId)
        throw TCommandError{"share --item needs a number, not \"" + *itemText + "\""};

    // OpenStore resolves the home folder again on its own; this copy is for TGlobal, whose
    // BookmarkAddress and FurlAddress templates the bookmark and furl cases read.
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    std::unique_ptr<TDataModule> dm = OpenStore(context, "share");
    TGlobal global(homeFolder, TGlobal::Mode::Headless);
    // The item supplies title, link, description and author; only blog uses author.
    const std::optional<TSharedItem> item = FindSharedItem(dm->DB(), *itemId);
    if (!item)
        throw TCommandError{"share: no news item with the number " + std::to_string(*itemId)};

    std::string address;
    if (kind == "email") {
        // The email address is not passed through WebAddress, so the mailto: message is printed
        // without that check.
        address = EmailNewsAddress(LoadShareTexts(), item->title, item->link, item->description);
    } else if (kind == "bookmark") {
        address = WebAddress(BookmarkAddress(global.BookmarkAddress, item->title, item->link),
                             "the bookmarking service");
    } else if (kind == "furl") {
        address = WebAddress(FurlAddress(global.FurlAddress, item->title, item->link),
                             "the furl service");
    } else {
        std::optional<TBlogInfo> tool;
        if (words.size() > 1) {
            // Every tool is walked, but only the first whose name matches exactly, case included,
            // is kept, so duplicate names resolve to the earliest in LoadBlogTools order.
            for (TBlogInfo& candidate : LoadBlogTools(dm->DB()))
                if (!tool && candidate.Name == words[1])
                    tool = std::move(candidate);
            if (!tool)
                throw TCommandError{"share: no blog tool named \"" + words[1] + "\""};
        } else {
            // Without a name, only the tool marked default is used; when none is marked, no other
            // tool is picked in its place.
            tool = ReadBlogMenu(dm->DB()).defaultTool;
            if (!tool)
                throw TCommandError{"share: there is no default blog tool; name one"};
        }
        // A template of blanks alone counts as none, and is refused before FillBlogCommand sees
        // it.
        if (TrimBlanks(tool->Command).empty())
            throw TCommandError{"share: the blog tool \"" + tool->Name + "\" has no template"};
        address = WebAddress(FillBlogCommand(tool->Command, item->title, item->link,
                                             item->description, item->author),
                             "the blog tool \"" + tool->Name + "\"");
    }
    // Only the composed address reaches standard output, on one line, so it can be compared or
    // piped.
    std::cout << address << '\n';
    return 0;
}

int RunBlog(const TCommandContext& context) {
    const TArguments arguments("blog", context.arguments, {{"--default", false}});
    const auto& words = arguments.Positionals();
    if (words.empty())
        throw TCommandError{"blog needs list, add or delete"};
    const std::string& action = words[0];
    // The store is opened before the action is checked, so an unknown action in a home without a
    // store reports the missing store first.
    std::unique_ptr<TDataModule> dm = OpenStore(context, "blog");
    if (action != "add" && arguments.Has("--default"))
        throw TCommandError{"--default belongs to blog add"};

    if (action == "list") {
        arguments.AllowPositionals(1);
        // The default tool is marked with "* " and the others get two spaces to keep the columns
        // aligned; OneLine keeps each tool to one tab-separated line.
        for (const TBlogInfo& tool : LoadBlogTools(dm->DB()))
            std::cout << (tool.IsDefault ? "* " : "  ") << OneLine(tool.Name) << '\t'
                      << OneLine(tool.Command) << '\n';
        return 0;
    }
    if (action == "add") {
        arguments.AllowPositionals(3);
        if (words.size() < 3)
            throw TCommandError{"blog add needs NAME and TEMPLATE"};
        TBlogToolEditor editor(dm->DB());
        editor.Load();
        // The name check ignores case and surrounding blanks, so " Blog" is refused when "blog"
        // exists, while delete below matches names exactly.
        for (const TBlogInfo& tool : editor.Rows())
            if (EqualsNoCase(tool.Name, TrimBlanks(words[1])))
                throw TCommandError{"blog add: a tool named \"" + tool.Name + "\" exists"};
        // A new row is added before Save fills it; the trailing -1 in both calls goes with that
        // new row, and Save reports rule breaches as a result instead of throwing.
        editor.Add(-1);
        const TBlogSaveResult result =
            editor.Save(words[1], words[2], arguments.Has("--default"), -1);
        if (result != TBlogSaveResult::Saved)
            throw TCommandError{SaveError(result)};
        std::cout << "added " << TrimBlanks(words[1]) << '\n';
        return 0;
    }
    if (action == "delete") {
        arguments.AllowPositionals(2);
        if (words.size() < 2)
            throw TCommandError{"blog delete needs NAME"};
        TBlogToolEditor editor(dm->DB());
        editor.Load();
        int removed = 0;
        // Rows are walked from the end so that removing one does not shift the rows still to
        // visit; every exact match is removed, duplicates included, each selected first because
        // Remove takes the selected row.
        for (int row = static_cast<int>(editor.Rows().size()) - 1; row >= 0; --row) {
            if (editor.Rows()[static_cast<std::size_t>(row)].Name == words[1]) {
                editor.Select(row);
                editor.Remove();
                ++removed;
            }
        }
        if (removed == 0)
            throw TCommandError{"blog delete: no blog tool named \"" + words[1] + "\""};
        std::cout << "deleted " << words[1] << '\n';
        return 0;
    }
    // Any other action ends here, after the store was opened.
    throw TCommandError{"blog does not know \"" + action + "\"; use list, add or delete"};
}

} // namespace tw::cli
