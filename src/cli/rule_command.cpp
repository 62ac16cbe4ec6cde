// tidewire-cli rule: rules that act on news, from the command line.
//   rule list [--json]
//   rule add NAME [--channel ID]... [--folder ID]... [--any] [--match-case]
//            --if FIELD OP VALUE [--if ...] --then ACTION [--then ...]
//            prints the new rule's id alone on the first line
//   rule test ID [--json]         the stored items the rule would match now
//   rule run ID|--all             applies the rule (or every enabled one) to stored items
//   rule delete ID
//   rule export FILE | import FILE
// `tidewire-cli update` applies the enabled rules to arriving items as the window does.
#include "arguments.h"
#include "browse/channel_tree_store.h"
#include "commands.h"
#include "json_output.h"
#include "platform/paths.h"
#include "rules/rule_json.h"
#include "rules/rule_run.h"
#include "rules/rule_store.h"
#include "store/data_module.h"
#include "store/lite_db.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tw::cli {

namespace {

// Builds the scope as one line. A rule that covers everything gives "all channels"; otherwise the
// entries are joined by commas, so folder 3 and channel 7 give "folder 3,channel 7". A rule with
// neither AllChannels nor any entry reads "nowhere".
std::string ScopeText(const TRule& rule) {
    if (rule.AllChannels)
        return "all channels";
    std::string text;
    for (const TRuleScopeEntry& entry : rule.Scope)
        text += std::string(text.empty() ? "" : ",") + (entry.Kind == 'G' ? "folder " : "channel ") +
                std::to_string(entry.ID);
    return text.empty() ? "nowhere" : text;
}

// Gives the JSON form used by list --json. The scope is split into arrays of channel ids and
// folder ids by the same 'G' test that ScopeText uses.
Json RuleJson(const TRule& rule) {
    Json conditions = Json::array();
    for (const TRuleCondition& condition : rule.Conditions)
        conditions.push_back({{"field", FieldName(condition.Field)},
                              {"op", OpName(condition.Op)},
                              {"value", condition.Value}});
    Json actions = Json::array();
    for (const TRuleAction action : rule.Actions)
        actions.push_back(ActionName(action));
    Json channels = Json::array();
    Json folders = Json::array();
    for (const TRuleScopeEntry& entry : rule.Scope)
        (entry.Kind == 'G' ? folders : channels).push_back(entry.ID);
    // The match mode is written as the word "any" or "all", taken from MatchAny, rather than as a
    // flag.
    Json value{{"id", rule.ID},
               {"name", rule.Name},
               {"enabled", rule.Enabled},
               {"match", rule.MatchAny ? "any" : "all"},
               {"matchCase", rule.MatchCase},
               {"allChannels", rule.AllChannels}};
    // The channels and folders keys appear only for a rule limited to some channels, so an
    // all-channels rule carries only allChannels true.
    if (!rule.AllChannels) {
        value["channels"] = channels;
        value["folders"] = folders;
    }
    value["conditions"] = conditions;
    value["actions"] = actions;
    return value;
}

// words[0] is the action word itself ("test", "run", "delete"), so the rule number is the second
// word. command is used only in the error text.
std::int64_t RuleNumber(const std::vector<std::string>& words, const char* command) {
    if (words.size() < 2)
        throw TCommandError{std::string("rule ") + command + " needs a rule number"};
    const auto id = WholeNumber(words[1]);
    if (!id)
        throw TCommandError{std::string("rule ") + command + " needs a rule number, not \"" +
                            words[1] + "\""};
    return *id;
}

// Looks up the rule and turns a missing one into a command error that names the number, so callers
// either get a rule or get an exception.
TRule StoredRule(TliteDB& db, std::int64_t id) {
    auto rule = FindRule(db, id);
    if (!rule)
        throw TCommandError{"no rule with the number " + std::to_string(id)};
    return std::move(*rule);
}

int List(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule list", context.arguments, {{"--json", false}});
    // Only the action word may stand as a positional.
    arguments.AllowPositionals(1);
    const std::vector<TRule> rules = LoadRules(dm.DB());
    if (arguments.Has("--json")) {
        Json list = Json::array();
        for (const TRule& rule : rules)
            list.push_back(RuleJson(rule));
        PrintJson(Json{{"rules", list}});
        return 0;
    }
    // The text form puts each rule on one line. The line holds the id, a "(disabled) " mark, the
    // name, the scope, the match mode and " case" when matching is case-sensitive. Then come the
    // conditions as field op "value", and the actions after "->".
    for (const TRule& rule : rules) {
        std::cout << '[' << rule.ID << "] " << (rule.Enabled ? "" : "(disabled) ")
                  << OneLine(rule.Name) << "  " << ScopeText(rule) << "  "
                  << (rule.MatchAny ? "any" : "all") << (rule.MatchCase ? " case" : "") << ":";
        for (const TRuleCondition& condition : rule.Conditions)
            std::cout << ' ' << FieldName(condition.Field) << ' ' << OpName(condition.Op) << " \""
                      << OneLine(condition.Value) << '"';
        std::cout << " ->";
        for (const TRuleAction action : rule.Actions)
            std::cout << ' ' << ActionName(action);
        std::cout << '\n';
    }
    return 0;
}

// The words of `rule add` are read here rather than by TArguments: --if takes three values
// and --channel, --folder, --if and --then may each come many times.
TRule ParseAdd(TliteDB& db, const std::vector<std::string>& words) {
    // The rule starts with TRule's defaults. The first --channel or --folder turns AllChannels
    // off, so a rule given neither stays on all channels.
    TRule rule;
    bool named = false;
    // Checks that count values follow the option at position at. For example, with
    // ["add","--if","title","contains"], at = 1 and count 3 give 1 + 3 = 4, which is not below the
    // size 4, so the missing value is reported.
    const auto need = [&](std::size_t at, std::size_t count, const std::string& option) {
        if (at + count >= words.size())
            throw TCommandError{"rule add: " + option + " needs " +
                                (count == 1 ? "a value" : std::to_string(count) + " values")};
    };
    // Starts at 1 because words[0] is the action word "add".
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--channel" || word == "--folder") {
            need(i, 1, word);
            // i is moved onto the value here, so words[i] in the error below is the value that was
            // given.
            const auto id = WholeNumber(words[++i]);
            const bool folder = word == "--folder";
            const char* table = folder ? "select count(*) from channelGroup where Group_id=?"
                                       : "select count(*) from channel where Channel_id=?";
            // A value that is not a number, or that names no row in channel or channelGroup, is
            // refused. The id reaches the query only as a bound value.
            if (!id || db.SQLValueInt(table, {*id}, 0) == 0)
                throw TCommandError{"rule add: no " + std::string(folder ? "folder" : "channel") +
                                    " with the number " + words[i]};
            rule.AllChannels = false;
            rule.Scope.push_back({folder ? 'G' : 'C', *id});
        } else if (word == "--any") {
            rule.MatchAny = true;
        } else if (word == "--match-case") {
            rule.MatchCase = true;
        } else if (word == "--if") {
            // The three words after --if are taken as they stand, so a value such as "--x" is
            // accepted. The field and operator are checked before the condition is stored.
            need(i, 3, word);
            const auto field = ParseField(words[i + 1]);
            const auto op = ParseOp(words[i + 2]);
            if (!field)
                throw TCommandError{"rule add: unknown field \"" + words[i + 1] +
                                    "\" (title, description, author, link, category, channel, "
                                    "age)"};
            if (!op)
                throw TCommandError{"rule add: unknown operator \"" + words[i + 2] +
                                    "\" (contains, not-contains, is, begins, ends, regex, "
                                    "older-than)"};
            rule.Conditions.push_back({*field, *op, words[i + 3]});
            // Skips the three values so that the loop's ++i lands on the next word.
            i += 3;
        } else if (word == "--then") {
            need(i, 1, word);
            const auto action = ParseAction(words[++i]);
            if (!action)
                throw TCommandError{"rule add: unknown action \"" + words[i] +
                                    "\" (read, star, label:red, label:green, label:blue, hide, "
                                    "delete, notify, stop)"};
            rule.Actions.push_back(*action);
        } else if (word.starts_with("--")) {
            throw TCommandError{"rule add: unknown option " + word};
        } else if (!named) {
            rule.Name = word;
            named = true;
        } else {
            throw TCommandError{"rule add: unknown argument " + word};
        }
    }
    if (!named)
        throw TCommandError{"rule add needs a name"};
    // CheckRule runs only after every word has been read. A negative condition index means the
    // problem belongs to no single condition; otherwise the condition is shown counting from 1.
    if (const auto problem = CheckRule(rule))
        throw TCommandError{"rule add: " +
                            (problem->condition >= 0
                                 ? "condition " + std::to_string(problem->condition + 1) + ": "
                                 : std::string()) +
                            problem->message};
    return rule;
}

