// DAT files: the XML form (Logiqx's datafile) in which preservation groups
// name known diskette images by size and digests.
//
//   <datafile><header>..</header>
//     <game name="WORK1"><description>..</description>
//       <rom name="work1.img" size="1474560" crc=".." md5=".." sha1=".."/></game>
//   </datafile>
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "store/Sidecar.h"

namespace store {

// One game of the DAT per volume of the store. An image of another format
// than raw is named as the raw image it stands for (its base name with
// ".img"): its digests are those of the raw sector content.
void WriteDat(std::FILE* out, const std::vector<StoredVolume>& volumes, const std::string& name,
              const std::string& date);

// The name a volume's image has in a DAT.
std::string DatRomName(const StoredVolume& v);

struct DatRom {
    std::string Game;         // the game's (or machine's) name attribute
    std::string Description;  // its description element
    std::string Name;         // the rom's name
    int64_t Size = -1;        // -1 when the DAT gives none
    std::string Crc32, Md5, Sha1;  // lower case, "" when the DAT gives none
};

// Reads every rom of every game of a DAT (libxml2, no network, no external
// entities). False with a reason when the file is no well-formed XML DAT.
bool ReadDat(const std::string& path, std::vector<DatRom>& roms, std::string& reason);

// The roms an image matches: by SHA-1 when both have one, otherwise by MD5,
// otherwise by CRC-32 and size. A rom without any digest matches nothing.
bool RomMatches(const DatRom& rom, const hash::Digests& image);

std::string XmlEscape(const std::string& utf8);

}  // namespace store
