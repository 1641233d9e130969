#include "shell/Menu.h"

#include <cctype>
#include <string>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "platform/Dos.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"
#include "shell/Commands.h"
#include "shell/Config.h"

namespace {

void DrawMenu() {
    ClrScr();
    DrawFrame(12, 1, 72, 23, 2, BarAttr);
    WriteAt('H', "  VOLDEX        Version 0.6 ", 27, 1, 0x03);
    const std::string line = Replicate(static_cast<char>(0xC4), 59);
    for (int row : {4, 6, 10, 15}) WriteAt('H', line, 13, row, 0x03);
    WriteAt('H', "R) Read Catalog from Disk    S) Save Catalog to Disk", 15, 3, 0x04);
    WriteAt('H', "I) Display Disk Directory    L) Add/Change Volume Label", 15, 5, 0x04);
    WriteAt('H', "U) Update Catalog in Memory  E) Erase Volume from Cat.", 15, 7, 0x04);
    WriteAt('H', "(from disk)", 20, 8, 0x04);
    WriteAt('H', "W) Show Volumes in Catalog   T) Print List of Volumes", 15, 9, 0x04);
    WriteAt('H', "N) Sort by File Name         V) Sort by Volume", 15, 12, 0x04);
    WriteAt('H', "F) Scan Files in Catalog     D) Scan Descr. in Catalog", 15, 13, 0x04);
    WriteAt('H', "B) Browse Catalog            P) Print Catalog", 15, 14, 0x04);
    WriteAt('H', "X) Exit VOLDEX               C) Change Configuration", 15, 17, 0x04);
    WriteAt('H', "Selection: ", 20, 19, 0x0E);
    WriteAt('H',
            std::to_string(VolumeCount) + " Volumes Indexed, " + std::to_string(MaxVolumes - VolumeCount) +
                " index slots unused.",
            19, 21, 0x04);
    WriteAt('H',
            std::to_string(EntryCount) + " Files in catalog: " + std::to_string(EntryLimit - EntryCount) +
                " entries unused.",
            20, 22, 0x04);
}

}  // namespace

void MainMenu() {
    for (;;) {
        DrawMenu();
        GotoXY(32, 19);
        const MenuCommand* command = nullptr;
        while (command == nullptr) {
            // An extended key is no command: its scan code would otherwise read
            // as a letter (Down arrow as P, PgUp as I).
            if (ReadPlainKey() == 0) continue;
            LastKey = static_cast<char>(std::toupper(static_cast<unsigned char>(LastKey)));
            command = FindMenuCommand(LastKey);
        }
        plat::ForgetDiskettes();  // the diskette may have been changed since the last command
        command->Run();
        if (ExitRequested) return;
    }
}
