// What the command line does with the store of digests and damage beside the
// catalogue: `update --hash` fills it, `verify` reads the media again against
// it, `report --damaged`, `dupes --by-hash` and `identify` read it, `export
// --format dat` writes a DAT file of its images, and the listings show its
// columns when there is a store.
#pragma once
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Output.h"
#include "store/CatalogHashes.h"
#include "store/HashRun.h"

namespace cli {

// `update --hash`: the media are hashed on a few threads while the update
// goes through them; every medium that went in is written to the store in
// one transaction, committed at the end.
struct HashSession {
    bool On = false;
    store::Sidecar Db;
    store::HashRun Run;
    std::string ReadAt;
};

// Opens (or makes) the store and starts hashing the media; a Failure when the
// store cannot be opened. Paths left empty are media that are skipped.
void BeginHashing(HashSession& s, const std::string& catalogHost, const std::vector<std::string>& paths);
// Puts the digests of medium index under the label it was catalogued with;
// false with a reason when the medium could not be read whole.
bool RecordHashes(HashSession& s, size_t index, const std::string& label, std::string& reason);
// Commits everything recorded; a Failure when the commit fails.
void EndHashing(HashSession& s);
// Drops the transaction (nothing recorded stays) and stops the workers.
void AbandonHashing(HashSession& s);

// The label the store remembers for an image at a host path, or "".
std::string LabelFromStore(const std::string& catalogHost, const std::string& hostPath);

// The digest and damage columns of the listings, after the entry columns.
void AddHashColumns(Table& t);
void AppendHashValues(std::vector<Value>& row, const store::HashedEntry* e);

int RunVerify(Invocation& inv);
int RunReport(Invocation& inv);
int RunIdentify(Invocation& inv);
int RunDupesByHash(Invocation& inv);
// Writes the DAT of the store's images to a file by the safe replace.
void ExportDat(Invocation& inv, const std::string& file);

}  // namespace cli
