/*
 * Shared configuration values, with one call that empties them.
 */
#include "catalog/ConfigValues.h"

char DiskDrive;
std::string CatalogPath;
char StartDrive;
std::string StartDir;

void ResetConfigState() {
    DiskDrive = 0;
    CatalogPath.clear();
    StartDrive = 0;
    StartDir.clear();
}
