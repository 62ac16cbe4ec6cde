// The news store's schema and its history: the schema script (IniSQL), the index
// statements, creating a new store, and upgrading stores of older data versions. Opening
// the store in the right order is the data module's job (data_module.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tw {

class TliteDB;

// The data version of the current schema, and the versions a store can have, oldest first.
inline constexpr std::string_view kCurrentDataVersion = "1.00";
const std::vector<std::string>& KnownDataVersions();

// The seven CREATE TABLE statements, separated by lines that hold only "|".
const std::string& IniSQL();
// The twelve CREATE INDEX statements, in the order they are run.
const std::vector<std::string>& IndexStatements();

// The statements of a schema script: CR LF pairs removed, split at "|", trimmed, empty
// pieces dropped.
std::vector<std::string> SplitSchemaScript(std::string_view script);

// True when the store lacks one of the tables every data version has: a new, empty file,
// or one left half-made by a first start that failed.
bool StoreNeedsCreation(TliteDB& db);

// Creates every missing table and index of the current schema and the 'dataversion' row,
// all in one transaction, so that a failure leaves nothing half-made.
void CreateStore(TliteDB& db);

// The stored data version; "0.90" when the row or the system table is missing.
std::string ReadDataVersion(TliteDB& db);

// Brings a store of `version` up to the current data version, in one transaction. A version
// not in the list counts as the oldest. Does nothing for the current version.
void UpgradeStore(TliteDB& db, std::string_view version);

} // namespace tw