int Add(TDataModule& dm, const TCommandContext& context) {
    TRule rule = ParseAdd(dm.DB(), context.arguments);
    // The id printed is the one the rule carries after AddRule, alone on its line so a script can
    // read it.
    AddRule(dm.DB(), rule);
    std::cout << rule.ID << '\n';
    return 0;
}

int Test(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule test", context.arguments, {{"--json", false}});
    arguments.AllowPositionals(2);
    const TRule rule = StoredRule(dm.DB(), RuleNumber(arguments.Positionals(), "test"));
    std::vector<TRuleMatchItem> items;
    // Database errors pass through unchanged. Any other error from TestRule becomes a command
    // error, using CheckRule's message when the stored rule fails that check and the error's own
    // text otherwise.
    try {
        items = TestRule(dm.DB(), rule);
    } catch (const DatabaseError&) {
        throw;
    } catch (const Error& error) {
        const auto problem = CheckRule(rule);
        throw TCommandError{"rule test: " + (problem ? problem->message : error.what())};
    }
    if (arguments.Has("--json")) {
        Json list = Json::array();
        for (const TRuleMatchItem& item : items)
            list.push_back({{"id", item.newsId},
                            {"channel", item.channelId},
                            {"channelTitle", item.channelTitle},
                            {"title", item.title},
                            {"published", UtcTimeText(item.pubTime)},
                            {"read", item.read}});
        PrintJson(Json{{"rule", rule.ID}, {"items", list}});
        return 0;
    }
    for (const TRuleMatchItem& item : items)
        std::cout << '[' << item.newsId << "] " << OneLine(item.title) << "  ("
                  << OneLine(item.channelTitle) << ", " << LocalTimeText(item.pubTime) << ")\n";
    // The count line is printed even when no item matches.
    std::cout << items.size() << " item(s) match\n";
    return 0;
}

