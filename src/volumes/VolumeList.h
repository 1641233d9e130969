// The volume list: the volume index shown twenty to a page in a frame,
// sortable by label or free space.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/Catalog.h"

// The next volume to be drawn; after a page it stands just past the last
// volume on the screen.
extern uint16_t FirstShown;

// Label, date catalogued and free space of one volume, 43 characters for a
// well-formed volume (cut at 80).
std::string VolumeLine(const VolumeInfo& v);
// Shell sort of elements 1..count: by FreeSpace when LastKey is S (either
// case), otherwise by Label.
void SortVolumes(VolumeInfo* index, int count);
void DrawVolumePage();
void ShowVolumes();
