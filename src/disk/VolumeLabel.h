// The L command: gives the diskette in the drive a volume label, or changes
// the one it has. Only the diskette is written; the catalogue keeps its labels.
#pragma once

void ChangeVolumeLabel();
