// tidewire-cli watch: keyword watches from the command line.
//   watch list                      every watch: key, title, items (unread), and the keywords
//                                   and options of a keyword watch or the saved condition
//   watch add TITLE KEYWORD... [--title-only|--description-only] [--case] [--whole-words] [--all]
//   watch run ID|--all              runs keyword watches over the news fetched since their
//                                   last run
//   watch delete ID
// The window's Watches folder appears with the first watch, as when it is made there. Runs
// write the match lists in one transaction; a failing run leaves the store as it was.
#include "app/global.h"
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "browse/watches.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/data_module.h"

#include <iostream>
#include <string>
#include <vector>

namespace tw::cli {

namespace {

// Holds the store, the tree settings and the tree loaded with counts; the destructor clears the
// tree while dm, declared first and so destroyed last, still exists.
struct TWatchSession {
    explicit TWatchSession(const std::string& homeFolder) : dm(homeFolder) {
        settings = CommandTreeSettings(homeFolder);
        LoadChannelTree(tree, dm, settings, {.withCounts = true});
    }
    ~TWatchSession() { ClearChannelTree(tree); }

    // Nodes without data are skipped; the pointers stay valid until the destructor clears the
    // tree.
    std::vector<TTreeNode*> Watches() const {
        std::vector<TTreeNode*> nodes;
        tree.ForEach([&](TTreeNode& node) {
            if (node.Data() && node.Data()->NodeKind == TNodeKind::Watch)
                nodes.push_back(&node);
        });
        return nodes;
    }
    // Never returns null: non-numeric text and an unknown number both throw, the first naming the
    // subcommand, e.g. "watch run needs a watch number".
    TTreeNode* Watch(const std::string& text, const char* command) const {
        const std::optional<std::int64_t> key = WholeNumber(text);
        if (!key)
            throw TCommandError{std::string("watch ") + command + " needs a watch number, not \"" +
                                text + "\""};
        for (TTreeNode* node : Watches())
            if (node->Data()->ID == *key)
                return node;
        throw TCommandError{"no watch with the number " + text};
    }

