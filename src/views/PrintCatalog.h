// The printed catalogue: every entry line with its archive text, 88-line
// pages in condensed print.
#pragma once

// Condensed print (ESC SI) and 1/8-inch line spacing (ESC "0"), sent at the
// start of every printed listing.
inline constexpr char PrinterSetup[] = "\x1B\x0F\x1B" "0";
constexpr int kPrintPageLines = 88;

void PrintCatalog();
