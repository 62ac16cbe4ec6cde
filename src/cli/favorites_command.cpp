// tidewire-cli favorites: the reader's own favorites without the window.
//   favorites list [--tree]        every entry as "[key] folder/path: title <address>", or the
//                                  folders as the channel tree shows them, entries below
//   favorites add URL [--title T] [--folder PATH]
//                                  stores one address (web or ftp only) in the root or in the
//                                  folder PATH ("a/b", made when missing)
//   favorites import DIR|FILE.html [--replace]
//                                  copies a shortcut folder or a browser's bookmark export into
//                                  the root; a folder that exists already is passed over, or
//                                  replaced with --replace
//   favorites export FILE.html     writes every favorite as a bookmark file browsers import
// The root is made when the store has none, whatever the window's Favorites setting says.
#include "app/text_helpers.h"
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "platform/paths.h"
#include "sharing/favorites_files.h"
#include "sharing/favorites_store.h"
#include "store/data_module.h"

#include <iostream>
#include <string>
#include <vector>

namespace tw::cli {

namespace {

// Holds one store, tree settings and favorites tree for a single command run. The members are
// built in the order they are declared, so dm exists before the constructor body fills settings
// and loads the tree. The counts cache is switched off for this command.
struct TFavoritesSession {
    explicit TFavoritesSession(const std::string& homeFolder) : dm(homeFolder) {
        settings.HomeFolder = homeFolder;
        settings.UseCountsCache = false;
        settings.Favorites = 2;
        LoadFavoritesTree(tree, dm, nullptr, 0);
    }
    // Makes the favorites root, titled "Favorites", when the store has none. That is why list
    // looks the root up with FindFavoritesRoot instead, so listing never writes one.
    TTreeNode* Root() {
        TTreeNode* root = EnsureFavoritesRoot(tree, dm, settings, "Favorites");
        if (!root)
            throw TCommandError{"cannot make the favorites root"};
        return root;
    }
    TDataModule dm;
    TTreeSettings settings;
    TChannelTree tree;
};

// Walks "a/b" from the root: first the child titled "a", made when it is missing, then "b" below
// it. Empty segments, as in "a//b" or a leading "/", are skipped, and an empty path returns the
// root itself.
TTreeNode* FolderByPath(TFavoritesSession& session, const std::string& path) {
    TTreeNode* node = session.Root();
    std::size_t position = 1;
    while (position <= path.size()) {
        const std::string name = NextToken(path, position, '/');
        if (name.empty())
            continue;
        TTreeNode* found = nullptr;
        // The first child whose title matches exactly is taken; later children with the same title
        // are never reached.
        for (int i = 0; i < node->Count() && !found; ++i)
            if (node->Item(i)->Data()->Title == name)
                found = node->Item(i);
        if (!found) {
            found = AddTreeNode(session.dm, session.settings, session.tree,
                                {.kind = TNodeKind::FavoriteFolder, .parent = node, .title = name});
            if (!found)
                throw TCommandError{"cannot make the favorites folder " + name};
        }
        node = found;
    }
    return node;
}

// Prints the entries of the folder key, then recurses into its subfolders. The path grows by
// "/title" per level, e.g. "Favorites/a/b".
void ListFlat(TliteDB& db, std::int64_t key, const std::string& path) {
    for (const TFavoriteRow& row : FavoriteEntryRows(db, key))
        std::cout << '[' << row.id << "] " << OneLine(path) << ": " << OneLine(row.title) << " <"
                  << OneLine(row.link) << ">\n";
    for (const TFavoriteRow& row : FavoriteFolderRows(db, key))
        if (row.kind == TNodeKind::FavoriteFolder)
            ListFlat(db, row.id, path + "/" + row.title);
}

// Indents two spaces per tree level. Child folders are printed before this node's own entries,
// which are indented two more spaces with a "- " mark.
void ListTree(TliteDB& db, TTreeNode* node) {
    const std::string indent(static_cast<std::size_t>(node->Level()) * 2, ' ');
    std::cout << indent << OneLine(node->Text()) << '\n';
    for (int i = 0; i < node->Count(); ++i)
        ListTree(db, node->Item(i));
    for (const TFavoriteRow& row : FavoriteEntryRows(db, node->Data()->ID))
        std::cout << indent << "  - " << OneLine(row.title) << " <" << OneLine(row.link) << ">\n";
}

// Without a favorites root, nothing is printed and 0 is returned. Only the verb is allowed as a
// positional.
int List(TFavoritesSession& session, const TArguments& arguments) {
    arguments.AllowPositionals(1);
    TTreeNode* root = FindFavoritesRoot(session.tree);
    if (!root)
        return 0;
    if (arguments.Has("--tree"))
        ListTree(session.dm.DB(), root);
    else
        ListFlat(session.dm.DB(), root->Data()->ID, root->Data()->Title);
    return 0;
}

// The address is the second positional, trimmed. The title defaults to the address, but a --title
// that is blank after trimming is refused.
int Add(TFavoritesSession& session, const TArguments& arguments) {
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2 || arguments.Positionals()[1].empty())
        throw TCommandError{"favorites add needs an address"};
    const std::string url(TrimBlanks(arguments.Positionals()[1]));
    if (!IsFavoriteAddress(url))
        throw TCommandError{"favorites add: only web and ftp addresses can be kept: " +
                            RefusedLinkText(url)};
    const std::string title = arguments.Value("--title").value_or(url);
    if (arguments.Has("--title") && TrimBlanks(title).empty())
        throw TCommandError{"favorites add --title needs a text"};
    // The folder path is resolved, with folders made as needed, before the entry is stored;
    // without --folder the entry goes in the root.
    TTreeNode* folder = FolderByPath(session, arguments.Value("--folder").value_or(""));
    const TAddedFavorite added =
        AddFavoriteEntry(session.dm, folder->Data()->ID, title, url, Now(), false);
    std::cout << "added [" << added.id << "] " << OneLine(title) << " in "
              << OneLine(folder->Data()->Title) << '\n';
    return 0;
}

// A directory is read as a shortcut folder. Anything else is read whole and must look like a
// bookmark file before it is parsed.
int Import(TFavoritesSession& session, const TArguments& arguments) {
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2 || arguments.Positionals()[1].empty())
        throw TCommandError{"favorites import needs a shortcut folder or a bookmark file"};
    const std::string& from = arguments.Positionals()[1];
    TFavoritesSourceFolder source;
    if (DirectoryExists(from)) {
        source = ReadShortcutFolder(from);
    } else {
        const std::optional<std::string> text = ReadWholeFile(from);
        if (!text)
            throw TCommandError{"cannot read " + from};
        if (!LooksLikeBookmarkFile(*text))
            throw TCommandError{from + " is neither a shortcut folder nor a bookmark file"};
        try {
            source = ReadBookmarkFile(*text);
        } catch (const Error& error) { // not a bookmark list, or nested too deeply
            throw TCommandError{from + ": " + error.what()};
        }
    }
    const bool replace = arguments.Has("--replace");
    // The callback is asked once for each folder that already exists: it answers Replace with
    // --replace, else Skip, with a note on stderr.
    const TFavoritesImportResult result =
        ImportFavorites(session.tree, session.dm, session.settings, session.Root(), source,
                        [&](const std::string& name) {
                            if (!replace)
                                std::cerr << "tidewire-cli: the folder " << OneLine(name)
                                          << " exists, passed over (--replace replaces it)\n";
                            return replace ? TOverrideAnswer::Replace : TOverrideAnswer::Skip;
                        });
    std::cout << "folders added " << result.folders << ", passed over " << result.skippedFolders
              << "\nentries added " << result.entries << ", refused " << result.refusedEntries
              << '\n';
    return 0;
}

