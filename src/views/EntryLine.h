// The fixed-column line every catalogue view shows for one file entry, the
// archive text that can stand in for its description, and their heading.
#pragma once
#include <string>

#include "catalog/Catalog.h"

inline constexpr char EntryHeader[] =
    "Volume     File Name      Size   Date  Time  ---------------Desc--------------";

// Exactly 80 characters: volume, name, size, archive mark, date, time, description.
std::string EntryLine(const CatRecord& rec);
// "In NAME.ARC" for an archive member, 33 blanks for a plain file.
std::string ArchiveText(const CatRecord& rec);
