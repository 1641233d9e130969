// The mount table: the drive of each letter for one run, made from the
// binding of the drive table, with the media inserted by tests and the
// counters of sectors read.
#include <sys/stat.h>

#include <cctype>
#include <utility>

#include "platform/Dos.h"
#include "platform/DriveKinds.h"
#include "platform/RunState.h"

namespace plat {

namespace {

DriveState& Drives() { return Run().Drives; }

// Gives 0 to 25 for a letter of either case, and -1 for anything else; callers must test for that
// before indexing Mounts.
int Index(char letter) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return letter >= 'A' && letter <= 'Z' ? letter - 'A' : -1;
}

// Counts what a device delivers, into the run's totals.
class CountingDevice : public fat::BlockDevice {
public:
    CountingDevice(std::shared_ptr<fat::BlockDevice> inner, std::string name)
        : inner_(std::move(inner)), name_(std::move(name)) {}
    unsigned Status() override { return inner_->Status(); }
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override {
        int rc = inner_->Read(first, count, buf);
        // A failed read counts for nothing. Reading 2 sectors from 18 adds 2 to TotalReads and
        // enters 18 and 19 in Seen, under this device's name.
        if (rc == 0) {
            DriveState& run = Drives();
            run.TotalReads += count;
            for (uint32_t i = 0; i < count; ++i) run.Seen.insert({name_, first + i});
        }
        return rc;
    }
    int Write(uint64_t first, uint32_t count, const uint8_t* buf) override { return inner_->Write(first, count, buf); }
    fat::DeviceGeometry Geometry() const override { return inner_->Geometry(); }
    int Sync() override { return inner_->Sync(); }
    std::string Describe() const override { return inner_->Describe(); }

private:
    std::shared_ptr<fat::BlockDevice> inner_;
    std::string name_;
};

}  // namespace

namespace fat {
std::shared_ptr<BlockDevice> Counted(std::shared_ptr<BlockDevice> inner, const std::string& name) {
    return std::make_shared<CountingDevice>(std::move(inner), name);
}
}  // namespace fat

// An inserted device wins over the table, even for C:. The mount owns the drive returned, so the
// pointer must not be kept across ForgetDiskettes, InsertMedium, ResetDrives or a change of
// binding.
DosDrive* DriveOf(char letter) {
    int i = Index(letter);
    if (i < 0) return nullptr;
    DriveMount& m = Drives().Mounts[i];
    if (m.Inserted) {
        if (!m.Drive) m.Drive = MakeFatDrive("", m.Inserted, &m.Fault);
        return m.Drive.get();
    }
    std::string path = i == 'C' - 'A' ? StartHostDir() : DriveHostPath(static_cast<char>('A' + i));
    if (path.empty()) {
        m.Drive.reset();
        return nullptr;
    }
    // Comparing paths is what makes SwapDiskettes and BindDrive take effect: a new path falls
    // through and replaces the drive. While the path stays the same, the host is not asked again
    // what it is.
    if (m.Drive && m.Path == path) return m.Drive.get();
    m.Path = path;
    m.Fault = {};
    struct stat st;
    // A directory binding is a host-directory drive; anything else, present
    // or not, a diskette drive.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) m.Drive = MakeHostDrive(path);
    else m.Drive = MakeFatDrive(path, nullptr, &m.Fault);
    return m.Drive.get();
}

char CurrentDrive() { return Drives().Current; }

void SelectDrive(char letter) {
    // The lookup also mounts the drive if it was not yet made. A bound letter can be selected even
    // when its image is missing.
    if (DriveOf(letter) != nullptr) Drives().Current = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
}

void ForgetDiskettes() {
    // Drops host-directory drives too, which are simply made again. Path and Inserted stay, so
    // DriveOf rebuilds each drive over the same binding or device.
    for (DriveMount& m : Drives().Mounts) m.Drive.reset();
}

fat::MediumFault DriveFault(char letter) {
    int i = Index(letter);
    return i < 0 ? fat::MediumFault{kDriveNotReady, "is not a drive"} : Drives().Mounts[i].Fault;
}

void InsertMedium(char letter, std::shared_ptr<fat::BlockDevice> device) {
    int i = Index(letter);
    if (i < 0) return;
    DriveMount& m = Drives().Mounts[i];
    // Without this DriveOf would go on returning the drive made over the former medium, since it
    // makes a new one for an inserted device only when none is there.
    m.Drive.reset();
    m.Fault = {};
    m.Inserted = device ? fat::Counted(std::move(device), "inserted:" + std::string(1, static_cast<char>('A' + i)))
                        : nullptr;
}

fat::ReadCounts DisketteSectorsRead() { return fat::ReadCounts{Drives().Seen.size(), Drives().TotalReads}; }

void ResetDisketteSectorsRead() {
    Drives().TotalReads = 0;
    Drives().Seen.clear();
}

void ResetDrives() {
    // Clears Inserted as well, unlike ForgetDiskettes, so the letters go back to the drive table's
    // bindings. The current drive letter is left as it is.
    for (DriveMount& m : Drives().Mounts) m = DriveMount{};
    ResetDisketteSectorsRead();
}

}  // namespace plat
