// A diskette drive: the DOS drive interface over a FAT volume.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Dos.h"
#include "platform/DosError.h"
#include "platform/DriveKinds.h"
#include "platform/LittleEndian.h"
#include "platform/fat/FatVolume.h"

namespace plat {

namespace {

// A file of a diskette's directory opened for reading.
class DisketteFile : public FileSource {
public:
    DisketteFile(std::shared_ptr<fat::Volume> v, std::vector<uint32_t> chain, uint32_t size)
        : v_(std::move(v)), chain_(std::move(chain)), size_(size) {}
    long Size() override { return static_cast<long>(size_); }
    int ReadAt(long pos, void* buf, size_t n, size_t& got) override {
        got = 0;
        if (pos < 0 || static_cast<uint64_t>(pos) >= size_) return 0;
        size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - static_cast<uint64_t>(pos)));
        if (int rc = v_->ReadClusters(chain_, static_cast<uint64_t>(pos), buf, take)) return rc;
        got = take;
        return 0;
    }
    // Files on a diskette are only read here.
    int WriteAt(long, const void*, size_t) override { return v_->Writable() ? err::AccessDenied : kWriteProtected; }
    int Close() override { return 0; }

private:
    std::shared_ptr<fat::Volume> v_;
    std::vector<uint32_t> chain_;
    uint32_t size_;
};

// Writes a label as an entry name: a first byte E5h is stored as 05h.
void PutEntryName(uint8_t* raw, const std::string& label11) {
    std::memcpy(raw, label11.data(), 11);
    if (raw[0] == 0xE5) raw[0] = 0x05;
}

void ToItem(const fat::DirEntry& e, DirItem& item) {
    item.Name11 = e.Name11;
    item.Name = e.Name;
    item.Attr = e.Attr;
    item.Time = e.Time;
    item.Date = e.Date;
    item.Size = e.Size;
    item.IsLabel = e.IsLabel();
    std::memcpy(item.Raw, e.Raw, 32);
}

class FatDrive : public DosDrive {
public:
    FatDrive(std::string path, std::shared_ptr<fat::BlockDevice> inserted, fat::MediumFault* fault)
        : path_(std::move(path)), inserted_(std::move(inserted)), fault_(fault) {}

    DriveKind Kind() const override { return DriveKind::Diskette; }
    bool HostRoot(std::string&) const override { return false; }

    int FreeBytes(uint64_t& bytes) override {
        fat::Volume* v = nullptr;
        uint32_t clusters = 0;
        if (int rc = Mount(v)) return rc;
        if (int rc = v->FreeClusters(clusters)) return rc;
        bytes = static_cast<uint64_t>(clusters) * v->Geo().ClusterBytes();
        return 0;
    }

    int OpenDirectory(const DosPath& path, uint32_t& dirId) override {
        fat::Volume* v = nullptr;
        fat::DirRef dir;
        if (int rc = Mount(v)) return rc;
        if (int rc = Walk(*v, path.Dirs11, dir)) return rc;
        dirId = dir.FirstCluster;
        return 0;
    }

    int NextEntry(uint32_t dirId, uint32_t& slot, DirItem& item, bool& end) override {
        end = false;
        fat::Volume* v = nullptr;
        if (int rc = Mount(v)) return rc;
        fat::DirRef dir{dirId};
        for (;; ++slot) {
            fat::DirEntry e;
            bool past = false;
            if (int rc = v->EntryAt(dir, slot, e, past)) return rc;
            if (past || e.IsEnd()) break;
            if (e.Raw[0] == 0xE5 || e.IsLongName()) continue;
            ToItem(e, item);
            ++slot;
            return 0;
        }
        end = true;
        return 0;
    }

    int ReadLabel(DirItem& label, bool& found) override {
        found = false;
        fat::Volume* v = nullptr;
        fat::DirEntry e;
        if (int rc = Mount(v)) return rc;
        if (int rc = v->FindLabel(e, found)) return rc;
        if (found) ToItem(e, label);
        return 0;
    }

    int RenameLabel(const std::string& new11) override {
        fat::Volume* v = nullptr;
        fat::DirEntry e;
        bool found = false;
        if (int rc = Mount(v)) return rc;
        if (int rc = v->FindLabel(e, found)) return rc;
        if (!found) return err::FileNotFound;
        if (!v->Writable()) return kWriteProtected;
        uint8_t raw[32];
        std::memcpy(raw, e.Raw, 32);
        PutEntryName(raw, new11);
        // A long name of the label would go on naming the old one.
        int rc = v->DropLongName(fat::DirRef{}, e);
        if (rc == 0) rc = v->PutRootEntry(e.Slot, raw);
        if (rc == 0) rc = v->PutBootLabel(new11);
        if (rc != 0) {
            v->Discard();
            return rc;
        }
        return v->Commit();
    }

