// What keeps a catalogue's work safe across processes and hang-ups: the
// one-writer lock of the catalogue in use, and the recovery file beside it
// (VOLDEX.RCV for VOLDEX.CAT) that a hang-up leaves with the unsaved changes.
#pragma once
#include <string>

// Takes the lock of CatalogPath. When another process holds it, the user is
// told who: at start-up Esc ends the program and any other key runs it
// read-only; after a change of path the catalogue simply becomes read-only.
void ClaimCatalog(bool atStartUp);
void ReleaseCatalog();

// Before the load at start-up: notes a recovery file newer than the catalogue.
void NoteRecoveryFile();
// The recovery file NoteRecoveryFile found (a DOS path), or "".
const std::string& NotedRecoveryFile();
// After the load: offers the noted recovery file. Enter loads it (the
// catalogue is then changed), Esc keeps the catalogue file and leaves the
// recovery file alone.
void OfferRecoveryFile();

// After a hang-up: with unsaved changes, writes the catalogue to its recovery
// file by the safe replace. Returns the line for stderr, or "" when there was
// nothing to keep.
std::string KeepUnsavedWork(int signal);
