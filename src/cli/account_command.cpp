// tidewire-cli account add KIND URL --user NAME --password-stdin [--title TEXT]: adds a sync
// account once the service accepted the user name and password; prints the new account's
// node id alone on the first line. The password is read from standard input (one line), never
// from the command line, and is never printed.
// tidewire-cli account list [--json]: the accounts, one a line (or one JSON array).
// tidewire-cli account remove ID: removes an account from this computer; the service keeps it.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "sync/accounts.h"

#include <ctime>
#include <iostream>
#include <string>

namespace tw::cli {

namespace {

// "2024-05-01T08:30:00Z"; null for never.
Json UtcTime(TDateTime value) {
    // An empty text from UtcTimeText becomes JSON null, so the JSON list shows null for last_sync
    // instead of an empty string.
    const std::string text = UtcTimeText(value);
    return text.empty() ? Json(nullptr) : Json(text);
}

// The first positional word is the action "add" itself, so the kind and the address are words[1]
// and words[2]; fewer than three words means one of them is missing.
int AddAccountCommand(const std::string& homeFolder, const TArguments& arguments) {
    const auto& words = arguments.Positionals();
    if (words.size() < 3)
        throw TCommandError{"account add needs the kind and the address: account add "
                            "greader|ttrss|nextcloud URL "
                            "--user NAME --password-stdin"};
    const std::string& kind = words[1];
    const std::string& url = words[2];
    if (!KnownAccountKind(kind)) {
        // Builds the list of known kinds for the message, comma-separated: kinds a and b give
        // "(known: a, b)".
        std::string known;
        for (const std::string& each : AccountKinds())
            known += (known.empty() ? "" : ", ") + each;
        throw TCommandError{"account add: unknown kind " + kind + " (known: " + known + ")"};
    }
    const std::string user = arguments.Value("--user").value_or("");
    if (user.empty())
        throw TCommandError{"account add needs --user NAME"};
    if (!arguments.Has("--password-stdin"))
        throw TCommandError{"account add needs --password-stdin: the password is read from "
                            "standard input, never from the command line"};
    // Only the first line of standard input is read as the password. A trailing '\r' from a CRLF
    // line end is dropped so it is not sent as part of the password. An empty line gives an empty
    // password, which is passed on as it is.
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();

    // The store is opened only after every argument is checked and the password is read, so a
    // malformed command fails before the home folder's store is opened.
    TDataModule dm(homeFolder);
    const std::string label = "the account of " + user + " at " + url;
    TAddAccountResult result;
    // A refusal by the service (TSyncError) becomes a command error naming the user and the
    // address; the password stays out of the message.
    try {
        result = AddAccount(dm, dm.DB(),
                            {.kind = kind,
                             .url = url,
                             .user = user,
                             .password = password,
                             .title = arguments.Value("--title").value_or("")});
    } catch (const TSyncError& error) {
        throw TCommandError{"cannot add " + label + ": " + error.what()};
    }
    InvalidateTreeCounts(homeFolder);
    // The new id goes alone to standard output and any warning to standard error, so a script can
    // take the id from the first output line.
    std::cout << result.account.ID << '\n';
    if (!result.warning.empty())
        std::cerr << "tidewire-cli: " << result.warning << '\n';
    return 0;
}

int ListAccountsCommand(const std::string& homeFolder, bool json) {
    // Listing opens the store with ReadIfNeeded access, while add and remove open it with the
    // default.
    TDataModule dm(homeFolder, TStoreAccess::ReadIfNeeded);
    const std::vector<TAccount> accounts = ListAccounts(dm.DB());
    if (json) {
        Json list = Json::array();
        for (const TAccount& account : accounts)
            list.push_back({{"id", account.ID},
                            {"kind", account.Kind},
                            {"url", account.Url},
                            {"user", account.User},
                            {"title", account.Title},
                            {"last_sync", UtcTime(account.LastSync)}});
        PrintJson(list);
        return 0;
    }
    for (const TAccount& account : accounts) {
        std::cout << '[' << account.ID << "] " << OneLine(account.Title) << " — "
                  << AccountKindWords(account.Kind) << ", " << OneLine(account.Url) << ", user "
                  << OneLine(account.User) << ", ";
        // A LastSync of 0 is printed as "never synced".
        if (account.LastSync == 0)
            std::cout << "never synced";
        else
            std::cout << "last synced " << LocalTimeText(account.LastSync);
        std::cout << '\n';
    }
    return 0;
}

int RemoveAccountCommand(const std::string& homeFolder, const TArguments& arguments) {
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2)
        throw TCommandError{"account remove needs the account's id (account list shows it)"};
    // WholeNumber yields no value for text that is not a whole number, such as "abc", and that is
    // reported as not an id.
    const auto id = WholeNumber(arguments.Positionals()[1]);
    if (!id)
        throw TCommandError{"account remove: not an id: " + arguments.Positionals()[1]};
    TDataModule dm(homeFolder);
    // The account is looked up before it is removed, so its label can still be printed afterwards.
    // A missing id and a failed removal give the same error.
    const std::optional<TAccount> account = FindAccount(dm.DB(), *id);
    if (!account || !RemoveAccount(dm.DB(), homeFolder, *id))
        throw TCommandError{"account remove: there is no account " + std::to_string(*id)};
    InvalidateTreeCounts(homeFolder);
    std::cout << "removed " << OneLine(AccountLabel(*account))
              << " from this computer; the service keeps it\n";
    return 0;
}

} // namespace

int RunAccount(const TCommandContext& context) {
    // The option table is shared by all three actions. Options marked true take a value read with
    // Value (--user NAME), and options marked false are flags tested with Has.
    const TArguments arguments("account", context.arguments,
                               {{"--user", true},
                                {"--password-stdin", false},
                                {"--title", true},
                                {"--json", false}});
    const auto& words = arguments.Positionals();
    const std::string action = words.empty() ? std::string() : words[0];
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    if (action == "add") {
        // Each action caps its positional words: add takes three (add, KIND, URL), list takes one,
        // and remove takes two, a cap RemoveAccountCommand sets itself.
        arguments.AllowPositionals(3);
        return AddAccountCommand(homeFolder, arguments);
    }
    if (action == "list") {
        arguments.AllowPositionals(1);
        return ListAccountsCommand(homeFolder, arguments.Has("--json"));
    }
    if (action == "remove")
        return RemoveAccountCommand(homeFolder, arguments);
    throw TCommandError{"account needs add, list or remove"};
}

} // namespace tw::cli
