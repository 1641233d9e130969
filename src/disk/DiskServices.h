// The program's DOS disk services: free space, the directory search, the
// volume label and file deletion. The label services act on the current
// drive, which the configuration makes the diskette drive; the search and
// the deletion on the drive their path names, or the current one.
//
// Each drive letter is a DOS drive of the platform (platform/Drive.h): a FAT
// diskette, or a host directory that lists its regular files with 8.3 names
// and has no label.
// Results are DOS's: 0, or a code of platform/DosError.h (file and path not
// found, access denied, no more files, or 150 plus a critical error).
#pragma once
#include <cstdint>
#include <string>

#include "platform/FindArea.h"

// The find area (its layout in platform/FindArea.h).
extern uint8_t DirSearchArea[plat::kFindAreaSize];
extern std::string NameBuf;
// Label of the diskette in the current drive as last read: 11 characters, or
// empty when there is none or the drive cannot be read.
extern std::string CurrentLabel;
// The extended file control block of the label services.
extern uint8_t LabelFcb[44];
// Every name in the root directory: "\*.*" and its closing zero character.
extern const std::string RootPattern;

// Free bytes on a drive (a blank is the current drive; either case); -1 for
// an invalid or unreadable drive.
int32_t DriveFreeBytes(char drive);
void UseSearchArea();
// The pattern may carry its closing zero; at most 64 characters are used.
uint16_t FindFirstEntry(const std::string& pattern, uint16_t attrs);
uint16_t FindNextEntry();
void ReadVolumeLabel();
// What the last ReadVolumeLabel met: 0 when it could read the root directory
// (label or none), otherwise the code that stopped it (152 drive not ready,
// 154 data error, 157 unknown media, 158 sector not found...), so that a
// drive that cannot be read is told from a diskette without a label.
uint16_t LastLabelResult();
uint16_t TodayPacked();
uint16_t DeleteDiskFile(const std::string& name);
// 0 on success, FFh on failure (no label, no match, a character a label
// cannot hold, a write-protected or unreadable diskette).
uint8_t RenameVolumeLabel(const std::string& oldLabel, const std::string& newLabel);
// 0 on success, FFh on failure (the diskette has a label already, the root
// directory is full, a bad character, write protection, no diskette).
uint8_t CreateVolumeLabel(const std::string& newLabel);

// Clears the records and searches of this module for a new run, and lets
// every drive read its medium afresh.
void ResetDiskServices();
