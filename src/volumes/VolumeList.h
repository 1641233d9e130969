// The volume list: the volume index shown twenty to a page in a frame,
// sortable by label or free space.
#pragma once
#include <cstdint>
#include <string>

#include "catalog/Catalog.h"

// Label, date catalogued and free space of one volume, 43 characters for a
// well-formed volume (cut at 80).
std::string VolumeLine(const VolumeInfo& v);
// Shell sort of elements 1..count: by FreeSpace when LastKey is S (either
// case), otherwise by Label.
void SortVolumes(VolumeInfo* index, int count);
// Draws twenty volumes from FirstShown on, the next volume to be drawn,
// which after a page stands just past the last volume on the screen.
void DrawVolumePage();
void ShowVolumes();
