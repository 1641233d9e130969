// The single-line field editor: cursor keys, insert and overwrite, deletion,
// Enter to accept and Esc to give up.
#pragma once
#include <string>

// Edits text in the field of maxLen cells at (col, row). On return text holds
// the edited text (empty after Esc) and exitKey the key that ended the edit:
// 0Dh (Enter) or 1Bh (Esc). The cursor's shape is as it was on entry.
void EditLine(std::string& text, int maxLen, int col, int row, int startPos, char& exitKey);
