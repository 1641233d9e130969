// The boundary below the FAT code: a medium of numbered sectors, in the
// manner of a small disk layer of five calls. Image files, block devices,
// libdsk's formats, gzip-packed images and memory all stand behind it, so the
// FAT reader never knows where its sectors come from.
//
// Every call reports a DOS critical-error result: 0, or 150 plus the
// critical error number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/DosError.h"

namespace plat {

// The critical errors of drives, by the names the disk code has long used.
constexpr int kWriteProtected = err::WriteProtected;
constexpr int kDriveNotReady = err::DriveNotReady;
constexpr int kDataError = err::DataError;  // the sector is there, its data is bad
constexpr int kSeekError = err::SeekError;
constexpr int kUnknownMedia = err::UnknownMedia;
constexpr int kSectorNotFound = err::SectorNotFound;
constexpr int kWriteFault = err::WriteFault;
constexpr int kReadFault = err::ReadFault;
constexpr int kGeneralFailure = err::GeneralFailure;

namespace fat {

// Receives a file read sector by sector: the sector's index in the file
// (from 0), its result, and its bytes (the part within the file's size) when
// the result is 0.
using SectorSink = std::function<void(uint32_t index, int result, const uint8_t* data, size_t n)>;

// What Status reports, as flags.
constexpr unsigned kNoMedium = 1;    // nothing to read: the drive is not ready
constexpr unsigned kProtected = 2;   // writes are refused with code 150
constexpr unsigned kChanged = 4;     // the medium is no longer the one opened

struct DeviceGeometry {
    uint32_t SectorBytes = 512;
    uint64_t Sectors = 0;
    // The physical layout where the source knows it (0 otherwise).
    uint32_t Cylinders = 0;
    uint32_t Heads = 0;
    uint32_t SectorsPerTrack = 0;
    uint64_t Bytes() const { return Sectors * SectorBytes; }
};

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    virtual unsigned Status() = 0;
    // count sectors from first into buf (count * SectorBytes bytes).
    virtual int Read(uint64_t first, uint32_t count, uint8_t* buf) = 0;
    virtual int Write(uint64_t first, uint32_t count, const uint8_t* buf) = 0;
    virtual DeviceGeometry Geometry() const = 0;
    // Makes every write so far durable on the medium.
    virtual int Sync() = 0;
    // What the source is, for messages: "raw image", "IMD image (libdsk)"...
    virtual std::string Describe() const = 0;
};

// The medium bytes in memory: a test's image, a fuzzer's input, an unpacked
// gzip file or what libdsk read from an image. readOnly makes it a
// write-protected diskette. Sectors listed bad fail with the code given, as
// those of a damaged diskette do.
class MemoryDevice : public BlockDevice {
public:
    MemoryDevice(std::string bytes, bool readOnly, std::string what = "memory image", uint32_t sectorBytes = 512);
    void SetBadSector(uint64_t sector, int code) { bad_[sector] = code; }
    // The physical layout to report, where the source knew it.
    void SetLayout(uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack);
    const std::string& Bytes() const { return bytes_; }

    unsigned Status() override;
    int Read(uint64_t first, uint32_t count, uint8_t* buf) override;
    int Write(uint64_t first, uint32_t count, const uint8_t* buf) override;
    DeviceGeometry Geometry() const override { return geometry_; }
    int Sync() override { return 0; }
    std::string Describe() const override { return what_; }

private:
    std::string bytes_;
    bool readOnly_;
    std::string what_;
    DeviceGeometry geometry_;
    std::map<uint64_t, int> bad_;
};

// Why the medium behind a host path cannot be opened, for the drive's
// messages: "is a character device", "is a FIFO", "does not exist"...
struct MediumFault {
    int Code = 0;
    std::string Reason;
};

// Opens the medium behind a host path, whatever its form (recognised from the
// content, not the name): 0 and the device, or a critical-error result and
// the reason. Never blocks: a FIFO is a drive that is not ready.
int OpenMedium(const std::string& hostPath, std::shared_ptr<BlockDevice>& out, MediumFault* fault = nullptr);

// Sectors taken from media since the last reset, for benchmarks and tests:
// every source opened through OpenMedium or mounted counts into these.
struct ReadCounts {
    uint64_t Distinct = 0;  // different sectors taken from a medium
    uint64_t Total = 0;     // sector transfers from a medium, repeats included
};
// Wraps a device so that its reads are counted, under the name given.
std::shared_ptr<BlockDevice> Counted(std::shared_ptr<BlockDevice> inner, const std::string& name);

}  // namespace fat
}  // namespace plat
