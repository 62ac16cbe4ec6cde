// Rules in and out of JSON.
#include "rules/rule_json.h"

#include "app/text_helpers.h"
#include "platform/errors.h"
#include "rules/rule_store.h"
#include "store/lite_db.h"
#include "store/quote_sql.h"

#include <nlohmann/json.hpp>

#include <map>

namespace tw {

namespace {

using json = nlohmann::json;

// "%" is escaped first so that the "%2F" made for "/" is not escaped again: "50%/off" becomes
// "50%25%2Foff", which keeps "/" free to separate folders.
std::string EscapeSegment(std::string_view title) {
    return ReplaceAll(ReplaceAll(title, "%", "%25"), "/", "%2F");
}

struct TFolderRow {
    std::int64_t parent = 0;
    std::string title; // plain text
};

// Keyed by folder id; titles are stored encoded and are turned back into plain text here.
std::map<std::int64_t, TFolderRow> ReadFolders(TliteDB& db) {
    std::map<std::int64_t, TFolderRow> folders;
    db.SQLForEachRow("select Group_id,parent_id,title from channelGroup", {},
                     [&](const TRowView& row) {
                         folders[row.AsInteger(0)] = {row.AsInteger(1),
                                                      RestorePercent(row.Text(2))};
                     });
    return folders;
}

std::string FolderPath(const std::map<std::int64_t, TFolderRow>& folders, std::int64_t id) {
    std::vector<std::string> segments;
    // Walks up from the folder to its root. It stops at an id that is not in the map or a folder
    // that is its own parent, and after at most 100 steps, so a loop of parents cannot run
    // forever.
    for (int depth = 0; depth < 100; ++depth) {
        const auto found = folders.find(id);
        if (found == folders.end())
            break;
        segments.push_back(EscapeSegment(found->second.title));
        if (found->second.parent == id)
            break;
        id = found->second.parent;
    }
    std::string path;
    // Segments were collected child first, so they are joined in reverse: "Top", parent of "A/B",
    // gives "Top/A%2FB".
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        path += (path.empty() ? "" : "/") + *it;
    return path;
}

// Member and Text turn a missing key or a non-text value into an Error that names the rule.
const json& Member(const json& object, const char* name, const std::string& where) {
    if (!object.contains(name))
        throw Error(where + ": \"" + name + "\" is missing");
    return object.at(name);
}

std::string Text(const json& value, const std::string& where) {
    if (!value.is_string())
        throw Error(where + ": a text is expected");
    return value.get<std::string>();
}

} // namespace

std::string ExportRulesJson(TliteDB& db, const std::vector<TRule>& rules) {
    const std::map<std::int64_t, TFolderRow> folders = ReadFolders(db);
    json list = json::array();
    for (const TRule& rule : rules) {
        json item;
        item["name"] = rule.Name;
        item["enabled"] = rule.Enabled;
        item["match"] = rule.MatchAny ? "any" : "all";
        item["matchCase"] = rule.MatchCase;
        // Scope keys are written only for a limited rule; their absence is what makes import treat
        // a rule as applying to every channel.
        if (!rule.AllChannels) {
            json channels = json::array();
            json folderPaths = json::array();
            for (const TRuleScopeEntry& entry : rule.Scope) {
                if (entry.Kind == 'G') {
                    const std::string path = FolderPath(folders, entry.ID);
                    // A folder whose path comes out empty, e.g. an id no longer in the folder
                    // table, is left out.
                    if (!path.empty())
                        folderPaths.push_back(path);
                } else {
                    // A channel id with no row gives the "" default and is left out as well.
                    const std::string link = db.SQLValue(
                        "select link from channel where Channel_id=?", {entry.ID}, "");
                    if (!link.empty())
                        channels.push_back(RestorePercent(link));
                }
            }
            item["channels"] = channels;
            item["folders"] = folderPaths;
        }
        json conditions = json::array();
        for (const TRuleCondition& condition : rule.Conditions)
            conditions.push_back({{"field", FieldName(condition.Field)},
                                  {"op", OpName(condition.Op)},
                                  {"value", condition.Value}});
        item["conditions"] = conditions;
        json actions = json::array();
        for (const TRuleAction action : rule.Actions)
            actions.push_back(ActionName(action));
        item["actions"] = actions;
        list.push_back(item);
    }
    // Pretty-printed with two-space indentation and ending in a newline.
    return json{{"rules", list}}.dump(2) + "\n";
}

TRuleImportResult ImportRulesJson(TliteDB& db, std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        throw Error(std::string("not a rules file: ") + error.what());
    }
    if (!document.is_object() || !document.contains("rules") || !document["rules"].is_array())
        throw Error("not a rules file: \"rules\" is missing");

