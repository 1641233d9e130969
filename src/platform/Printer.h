// The printer stream on LPT1: a byte sink bound in the drive table (a
// regular file, a character device or a FIFO with a reader), opened
// (appending, without blocking) when the first byte is printed. Bytes are
// written as they come, so a flush has nothing left to send.
#pragma once
#include <string>

namespace plat {

void PrinterWrite(const std::string& bytes);
void PrinterFlush();
void PrinterReset();

}  // namespace plat
