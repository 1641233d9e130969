// The B command: the catalogue page by page, with the archive column and the
// description edit.
#pragma once

void BrowseCatalog();
