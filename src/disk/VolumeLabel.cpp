#include "disk/VolumeLabel.h"

#include <string>

#include "disk/DiskServices.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

namespace {

constexpr uint8_t kDialogAttr = 0x05;
const std::string kPrompt = "Enter new Volume Label:...........";

// The label typed over the prompt's dots at `row`, taken as typed and padded
// to 11.
std::string AskNewLabel(int row) {
    WriteAt('H', kPrompt, 1, row, kDialogAttr);
    GotoXY(24, row);
    return PadRight(ReadLine().substr(0, 11), 11, ' ');
}

}  // namespace

void ChangeVolumeLabel() {
    ClrScr();
    ReadVolumeLabel();
    if (CurrentLabel.empty()) {
        // No label (or the drive could not be read): offer to create one. A
        // failure shows nothing; the next label read tells what is there.
        CreateVolumeLabel(AskNewLabel(10));
        return;
    }
    WriteAt('H', "Current Volume is " + CurrentLabel, 15, 8, kDialogAttr);
    WriteAt('H', "Do you want to change?", 15, 10, kDialogAttr);
    if (!AskYesNo()) return;
    const std::string oldLabel = CurrentLabel;
    RenameVolumeLabel(oldLabel, AskNewLabel(12));
}