    const std::map<std::int64_t, TFolderRow> folders = ReadFolders(db);
    std::map<std::string, std::int64_t> folderByPath;
    // emplace keeps the first id stored under a path; the map is walked in ascending id order, so
    // two folders with the same path resolve to the lower id.
    for (const auto& [id, row] : folders)
        folderByPath.emplace(FolderPath(folders, id), id);

    // All rules are parsed and checked before anything is written, so an Error thrown for any rule
    // leaves the database unchanged.
    TRuleImportResult result;
    std::vector<TRule> rules;
    int number = 0;
    for (const json& item : document["rules"]) {
        ++number;
        const std::string where = "rule " + std::to_string(number);
        if (!item.is_object())
            throw Error(where + ": an object is expected");
        TRule rule;
        try {
            rule.Name = Text(Member(item, "name", where), where);
            rule.Enabled = item.value("enabled", true);
            rule.MatchAny = item.value("match", std::string("all")) == "any";
            rule.MatchCase = item.value("matchCase", false);
            // Either key present makes the rule limited, even with an empty list; if no listed
            // place is found, the rule is imported disabled below.
            rule.AllChannels = !item.contains("channels") && !item.contains("folders");
            for (const json& link : item.value("channels", json::array())) {
                const std::string address = Text(link, where);
                const std::int64_t id =
                    db.SQLValueInt("select Channel_id from channel where link=? order by "
                                   "Channel_id limit 1",
                                   {QuoteSQL(address, false)}, 0);
                if (id != 0)
                    rule.Scope.push_back({'C', id});
                else
                    result.warnings.push_back(where + " (" + rule.Name + "): no channel " + address);
            }
            for (const json& path : item.value("folders", json::array())) {
                const std::string folder = Text(path, where);
                const auto found = folderByPath.find(folder);
                if (found != folderByPath.end())
                    rule.Scope.push_back({'G', found->second});
                else
                    result.warnings.push_back(where + " (" + rule.Name + "): no folder " + folder);
            }
            for (const json& condition : Member(item, "conditions", where)) {
                const auto field = ParseField(Text(Member(condition, "field", where), where));
                const auto op = ParseOp(Text(Member(condition, "op", where), where));
                if (!field || !op)
                    throw Error(where + ": unknown field or operator");
                rule.Conditions.push_back(
                    {*field, *op, Text(Member(condition, "value", where), where)});
            }
            for (const json& action : Member(item, "actions", where)) {
                const std::string name = Text(action, where);
                const auto parsed = ParseAction(name);
                if (!parsed)
                    throw Error(where + ": unknown action " + name);
                rule.Actions.push_back(*parsed);
            }
        } catch (const json::exception& error) {
            throw Error(where + ": " + error.what());
        }
        // Such a rule skips CheckRule, so it is stored even though its scope is empty.
        if (!rule.AllChannels && rule.Scope.empty()) {
            // Kept, so that the user can give it places here, but it runs nowhere until then.
            rule.Enabled = false;
            rule.AllChannels = false;
            result.warnings.push_back(where + " (" + rule.Name +
                                      "): none of its channels or folders is here; imported "
                                      "disabled");
        } else if (const auto problem = CheckRule(rule)) {
            throw Error(where + " (" + rule.Name + "): " + problem->message);
        }
        rules.push_back(std::move(rule));
    }
    // Every rule is added inside one transaction and is only committed after the last AddRule.
    TTransaction transaction(db);
    for (TRule& rule : rules)
        AddRule(db, rule);
    transaction.Commit();
    result.imported = static_cast<int>(rules.size());
    return result;
}

} // namespace tw
