// The main menu's command keys and the procedures they run.
#pragma once

struct MenuCommand {
    char Key;  // upper case
    void (*Run)();
};

// The command of an upper-cased key, or nullptr for a key outside the table.
const MenuCommand* FindMenuCommand(char key);
