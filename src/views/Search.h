// The F and D commands: a window of 20 hits moved through the catalogue by
// scanning on demand.
#pragma once
#include <string>

// field is the searched field's width: 11 for Name, 33 for Descr; any other
// value finds nothing. title shows after "Search " (at most 11 characters).
void SearchCatalog(int field, const std::string& title);

void SearchFilesCommand();
void SearchDescriptionsCommand();
