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
// The data version is raised only by a change an older build cannot live with (a table or
// column it reads taken away or given another meaning, rows it would misread); a store of a
// later data version is only read (see data_module.h). Versions compare as dotted numbers.
inline constexpr std::string_view kCurrentDataVersion = "1.00";
const std::vector<std::string>& KnownDataVersions();

// Tables and indexes that an older build can ignore (it neither reads them nor trips over
// them when it writes) are features instead: each is recorded by one row of the system table,
// named kFeaturePrefix + its name, and none of them makes a store newer. A build adds the
// features it knows that a store lacks and leaves the rows of features it does not know.
inline constexpr std::string_view kFeaturePrefix = "feature:";
// The names of the features this build adds, in the order they were introduced.
std::vector<std::string> KnownStoreFeatures();
// The names of the features recorded in the store.
std::vector<std::string> RecordedStoreFeatures(TliteDB& db);
// Adds every known feature the store lacks, with its row, in one transaction.
void AddStoreFeatures(TliteDB& db);

// True when the store was written by a build this one cannot safely write for: its data
// version is later than kCurrentDataVersion, or its schema number (PRAGMA user_version,
// which this program never sets) is not 0. `version` receives what was found ("2.00", or
// "schema 999").
bool StoreIsNewer(TliteDB& db, std::string& version);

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
