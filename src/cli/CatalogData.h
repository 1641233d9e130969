// A catalogue file read whole into memory, of any size, by the same rules as
// the full-screen program's load: volume rows up to the separator row, then
// the entries. The subcommands that only read work on this copy.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/Catalog.h"

namespace cli {

struct CatalogData {
    std::vector<VolumeInfo> Volumes;
    std::vector<CatRecord> Entries;
};

// The records of a catalogue file's bytes; a trailing partial record is
// ignored.
void ParseCatalogData(const std::string& bytes, CatalogData& data);
// False with a reason when the file cannot be read.
bool ReadCatalogData(const std::string& hostPath, CatalogData& data, std::string& error);

// What people and scripts see of the catalogue's fields, as UTF-8.
std::string Utf8(const std::string& cp437);
// A label or volume field without its padding blanks.
std::string LabelText(const std::string& label11);
// "README.TXT" for the 11-character "README  TXT"; no dot without an extension.
std::string DisplayName(const std::string& name11);
// "PROGS.ARC" for a member's archive, empty for a plain file.
std::string ArchiveFile(const CatRecord& e);
bool IsMember(const CatRecord& e);
// The member's ARC method (the flag's digit), or -1 for a plain file.
int MemberMethod(const CatRecord& e);
// ISO 8601 forms of DOS packed dates and times; empty when the packed value
// is no real date (month 0, day 0, ...).
std::string IsoDate(uint16_t date);
std::string IsoDateTime(uint16_t date, uint16_t time);
// The free space text of a volume as a number; false when it holds none.
bool FreeBytes(const VolumeInfo& v, int64_t& bytes);

}  // namespace cli
