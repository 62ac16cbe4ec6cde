// tidewire-cli channel show ID [--json]: a feed channel's own network settings (login, user
// agent, cookies, proxy, update interval, cache headers), whether its feed is gone, and how its
// fetching stands (the back-off after failures, where a permanent redirect moved it, the last
// failure). The password is never printed; only whether one is kept.
// tidewire-cli channel set ID [--user NAME --password-stdin] [--user-agent TEXT] [--cookie
// TEXT] [--proxy none|default|URL] [--interval MIN] [--allow-http-auth|--no-allow-http-auth]
// [--ignore-cache|--use-cache] [--resume]: changes them. An empty value (--user "",
// --user-agent "", --cookie "") goes back to none or the program's; --user "" also forgets the
// password. The password is read from standard input (one line), never from the command line.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "feeds/fetch_state.h"
#include "feeds/update_engine.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/channel_net.h"
#include "store/data_module.h"

#include <iostream>
#include <string>

namespace tw::cli {

namespace {

// Only an own proxy prints its address; every other setting, TChannelProxy::Program included,
// reads "default".
std::string ProxyWord(const TChannelNet& net) {
    switch (net.Proxy) {
    case TChannelProxy::None:
        return "none";
    case TChannelProxy::Own:
        return net.ProxyAddress;
    default:
        return "default";
    }
}

// Empty for TChannelGone::No; both callers use it only when the channel is gone.
std::string GoneWords(TChannelGone gone) {
    switch (gone) {
    case TChannelGone::Gone410:
        return "the server answered 410 Gone";
    case TChannelGone::NotFound404:
        return "the server answered 404 Not Found for a week";
    default:
        return {};
    }
}

// The feed channel `word` names, for `command`'s messages.
TTreeNode* ChannelNode(const TChannelTree& tree, const std::string& word, std::string_view command) {
    // Turns the word into a number, finds its node in the loaded tree and refuses a node without
    // data or one under a sync account. The command name prefixes every message, e.g. "channel
    // set: not a channel number: x".
    const auto id = WholeNumber(word);
    if (!id)
        throw TCommandError{std::string(command) + ": not a channel number: " + word};
    TTreeNode* node = FindNodeByID(tree, *id, true);
    if (!node || !node->Data())
        throw TCommandError{std::string(command) + ": no feed channel with the number " + word};
    if (AccountNodeOf(node))
        throw TCommandError{std::string(command) + ": channel " + word +
                            " belongs to a sync account; its items come with the account's sync"};
    return node;
}

int ShowChannel(const std::string& homeFolder, const TArguments& arguments) {
    // Positional 0 is the action word and positional 1 the id, so two words are allowed.
    arguments.AllowPositionals(2);
    TDataModule dm(homeFolder, TStoreAccess::ReadIfNeeded);
    const TTreeSettings treeSettings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, treeSettings, {});
    const TNodeInfo& info = *ChannelNode(tree, arguments.Positionals()[1], "channel show")->Data();
    TChannelNet net;
    // The id is set before loading, so a store without channel settings still yields defaults tied
    // to this channel.
    net.ChannelID = info.ID;
    try {
        net = LoadChannelNet(dm.DB(), info.ID);
    } catch (const std::exception&) {
        // An older store opened read-only has no settings of channels yet.
    }
    // ChannelPassword is asked only when a user name is stored; with no login this always reports
    // false.
    const bool passwordKept = !net.UserName.empty() && ChannelPassword(homeFolder, info.ID);
    const TFetchStateStore fetchState(FetchStateFileName(homeFolder));
    // Looked up by id and link; no entry means no failures, redirect or error to report.
    const std::optional<TFetchState> state = fetchState.Find(info.ID, info.Link);
    // The channel's tree interval, ApplyAllChannel and TTL from the settings file, its own
    // interval and its failure count go to EffectiveInterval together to give the interval shown
    // as effective.
    TChannelEntry entry;
    entry.Interval = info.Interval;
    TUpdateSettings updateSettings;
    updateSettings.ApplyAllChannel = treeSettings.ApplyAllChannel;
    updateSettings.TTL = treeSettings.TTL;
    const int slowFailures = state ? state->slowFailures : 0;
    const int interval = EffectiveInterval(entry, updateSettings, net.Interval, slowFailures);
    const std::string movedTo = state ? state->movedTo : std::string();
    const std::string lastError = state ? state->lastError : std::string();

