// The kinds of drive behind the DosDrive interface, made by the mount table.
#pragma once
#include <memory>
#include <string>

#include "platform/Drive.h"

namespace plat {

// A host directory as a drive: its regular files with DOS names, no label.
std::unique_ptr<DosDrive> MakeHostDrive(std::string dir);
// A FAT diskette: the medium behind a host path (opened when first needed,
// and again when it changes), or a device inserted in its place. The reason
// the medium last failed to open is kept in *fault.
std::unique_ptr<DosDrive> MakeFatDrive(std::string hostPath, std::shared_ptr<fat::BlockDevice> inserted,
                                       fat::MediumFault* fault);

}  // namespace plat
