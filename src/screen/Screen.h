// Cell operations on the 80x25 text screen and on off-screen pages. All
// coordinates are 1-based; callers keep them on the screen.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Display.h"

struct ScreenPage {
    uint8_t Cell[plat::kPageBytes];
};

constexpr uint8_t kBlankAttr = 0x0E;

extern uint8_t HeaderAttr;  // 60h, 70h on a monochrome display
extern uint8_t BarAttr;     // 30h
extern uint8_t TitleAttr;   // 20h

// Puts the three shared attributes back to their colour values.
void ResetScreenAttrs();

void WriteAt(char dir, const std::string& text, int col, int row, uint8_t attr);
void WriteToPage(ScreenPage& page, char dir, const std::string& text, int col, int row, uint8_t attr);
void FillPage(ScreenPage& page, int x1, int y1, int x2, int y2, char ch, uint8_t attr);
void ShowPage(const ScreenPage& page);
void ShowPageBlock(const ScreenPage& page, int x1, int y1, int x2, int y2, int destCol, int destRow);
void MovePageBlock(ScreenPage& page, int x1, int y1, int x2, int y2, int destCol, int destRow);
void DrawFrame(int x1, int y1, int x2, int y2, int style, uint8_t attr);
void ClearBlock(int x1, int y1, int x2, int y2);
void SetBlockAttr(int x1, int y1, int x2, int y2, uint8_t attr);
void ReplaceBlockAttr(int x1, int y1, int x2, int y2, uint8_t oldAttr, uint8_t newAttr);
void ReadScreenText(char dir, std::string& text, int col, int row, int count);

// The cursor's shape as the video BIOS keeps it (start and end scan lines).
void GetCursorShape(uint8_t& start, uint8_t& end);
void SetCursorShape(uint8_t start, uint8_t end);
