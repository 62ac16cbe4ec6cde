// tidewire-cli sync [--account ID] [--json]: syncs every account (or one) with its service:
// sends the read marks and stars changed here, brings folders, subscriptions, new items and
// the service's marks. Exit status 0 when every account synced; otherwise one line per
// failed account on standard error, naming it, and status 1. With --json standard output
// holds one array: [{"account","ok","error","sent","received","requests"}].
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "json_output.h"
#include "platform/debug_log.h"
#include "platform/paths.h"
#include "store/data_module.h"
#include "sync/account_sync.h"

#include <iostream>
#include <string>

namespace tw::cli {

int RunSync(const TCommandContext& context) {
    const TArguments arguments("sync", context.arguments, {{"--account", true}, {"--json", false}});
    arguments.AllowPositionals(0);
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    TDataModule dm(homeFolder);

    std::vector<TAccount> accounts;
    if (const auto given = arguments.Value("--account")) {
        const auto id = WholeNumber(*given);
        if (!id)
            throw TCommandError{"sync --account: not an id: " + *given};
        const std::optional<TAccount> account = FindAccount(dm.DB(), *id);
        if (!account)
            throw TCommandError{"sync: there is no account " + *given};
        accounts.push_back(*account);
    } else {
        accounts = ListAccounts(dm.DB());
    }

    const bool json = arguments.Has("--json");
    Json reports = Json::array();
    bool allOk = true;
    bool anyChange = false;
    for (const TAccount& account : accounts) {
        const TSyncReport report = SyncAccountWithPassword(
            dm, account,
            {.stop = {},
             .progress = [&](const std::string& step, int done, int total) {
                DebugLog("sync", AccountLabel(account) + ": " + step + " " + std::to_string(done) +
                                     "/" + std::to_string(total));
            }});
        anyChange = anyChange || report.received > 0 || report.statesChanged > 0 ||
                    report.treeChanged;
        if (!report.ok) {
            allOk = false;
            std::cerr << "tidewire-cli: " << OneLine(report.error) << '\n';
        }
        if (json) {
            reports.push_back({{"account", report.account},
                               {"ok", report.ok},
                               {"error", report.error},
                               {"sent", report.sent},
                               {"received", report.received},
                               {"requests", report.requests}});
        } else if (report.ok) {
            std::cout << "synced " << OneLine(AccountLabel(account)) << ": sent " << report.sent
                      << ", received " << report.received << ", " << report.requests
                      << " requests\n";
        }
    }
    // The window's saved counts no longer match the store.
    if (anyChange)
        InvalidateTreeCounts(homeFolder);
    if (json)
        PrintJson(reports);
    return allOk ? 0 : 1;
}

} // namespace tw::cli
