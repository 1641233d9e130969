// The subcommands that read the catalogue: list, volumes, search, dupes,
// stats and export, and the entry columns they share.
#pragma once
#include <string>

#include "catalog/Catalog.h"
#include "cli/CatalogData.h"
#include "cli/Cli.h"
#include "cli/Output.h"

namespace cli {

// The columns of one entry: volume, name, size, modified, description,
// archive, method. Further columns can be added to the table after them.
void AddEntryColumns(Table& t);
std::vector<Value> EntryValues(const CatRecord& e);
// One row a volume: label, free, cataloged, entries, bytes (of its files).
Table VolumeTable(const CatalogData& data);

struct VolumeTotals {
    int64_t Entries = 0, Bytes = 0;
};

// The host path of the catalogue the invocation names: --catalog, or the
// configuration's catalogue path in the start-up directory. Reads the
// configuration and drive table without writing either.
std::string CatalogHostPath(const Invocation& inv);
// Reads that catalogue; a Failure when it cannot be read.
CatalogData LoadCatalogData(const Invocation& inv);
Format FormatOption(const Invocation& inv, const std::string& def = "text");

// Converts UTF-8 text typed by the user to code page 437; false when a
// character has no code-page-437 form or the text is not UTF-8.
bool Utf8ToCp437(const std::string& utf8, std::string& cp437);
// A shell-style pattern (*, ?, [...], [!...]) matched against the whole text.
bool GlobMatch(const std::string& pattern, const std::string& text);

int RunList(Invocation& inv);
int RunVolumes(Invocation& inv);
int RunSearch(Invocation& inv);
int RunDupes(Invocation& inv);
int RunStats(Invocation& inv);
int RunExport(Invocation& inv);

}  // namespace cli
