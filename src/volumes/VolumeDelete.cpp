#include "volumes/VolumeDelete.h"

#include <string>

#include "catalog/Catalog.h"
#include "catalog/EntryOrder.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"
#include "volumes/VolumeList.h"

namespace {

constexpr int kLabelLen = 11;

// The position of the last volume labelled exactly `label`, or 0. Kept apart
// from the update's look-up, which takes the first volume of a label.
int FindVolume(const std::string& label) {
    int found = 0;
    for (int i = 1; i <= VolumeCount; ++i)
        if (Vol(i).Label.Str() == label) found = i;
    return found;
}

void RemoveVolumeAt(int pos) {
    for (int k = pos; k < VolumeCount; ++k) Vol(k) = Vol(k + 1);
    --VolumeCount;
}

}  // namespace

void DeleteVolume() {
    ClrScr();
    WriteAt('H', "Volume Delete", 30, 12, 0x0E);
    WriteAt('H', "Hit B to see volumes in catalog, Enter for next step", 1, 24, 0x0E);
    char key = ReadPlainKey();
    if (key == 'B' || key == 'b') ShowVolumes();

    std::string answer;
    int pos = 0;
    for (;;) {
        WriteAt('H', Replicate(' ', kLabelLen), 33, 24, 0x0E);
        WriteAt('H', "Enter label of volume to delete:", 1, 24, 0x0E);
        std::string typed = ReadLine().substr(0, kLabelLen);
        if (typed.empty()) return;
        answer = PadRight(UpperStr(typed), kLabelLen, ' ');
        pos = FindVolume(answer);
        if (pos == 0) {
            // The label command writes labels as typed, so a catalogued label
            // may hold small letters; such a volume is found as typed.
            const std::string asTyped = PadRight(typed, kLabelLen, ' ');
            pos = FindVolume(asTyped);
            if (pos != 0) answer = asTyped;
        }
        if (pos != 0) break;
        WriteAt('H', "Volume not found, re-enter", 20, 25, 0xF0);
    }

    ConWriteLn();
    ConWrite("Delete volume " + answer + " Y or N ?");
    if (AskYesNo()) {
        ConWrite("Deleting volume " + answer);
        ConWriteLn();
        RemoveEntries([&answer](int i) { return Entries[i]->Volume.Str() == answer; });
        RemoveVolumeAt(pos);
        CatalogChanged = true;
    } else {
        ConWrite("Cancelled");
        ConWriteLn();
    }
    HitAnyKey();
}