    // In JSON, empty texts, an interval of 0 and a channel that is not gone become null rather
    // than "" or 0.
    if (arguments.Has("--json")) {
        PrintJson({{"id", info.ID},
                   {"title", info.Title},
                   {"link", info.Link},
                   {"user", net.UserName.empty() ? Json(nullptr) : Json(net.UserName)},
                   {"password_kept", passwordKept},
                   {"allow_http_auth", net.AllowHttpAuth},
                   {"user_agent", net.UserAgent.empty() ? Json(nullptr) : Json(net.UserAgent)},
                   {"cookie", net.Cookie.empty() ? Json(nullptr) : Json(net.Cookie)},
                   {"proxy", ProxyWord(net)},
                   {"interval", net.Interval > 0 ? Json(net.Interval) : Json(nullptr)},
                   {"effective_interval", interval},
                   {"slow_failures", slowFailures},
                   {"ignore_cache", net.IgnoreCache},
                   {"gone", net.Gone != TChannelGone::No},
                   {"gone_reason", net.Gone != TChannelGone::No ? Json(GoneWords(net.Gone))
                                                                : Json(nullptr)},
                   {"moved_to", movedTo.empty() ? Json(nullptr) : Json(movedTo)},
                   {"last_error", lastError.empty() ? Json(nullptr) : Json(lastError)}});
        return 0;
    }
    // Title, link and other stored texts go through OneLine so that control characters they may
    // hold cannot break the report's lines.
    std::cout << '[' << info.ID << "] " << OneLine(info.Title) << " <" << OneLine(info.Link)
              << ">\n";
    std::cout << "login:        "
              << (net.UserName.empty() ? std::string("none")
                                       : OneLine(net.UserName) +
                                             (passwordKept ? " (password kept)"
                                                           : " (no password kept)") +
                                             (net.AllowHttpAuth ? ", also over plain http" : ""))
              << '\n';
    std::cout << "user agent:   "
              << (net.UserAgent.empty() ? std::string("the program's") : OneLine(net.UserAgent))
              << '\n';
    std::cout << "cookie:       " << (net.Cookie.empty() ? std::string("none") : OneLine(net.Cookie))
              << '\n';
    std::cout << "proxy:        " << OneLine(ProxyWord(net)) << '\n';
    std::cout << "interval:     "
              << (net.Interval > 0 ? std::to_string(net.Interval) + " minutes"
                                   : std::string("the program's"))
              << '\n';
    // A single failure gets no line; the slowdown is reported from the second failure in a row.
    if (slowFailures > 1)
        std::cout << "slowed down:  every " << interval << " minutes after " << slowFailures
                  << " failures in a row, until an update succeeds\n";
    std::cout << "cache:        "
              << (net.IgnoreCache ? "always downloads in full" : "asks whether the feed changed")
              << '\n';
    if (net.Gone != TChannelGone::No)
        std::cout << "gone:         " << GoneWords(net.Gone)
                  << "; not updated (resume with channel set " << info.ID << " --resume)\n";
    if (!movedTo.empty())
        std::cout << "moved to:     " << OneLine(movedTo) << '\n';
    if (!lastError.empty())
        std::cout << "last failure: " << OneLine(lastError) << '\n';
    return 0;
}

// The value of a text option, checked to be one header line.
std::optional<std::string> HeaderValue(const TArguments& arguments, std::string_view option) {
    // Returns nullopt when the option was not given, so callers leave that field unchanged. A
    // given value is checked by ChannelHeaderProblem and refused with its message.
    std::optional<std::string> value = arguments.Value(option);
    if (value) {
        const std::string problem = ChannelHeaderProblem(*value, option);
        if (!problem.empty())
            throw TCommandError{"channel set: " + problem};
    }
    return value;
}

// Works on a copy of the stored settings. Only the options given change it, and it is saved once.
// The before copy tells whether a login was removed and whether a gone channel is being resumed.
int SetChannel(const std::string& homeFolder, const TArguments& arguments) {
    arguments.AllowPositionals(2);
    TDataModule dm(homeFolder);
    const TTreeSettings treeSettings = CommandTreeSettings(homeFolder);
    TChannelTree tree;
    LoadChannelTree(tree, dm, treeSettings, {});
    const TNodeInfo& info = *ChannelNode(tree, arguments.Positionals()[1], "channel set")->Data();
    TChannelNet net = LoadChannelNet(dm.DB(), info.ID);
    const TChannelNet before = net;

    const std::optional<std::string> user = HeaderValue(arguments, "--user");
    // The login may be given now or already be stored; e.g. with "ann" stored, --password-stdin
    // alone replaces her password.
    if (arguments.Has("--password-stdin") && !user && net.UserName.empty())
        throw TCommandError{"channel set: --password-stdin needs a login: give --user NAME"};
    // A new non-empty user name needs a password, but repeating the stored name does not, e.g.
    // --user ann with "ann" stored passes. --user "" passes as well and clears the login.
    if (user && !user->empty() && !arguments.Has("--password-stdin") &&
        *user != net.UserName)
        throw TCommandError{"channel set: --user needs --password-stdin: the password is read "
                            "from standard input, never from the command line"};
    if (user)
        net.UserName = *user;
    if (const auto agent = HeaderValue(arguments, "--user-agent"))
        net.UserAgent = *agent;
    if (const auto cookie = HeaderValue(arguments, "--cookie"))
        net.Cookie = *cookie;
    if (const auto proxy = arguments.Value("--proxy")) {
        if (*proxy == "none") {
            net.Proxy = TChannelProxy::None;
            net.ProxyAddress.clear();
        } else if (*proxy == "default") {
            net.Proxy = TChannelProxy::Program;
            net.ProxyAddress.clear();
        } else {
            const std::string problem = ChannelProxyProblem(*proxy);
            if (!problem.empty())
                throw TCommandError{"channel set: --proxy: " + problem};
            net.Proxy = TChannelProxy::Own;
            net.ProxyAddress = *proxy;
        }
    }
    if (const auto interval = arguments.Value("--interval")) {
        const auto minutes = WholeNumber(*interval);
        // Accepts 0 to 525600 minutes (365 days of 1440); 0 hands the interval back to the
        // program.
        if (!minutes || *minutes < 0 || *minutes > 525600)
            throw TCommandError{"channel set: --interval takes minutes from 1 to 525600, or 0 for "
                                "the program's interval: " +
                                *interval};
        net.Interval = static_cast<int>(*minutes);
    }
    // LastOf resolves a contradictory pair to whichever came last; neither given leaves the stored
    // value.
    const std::string_view httpAuth = arguments.LastOf({"--allow-http-auth", "--no-allow-http-auth"});
    if (!httpAuth.empty())
        net.AllowHttpAuth = httpAuth == "--allow-http-auth";
    const std::string_view cache = arguments.LastOf({"--ignore-cache", "--use-cache"});
    if (!cache.empty())
        net.IgnoreCache = cache == "--ignore-cache";
    if (arguments.Has("--resume"))
        net.Gone = TChannelGone::No;

    std::string warning;
    // The password is read only after every option check has passed, and only while a login
    // remains, so --user "" with --password-stdin reads nothing. One line is taken, and a trailing
    // "\r" is dropped for CRLF input.
    if (arguments.Has("--password-stdin") && !net.UserName.empty()) {
        std::string password;
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r')
            password.pop_back();
        try {
            // A warning returned here is printed only after the settings are saved and the success
            // line is out.
            warning = KeepChannelPassword(homeFolder, info.ID, password);
        } catch (const Error& error) {
            throw TCommandError{std::string("channel set: the password cannot be kept: ") +
                                error.what()};
        }
    }
    // Removing the login also forgets the kept password.
    if (net.UserName.empty() && !before.UserName.empty())
        ForgetChannelPassword(homeFolder, info.ID);
    SaveChannelNet(dm.DB(), net);
    // Fetch state is reset only when --resume actually lifts a gone mark; resuming a channel that
    // was not gone leaves it untouched.
    if (arguments.Has("--resume") && before.Gone != TChannelGone::No) {
        // A resumed channel starts afresh: the week of 404s and the back-off are forgotten.
        TFetchStateStore fetchState(FetchStateFileName(homeFolder));
        fetchState.RecordOutcome(info.ID, info.Link, true, false, false, 0);
        // Flush writes the reset record out before the command returns.
        fetchState.Flush();
    }
    std::cout << "channel " << info.ID << " set\n";
    // This warning is printed on every set while both a login and plain-http auth hold, not only
    // when one of them changes.
    if (net.AllowHttpAuth && !net.UserName.empty())
        std::cerr << "tidewire-cli: the password of channel " << info.ID
                  << " may cross the network unencrypted over plain http\n";
    if (!warning.empty())
        std::cerr << "tidewire-cli: " << warning << '\n';
    return 0;
}

} // namespace

// Both actions share one option table, so "channel show 5 --user x" parses and show simply ignores
// the option.
int RunChannel(const TCommandContext& context) {
    const TArguments arguments("channel", context.arguments,
                               {{"--json", false},
                                {"--user", true},
                                {"--password-stdin", false},
                                {"--user-agent", true},
                                {"--cookie", true},
                                {"--proxy", true},
                                {"--interval", true},
                                {"--allow-http-auth", false},
                                {"--no-allow-http-auth", false},
                                {"--ignore-cache", false},
                                {"--use-cache", false},
                                {"--resume", false}});
    const auto& words = arguments.Positionals();
    const std::string action = words.empty() ? std::string() : words[0];
    // A missing id is refused before the home folder is resolved; any other or missing action
    // falls through to the final error.
    if ((action == "show" || action == "set") && words.size() < 2)
        throw TCommandError{"channel " + action + " needs the channel's id (list shows it)"};
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    if (action == "show")
        return ShowChannel(homeFolder, arguments);
    if (action == "set")
        return SetChannel(homeFolder, arguments);
    throw TCommandError{"channel needs show or set"};
}

} // namespace tw::cli
