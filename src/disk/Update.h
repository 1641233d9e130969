// The U command: merges the diskette in the configured drive into the
// catalogue in memory.
#pragma once
#include <string>
#include <vector>

struct DirItem;

// The command's questions. The keyboard answers them, unless a run without a
// user installs answers of its own (SetUpdateAnswers).
class UpdateAnswers {
public:
    virtual ~UpdateAnswers() = default;
    // The key after "Place disk in drive X and hit any key."
    virtual void DiskReady();
    // False for Esc at "Disk is already cataloged...".
    virtual bool UpdateKnownVolume();
    // The description line for an item: one matched with an entry that holds
    // current (known), or a new one; at most 33 characters, empty to keep or omit.
    virtual std::string Description(const DirItem& item, const std::string& current, bool known);
    // The label a diskette without one is catalogued under; empty refuses it.
    virtual std::string LabelForUnlabelled() { return ""; }
    // "Hit any key to continue" at the end of the command and after a refusal.
    virtual void Acknowledge();
};
// nullptr gives the keyboard back.
void SetUpdateAnswers(UpdateAnswers* answers);

// What the last update did.
struct UpdateReport {
    // Unreadable: the medium could not be read at all (LastLabelResult says why).
    enum Outcome { Merged, NoLabel, IndexFull, Cancelled, EmptyDirectory, Unreadable } Result = Merged;
    bool VolumeAdded = false;
    int Added = 0;        // new entries
    int Removed = 0;      // entries of files gone
    int LeftOut = 0;      // new items the full pool had no room for
    bool ReadBroken = false;  // the directory search ended on a drive error
    int ArchivesUnread = 0;   // archives that could not be opened or read to their end
    struct UnreadArchive {
        std::string Name;  // its file name, "PROGS.ARC"
        int Code;          // the I/O code that stopped it
    };
    std::vector<UnreadArchive> Unread;  // those archives, in the order met
};
extern UpdateReport LastUpdate;

void UpdateFromDisk();
