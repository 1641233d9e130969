// The store of digests and damage beside a catalogue: an SQLite database
// named after the catalogue file (VOLDEX.CAT -> VOLDEX.DB). The catalogue
// file itself never holds any of this, so it stays as it always was.
//
// Keys are the catalogue's own: the volume label, and per entry the name and
// the archive name in their fixed forms (code page 437 in memory, UTF-8 in
// the database). Every write happens inside one transaction, begun with
// BeginWrite and ended with CommitWrite: a run that dies before the commit
// leaves the store as it was.
#pragma once
#include <string>
#include <vector>

#include "store/MediumHash.h"

struct sqlite3;

namespace store {

constexpr int kSchemaVersion = 1;

// VOLDEX.CAT -> VOLDEX.DB, in the same directory (a lower-case extension
// gives ".db"; a name without one gets ".DB" added).
std::string SidecarPath(const std::string& catalogHostPath);

struct StoredVolume {
    std::string Label;        // 11-character form, as catalogued
    std::string Path;         // where it was last read from
    std::string Format;       // "raw", "device", or the image format
    hash::Digests Image;      // of the raw sector content
    uint64_t UnreadableCount = 0;
    SectorList FatUnreadable;
    SectorList RootUnreadable;
    std::string ReadAt;       // ISO 8601, UTC
};

struct StoredEntry {
    std::string Volume;  // label, 11-character form
    HashedEntry Entry;
};

struct Sidecar {
    sqlite3* Db = nullptr;
    std::string Path;
};

// Opens the store at path. Without create, a missing store is no error:
// true with s.Db null. A file that is not our store, or one made by a newer
// version, is refused with a reason.
bool OpenSidecar(const std::string& path, bool create, Sidecar& s, std::string& reason);
void CloseSidecar(Sidecar& s);

bool BeginWrite(Sidecar& s, std::string& reason);
bool CommitWrite(Sidecar& s, std::string& reason);
void RollbackWrite(Sidecar& s);

// Replaces what the store holds for the volume with one medium's digests.
bool PutVolume(Sidecar& s, const std::string& label, const HashedMedium& m, const std::string& readAt,
               std::string& reason);

bool LoadVolumes(Sidecar& s, std::vector<StoredVolume>& out, std::string& reason);
// Entries of one volume, or of every volume when label is empty, in the
// order they were read.
bool LoadEntries(Sidecar& s, const std::string& label, std::vector<StoredEntry>& out, std::string& reason);
// The volume last read from a host path; found false when there is none.
bool VolumeByPath(Sidecar& s, const std::string& path, std::string& label, bool& found, std::string& reason);

// The current time as ISO 8601 text in UTC.
std::string NowUtc();

// "12 13 40" <-> a sector list.
std::string SectorText(const SectorList& list);
SectorList ParseSectors(const std::string& text);

}  // namespace store
