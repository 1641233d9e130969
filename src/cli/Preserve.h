// What the command line does with the store of digests and damage beside the
// catalogue: `update --hash` fills it, `verify` reads the media again against
// it, `report --damaged`, `dupes --by-hash` and `identify` read it, `export
// --format dat` writes a DAT file of its images, and the listings show its
// columns when there is a store.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Output.h"
#include "store/CatalogHashes.h"
#include "store/HashRun.h"

namespace cli {

// `update --hash`: each medium that went in is read whole right after its
// update and its digests are taken on other threads while the update goes
// on; they are written to the store in medium order, in one transaction
// committed at the end.
struct HashSession {
    bool On = false;
    store::Sidecar Db;
    store::HashRun Run;
    std::string ReadAt;
    struct Pending {
        size_t Job;
        std::string Shown, Label;
    };
    std::deque<Pending> Queue;
    std::vector<std::string> Problems;  // "medium: why", for media not hashed
};

// Opens (or makes) the store and starts the workers; a Failure when the
// store cannot be opened.
void BeginHashing(HashSession& s, const std::string& catalogHost);
// Reads a medium that went in under a label and hands it to the workers;
// records what is done so far.
void QueueHashes(HashSession& s, const std::string& hostPath, const std::string& shown, const std::string& label);
// Records the rest and commits; a Failure when the store cannot be written.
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