// Reads the whole store into one source tree and names an unnamed root "Favorites". skipped counts
// the entries WriteBookmarkFile left out, so the count written is the total minus skipped.
int Export(TFavoritesSession& session, const TArguments& arguments) {
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2 || arguments.Positionals()[1].empty())
        throw TCommandError{"favorites export needs the name of the file to write"};
    TFavoritesSourceFolder all = ReadFavoritesStore(session.dm.DB());
    if (all.name.empty())
        all.name = "Favorites";
    int skipped = 0;
    const std::string html = WriteBookmarkFile(all, &skipped);
    try {
        WriteFileAtomically(arguments.Positionals()[1], html);
    } catch (const std::exception& error) {
        throw TCommandError{"cannot write " + arguments.Positionals()[1] + ": " + error.what()};
    }
    std::cout << "entries written " << all.EntryCount() - skipped << ", left out " << skipped
              << '\n';
    return 0;
}

} // namespace

// All options are declared for every verb, so one a verb does not use, such as --tree with add, is
// accepted and ignored.
int RunFavorites(const TCommandContext& context) {
    const TArguments arguments(
        "favorites", context.arguments,
        {{"--tree", false}, {"--title", true}, {"--folder", true}, {"--replace", false}});
    if (arguments.Positionals().empty())
        throw TCommandError{"favorites needs list, add, import or export"};
    const std::string& verb = arguments.Positionals()[0];
    if (verb != "list" && verb != "add" && verb != "import" && verb != "export")
        throw TCommandError{"favorites: unknown action " + verb + " (list, add, import or export)"};
    // The verb is checked above, before this opens the store, so an unknown verb never touches it.
    TFavoritesSession session(ResolveHomeFolder(context.homeFolder));
    if (verb == "list")
        return List(session, arguments);
    if (verb == "add")
        return Add(session, arguments);
    if (verb == "import")
        return Import(session, arguments);
    return Export(session, arguments);
}

} // namespace tw::cli