int Run(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule run", context.arguments, {{"--all", false}});
    std::vector<TRule> rules;
    // With --all only the action word may stand, and every stored rule goes to RunRules with its
    // Enabled flag as loaded.
    if (arguments.Has("--all")) {
        arguments.AllowPositionals(1);
        rules = LoadRules(dm.DB());
    } else {
        arguments.AllowPositionals(2);
        // AllowPositionals(2) caps the number of words but does not require the rule number, hence
        // this check.
        if (arguments.Positionals().size() < 2)
            throw TCommandError{"rule run needs a rule number or --all"};
        TRule rule = StoredRule(dm.DB(), RuleNumber(arguments.Positionals(), "run"));
        // Running one rule by hand runs it also while it is disabled for arriving news.
        rule.Enabled = true;
        rules.push_back(std::move(rule));
    }
    // RunRules returns totals for the whole run, which are printed as one summary line.
    const TRuleRunResult result = RunRules(dm.DB(), rules);
    std::cout << result.examined << " examined, " << result.matched << " matched, "
              << result.changed << " changed, " << result.deleted << " deleted in "
              << result.channels << " channel(s)";
    // The skipped count appears only when some items were passed over at the search limit.
    if (result.skipped > 0)
        std::cout << ", " << result.skipped << " skipped at the search limit";
    std::cout << '\n';
    return 0;
}

