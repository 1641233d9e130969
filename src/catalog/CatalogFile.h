// The catalogue file: volume rows, the separator row "End.Vols..." and the
// entry rows, 76 bytes each, without header or trailer.
#pragma once
#include <string>

#include "catalog/Catalog.h"

// Set while another process holds the catalogue's lock: the save refuses.
extern bool CatalogReadOnly;
extern std::string CatalogHolder;      // who holds it, for the save's message
// Where CatalogPath came from ("VOLDEX.CFG line 2"), named by its errors.
extern std::string CatalogPathOrigin;

void ResetCatalogFileState();
void LoadCatalog();
// The load of another file of the format (a recovery file) into the catalogue.
void LoadCatalogFrom(const std::string& path);
// Shows a failed save's reason on rows 24 and 25 and waits for a key; the
// catalogue stays in memory, and CatalogChanged stays as it was.
void SaveCatalog();

// The host file a DOS catalogue path names; 0 or an I/O code.
int CatalogHostPath(const std::string& path, std::string& host);
// The catalogue in memory as the save writes it.
std::string CatalogBytes();
// Writes the catalogue in memory to a host file by the safe replace; 0 or an
// I/O code (plat::IoReason gives the words).
int WriteCatalogFile(const std::string& hostPath);
