// The store's digests and damage matched to the entries of a catalogue, for
// the listings that show them beside the catalogue's own fields.
#pragma once
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "catalog/Catalog.h"
#include "store/Sidecar.h"

namespace store {

struct HashLookup {
    bool HasStore = false;  // a store was found beside the catalogue
    std::map<std::tuple<std::string, std::string, std::string, int>, HashedEntry> ByKey;
    std::map<const CatRecord*, const HashedEntry*> ByRecord;
};

// Reads the store beside a catalogue (none is no error) and matches its
// entries to the catalogue's: same volume, name and archive name, the n-th
// entry of that key in catalogue order with the n-th the medium held.
bool LoadHashLookup(const std::string& catalogHostPath, const std::vector<CatRecord>& entries, HashLookup& out,
                    std::string& reason);

// The store's entry for a catalogue record, or nullptr.
const HashedEntry* HashesOf(const HashLookup& lookup, const CatRecord& e);

}  // namespace store