int Delete(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule delete", context.arguments, {});
    arguments.AllowPositionals(2);
    const std::int64_t id = RuleNumber(arguments.Positionals(), "delete");
    // The rule is loaded before deleting, so a missing number is an error and the rule's name can
    // still be printed afterwards.
    const TRule rule = StoredRule(dm.DB(), id);
    DeleteRule(dm.DB(), id);
    std::cout << "deleted [" << id << "] " << OneLine(rule.Name) << '\n';
    return 0;
}

int Export(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule export", context.arguments, {});
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2)
        throw TCommandError{"rule export needs a file name"};
    const std::string& file = arguments.Positionals()[1];
    const std::vector<TRule> rules = LoadRules(dm.DB());
    // The file is truncated before the JSON is written. close flushes it, and the stream state
    // after close tells whether the write worked.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << ExportRulesJson(dm.DB(), rules);
    out.close();
    if (!out)
        throw TCommandError{"cannot write " + file};
    std::cout << rules.size() << " rule(s) written to " << file << '\n';
    return 0;
}

int Import(TDataModule& dm, const TCommandContext& context) {
    const TArguments arguments("rule import", context.arguments, {});
    arguments.AllowPositionals(2);
    if (arguments.Positionals().size() < 2)
        throw TCommandError{"rule import needs a file name"};
    const std::string& file = arguments.Positionals()[1];
    // The whole file is read into memory and handed to ImportRulesJson as one text.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw TCommandError{"cannot read " + file};
    std::ostringstream text;
    text << in.rdbuf();
    TRuleImportResult result;
    try {
        // Database errors pass through unchanged. Other errors from reading the JSON are reported
        // with the file name in front.
        result = ImportRulesJson(dm.DB(), text.str());
    } catch (const DatabaseError&) {
        throw;
    } catch (const Error& error) {
        throw TCommandError{file + ": " + error.what()};
    }
    // Each warning goes to stderr on its own line, while the imported count goes to stdout.
    for (const std::string& warning : result.warnings)
        std::cerr << "tidewire-cli: " << OneLine(warning) << '\n';
    std::cout << result.imported << " rule(s) imported from " << file << '\n';
    return 0;
}

} // namespace

int RunRule(const TCommandContext& context) {
    // The action is the first argument word. An empty argument list gives an empty action, which
    // has its own error text.
    const std::string action = context.arguments.empty() ? "" : context.arguments[0];
    static const std::vector<std::string> actions = {"list", "add",    "test",  "run",
                                                     "delete", "export", "import"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        throw TCommandError{action.empty()
                                ? "rule needs one of list, add, test, run, delete, export, import"
                                : "rule: unknown action \"" + action +
                                      "\" (list, add, test, run, delete, export or import)"};
    const std::string homeFolder = ResolveHomeFolder(context.homeFolder);
    const std::string store = homeFolder + "Data/" + TDataModule::kDatabaseName;
    // add and import go ahead without an existing store file, and TDataModule is opened for them
    // anyway. Every other action needs the file to exist first.
    if (action != "add" && action != "import" && !FileExists(store))
        throw TCommandError{"no news store at " + store};
    TDataModule dm(homeFolder);
    if (action == "list")
        return List(dm, context);
    if (action == "add")
        return Add(dm, context);
    if (action == "test")
        return Test(dm, context);
    if (action == "export")
        return Export(dm, context);
    if (action == "import")
        return Import(dm, context);
    // Only run and delete reach this point. Delete is the fallback because the action list was
    // checked above.
    int status = 0;
    if (action == "run")
        status = Run(dm, context);
    else
        status = Delete(dm, context);
    // Counts the window cached before this change are no longer right.
    if (action == "run")
        InvalidateTreeCounts(homeFolder);
    return status;
}

} // namespace tw::cli