    int CreateLabel(const std::string& new11, uint16_t date, uint16_t time) override {
        fat::Volume* v = nullptr;
        fat::DirEntry e;
        bool found = false;
        if (int rc = Mount(v)) return rc;
        if (int rc = v->FindLabel(e, found)) return rc;
        if (found) return err::AccessDenied;
        if (!v->Writable()) return kWriteProtected;
        // The first free or deleted slot of the root.
        fat::DirEntry slotEntry;
        uint32_t slot = 0;
        for (;; ++slot) {
            bool past = false;
            if (int rc = v->EntryAt(fat::DirRef{}, slot, slotEntry, past)) return rc;
            if (past) return err::AccessDenied;  // the root is full
            if (slotEntry.IsFree()) break;
        }
        uint8_t raw[32] = {};
        PutEntryName(raw, new11);
        raw[11] = attr::kVolume;
        Put16(raw + 22, time);
        Put16(raw + 24, date);
        int rc = v->PutRootEntry(slot, raw);
        // Taking the end marker's slot: the slot after it becomes the end marker,
        // whatever it held, so that nothing beyond the old end comes to light.
        if (rc == 0 && slotEntry.IsEnd()) {
            fat::DirEntry next;
            bool past = false;
            rc = v->EntryAt(fat::DirRef{}, slot + 1, next, past);
            if (rc == 0 && !past && !next.IsEnd()) {
                uint8_t zero[32] = {};
                rc = v->PutRootEntry(slot + 1, zero);
            }
        }
        if (rc == 0) rc = v->PutBootLabel(new11);
        if (rc != 0) {
            v->Discard();
            return rc;
        }
        return v->Commit();
    }

    int DeleteFile(const DosPath& path) override {
        fat::Volume* v = nullptr;
        fat::DirRef dir;
        fat::DirEntry e;
        bool found = false;
        if (int rc = Mount(v)) return rc;
        if (int rc = Walk(*v, path.Dirs11, dir)) return rc;
        if (int rc = v->FindName(dir, path.Name11, e, found)) return rc;
        if (!found) return err::FileNotFound;
        // As DOS's delete: hidden and system files go, read-only files and
        // directories do not.
        if (e.IsDirectory() || (e.Attr & attr::kReadOnly)) return err::AccessDenied;
        return v->DeleteEntry(dir, e);
    }

    int OpenFile(const DosPath& path, std::unique_ptr<FileSource>& out) override {
        fat::Volume* v = nullptr;
        fat::DirEntry e;
        std::vector<uint32_t> chain;
        uint32_t needed = 0;
        if (int rc = FindFile(path, v, e)) return rc;
        if (int rc = FileChain(*v, e, chain, needed)) return rc;
        if (chain.size() < needed) return kDataError;  // the chain ends before the file does
        out = std::make_unique<DisketteFile>(volume_, std::move(chain), e.Size);
        return 0;
    }

    int ReadFileSectors(const DosPath& path, const fat::SectorSink& sink) override {
        fat::Volume* v = nullptr;
        fat::DirEntry e;
        std::vector<uint32_t> chain;
        uint32_t needed = 0;
        if (int rc = FindFile(path, v, e)) return rc;
        // A broken chain still gives the sectors before the break.
        int rc = FileChain(*v, e, chain, needed);
        v->ReadFileSectors(chain, e.Size, sink);
        return rc;
    }

private:
    // The entry of a file (not a directory) on the medium in the drive.
    int FindFile(const DosPath& path, fat::Volume*& v, fat::DirEntry& e) {
        fat::DirRef dir;
        bool found = false;
        if (int rc = Mount(v)) return rc;
        if (int rc = Walk(*v, path.Dirs11, dir)) return rc;
        if (int rc = v->FindName(dir, path.Name11, e, found)) return rc;
        if (!found) return err::FileNotFound;
        if (e.IsDirectory()) return err::AccessDenied;
        return 0;
    }

    // The clusters a file's size needs, taken from its chain (no more).
    static int FileChain(fat::Volume& v, const fat::DirEntry& e, std::vector<uint32_t>& chain,
                         uint32_t& needed) {
        uint64_t cb = v.Geo().ClusterBytes();
        needed = static_cast<uint32_t>((static_cast<uint64_t>(e.Size) + cb - 1) / cb);
        return v.Chain(e.FirstCluster, chain, needed);
    }

    // The volume of the medium in the drive, opened afresh when the medium
    // changed since.
    int Mount(fat::Volume*& out) {
        out = nullptr;
        if (volume_ && volume_->SameMedium()) {
            out = volume_.get();
            return 0;
        }
        volume_.reset();
        std::shared_ptr<fat::BlockDevice> device = inserted_;
        fat::MediumFault fault;
        int rc = device ? 0 : fat::OpenMedium(path_, device, &fault);
        if (rc == 0) {
            rc = fat::Volume::Open(device, volume_);
            if (rc == kUnknownMedia) fault = {rc, "holds no FAT file system that can be read"};
            else if (rc != 0) fault = {rc, "cannot be read"};
        }
        if (fault_) *fault_ = fault;
        if (rc != 0) return rc;
        out = volume_.get();
        return 0;
    }

    static int Walk(fat::Volume& v, const std::vector<std::string>& dirs11, fat::DirRef& dir) {
        dir = fat::DirRef{};
        for (const std::string& d : dirs11) {
            fat::DirEntry e;
            bool found = false;
            if (int rc = v.FindName(dir, d, e, found)) return rc;
            if (!found || !e.IsDirectory()) return err::PathNotFound;
            dir.FirstCluster = e.FirstCluster;
        }
        return 0;
    }

    std::string path_;
    std::shared_ptr<fat::BlockDevice> inserted_;
    fat::MediumFault* fault_;
    std::shared_ptr<fat::Volume> volume_;
};

}  // namespace

std::unique_ptr<DosDrive> MakeFatDrive(std::string hostPath, std::shared_ptr<fat::BlockDevice> inserted,
                                       fat::MediumFault* fault) {
    return std::make_unique<FatDrive>(std::move(hostPath), std::move(inserted), fault);
}

}  // namespace plat
