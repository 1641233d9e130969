// The console services of the platform: text at the cursor in the console
// attribute 0Eh with line ends that scroll at row 25, line input with echo,
// single keys, the speaker and pauses.
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t kConsoleAttr = 0x0E;
constexpr int kLineInputMax = 127;  // the longest line the line input takes

void ClrScr();
void GotoXY(int col, int row);
int WhereX();
int WhereY();
void ConWrite(const std::string& text);
void ConWriteLn(const std::string& text = "");
// Reads a line at the cursor with echo and Backspace; Enter ends it and takes
// the cursor to column 1 of the next row.
std::string ReadLine();
// One key without echo; an extended key reads as 0, then its scan code.
uint8_t ReadKey();
bool KeyPressed();
void Tone(int hz, int ms);
void DelayMs(int ms);
