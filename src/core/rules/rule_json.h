// Rules as a small JSON file to share them between stores: a channel is written as its feed
// address and a folder as its path of titles from the top ("News/Science", a "/" or "%" in a
// title written as "%2F" or "%25"), never as local ids, so that the file means the same in
// another store. Importing adds the rules after the existing ones; a channel or folder the store
// does not have is left out with a warning, and a rule left without any of its places is
// imported disabled.
//
// {"rules": [{"name": "…", "enabled": true, "match": "all"|"any", "matchCase": false,
//   "channels": ["https://…"], "folders": ["News/Science"],   (both absent: all channels)
//   "conditions": [{"field": "title", "op": "contains", "value": "…"}],
//   "actions": ["read", "label:red"]}]}
#pragma once

#include "rules/rule.h"

#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

std::string ExportRulesJson(TliteDB& db, const std::vector<TRule>& rules);

struct TRuleImportResult {
    int imported = 0;
    std::vector<std::string> warnings;
};
// Throws Error with what is wrong (and where) when the file is not a rules file or a rule in
// it is not valid; nothing is imported then.
TRuleImportResult ImportRulesJson(TliteDB& db, std::string_view json);

} // namespace tw
