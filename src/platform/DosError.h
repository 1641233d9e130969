// The result codes of DOS and of the program's run-time, with their
// documented numbers. Services return them as plain ints (0 is success), so
// the names convert to int.
#pragma once

namespace plat::err {

enum DosError : int {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    DiskReadError = 100,
    DiskWriteError = 101,
    FileNotOpen = 103,
    InvalidNumericFormat = 106,
    // 150 plus the number of a critical error (the drive's own failure).
    WriteProtected = 150,
    UnknownUnit = 151,
    DriveNotReady = 152,
    UnknownCommand = 153,
    DataError = 154,  // CRC
    BadRequestLength = 155,
    SeekError = 156,
    UnknownMedia = 157,
    SectorNotFound = 158,
    PaperOut = 159,
    WriteFault = 160,
    ReadFault = 161,
    GeneralFailure = 162,
    HeapOverflow = 203,
};

}  // namespace plat::err
