// The printer stream on LPT1: a byte sink bound in the drive table, opened
// (appending) when the first byte is printed.
#pragma once
#include <string>

namespace plat {

void PrinterWrite(const std::string& bytes);
void PrinterFlush();
void PrinterReset();

}  // namespace plat