    TDataModule dm;
    TTreeSettings settings;
    TChannelTree tree;
};

// Where to search comes first, then the flags, then how keywords combine; title only with whole
// words and no --all gives "title whole-words any".
std::string OptionsText(const TWatchOptions& options) {
    std::string text = options.inTitle && options.inDescription ? "title,description"
                       : options.inTitle                        ? "title"
                                                                : "description";
    if (options.caseSensitive)
        text += " case";
    if (options.wholeWords)
        text += " whole-words";
    text += options.matchAll ? " all" : " any";
    return text;
}

// A non-empty Link marks a saved search, which gets its condition printed in place of keywords and
// options.
int List(TWatchSession& session) {
    for (TTreeNode* node : session.Watches()) {
        const TNodeInfo& info = *node->Data();
        std::cout << '[' << info.ID << "] " << OneLine(info.Title) << "  " << info.Total
                  << " items (" << info.Unread() << " unread)  ";
        if (!info.Link.empty()) {
            std::cout << "search: " << OneLine(info.Link) << '\n';
            continue;
        }
        // A keyword watch with nothing stored for it prints "no keywords" rather than failing the
        // whole list.
        const auto watch = ReadWatch(session.dm.DB(), info.ID);
        if (!watch) {
            std::cout << "no keywords\n";
            continue;
        }
        std::cout << OptionsText(watch->options) << ":";
        for (const std::string& keyword : watch->keywords)
            std::cout << " \"" << OneLine(keyword) << '"';
        std::cout << '\n';
    }
    return 0;
}

int Add(TWatchSession& session, const TCommandContext& context) {
    const TArguments arguments("watch add", context.arguments,
                               {{"--title-only", false},
                                {"--description-only", false},
                                {"--case", false},
                                {"--whole-words", false},
                                {"--all", false}});
    const auto& words = arguments.Positionals();
    // words[0] is "add".
    if (words.size() < 2 || words[1].empty())
        throw TCommandError{"watch add needs a title and at least one keyword"};
    // Keywords are words[2] onward with empty words dropped; CheckWatch below decides whether what
    // is left is enough.
    std::vector<std::string> keywords;
    for (std::size_t i = 2; i < words.size(); ++i)
        if (!words[i].empty())
            keywords.push_back(words[i]);
    // Together these two flags would make both inTitle and inDescription false.
    if (arguments.Has("--title-only") && arguments.Has("--description-only"))
        throw TCommandError{"watch add: --title-only and --description-only leave no place to "
                            "search"};
    // With no flags a watch searches title and description, ignores case, matches whole or partial
    // words and needs any one keyword.
    const TWatchOptions options{.inTitle = !arguments.Has("--description-only"),
                                .inDescription = !arguments.Has("--title-only"),
                                .caseSensitive = arguments.Has("--case"),
                                .wholeWords = arguments.Has("--whole-words"),
                                .matchAll = arguments.Has("--all")};
    // Checked before AddKeywordWatch, so a rejected watch stores nothing.
    const TWatchProblem problem = CheckWatch(words[1], keywords, options);
    if (problem != TWatchProblem::None)
        throw TCommandError{"watch add: " + WatchProblemText(problem)};
    TTreeNode* node =
        AddKeywordWatch(session.dm, session.settings, session.tree, words[1], keywords, options);
    if (!node)
        throw TCommandError{"cannot store the watch " + words[1]};
    std::cout << "added [" << node->Data()->ID << "] " << OneLine(words[1]) << '\n';
    return 0;
}

void RunOne(TWatchSession& session, TTreeNode* node) {
    const TNodeInfo& info = *node->Data();
    if (!info.Link.empty())
        throw TCommandError{"watch " + std::to_string(info.ID) +
                            " is a saved search: it lists what matches and is never run"};
    // The watch's DownTime is handed over as its last run; ran is false when no keywords are
    // stored for it.
    const TWatchRunResult result = RunKeywordWatch(session.dm.DB(), info.ID, info.DownTime);
    if (!result.ran)
        throw TCommandError{"watch " + std::to_string(info.ID) + " has no keywords stored"};
    // Brings the node's counts in the loaded tree up to date from the run before they are printed.
    ApplyWatchRunCounts(session.tree, node, result);
    std::cout << '[' << info.ID << "] " << OneLine(info.Title) << ": " << result.examined
              << " examined, " << result.matched << " new matches, " << result.total << " items\n";
}

// With --all, saved searches are skipped rather than refused as RunOne refuses them; an error in
// one watch throws and stops the watches after it.
int Run(TWatchSession& session, const TCommandContext& context) {
    const TArguments arguments("watch run", context.arguments, {{"--all", false}});
    const auto& words = arguments.Positionals();
    if (arguments.Has("--all")) {
        arguments.AllowPositionals(1);
        for (TTreeNode* node : session.Watches())
            if (node->Data()->Link.empty())
                RunOne(session, node);
        return 0;
    }
    arguments.AllowPositionals(2);
    if (words.size() < 2)
        throw TCommandError{"watch run needs a watch number or --all"};
    RunOne(session, session.Watch(words[1], "run"));
    return 0;
}

int Delete(TWatchSession& session, const TCommandContext& context) {
    const TArguments arguments("watch delete", context.arguments, {});
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2)
        throw TCommandError{"watch delete needs a watch number"};
    TTreeNode* node = session.Watch(arguments.Positionals()[1], "delete");
    // Title and key are copied first so that the message does not read the node after
    // DeleteWatchNode has removed it.
    const std::string title = node->Data()->Title;
    const std::int64_t key = node->Data()->ID;
    DeleteWatchNode(session.dm, session.tree, node);
    std::cout << "deleted [" << key << "] " << OneLine(title) << '\n';
    return 0;
}

} // namespace

int RunWatch(const TCommandContext& context) {
    // The action is read from the raw arguments before any parsing, so an empty argument list
    // falls to the "needs one of" message.
    const std::string action = context.arguments.empty() ? "" : context.arguments[0];
    if (action != "list" && action != "add" && action != "run" && action != "delete")
        throw TCommandError{action.empty() ? "watch needs one of list, add, run, delete"
                                           : "watch: unknown action \"" + action +
                                                 "\" (list, add, run or delete)"};
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    // Only add goes on without an existing store; the session's TDataModule then opens it at that
    // path.
    if (action != "add" && !FileExists(store))
        throw TCommandError{"no news store at " + store};
    TWatchSession session(homeFolder);
    int status = 0;
    if (action == "list") {
        // This temporary TArguments only checks that list is given no other word.
        TArguments("watch list", context.arguments, {}).AllowPositionals(1);
        status = List(session);
    } else if (action == "add") {
        status = Add(session, context);
    } else if (action == "run") {
        status = Run(session, context);
    } else {
        status = Delete(session, context);
    }
    // Counts the window cached before this change are no longer right.
    if (action != "list")
        InvalidateTreeCounts(homeFolder);
    return status;
}

} // namespace tw::cli
