// `voldex update`: the U command for each medium in turn, without prompts.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "cli/Cli.h"

namespace cli {

int RunUpdate(Invocation& inv);

struct Medium {
    std::string Path;   // host path
    std::string Shown;  // as the user named it
    std::string Skip;   // a reason found before reading it
};
// The media that operands name: images and devices as given, a folder's
// images in name order; without operands, what the drive is bound to.
std::vector<Medium> ExpandMedia(const Invocation& inv, char drive);

// The descriptions of a DESCRIPT.ION file (code page 437 lines "NAME.EXT
// description", a name in double quotes too), by 11-character name; each cut
// to 33 characters. The first line for a name counts.
std::map<std::string, std::string> ParseDescriptions(const std::string& bytes);
// The label an image's file name gives: its base name without the extension,
// upper case, only characters a label may hold, at most 11, padded to 11;
// empty when nothing is left.
std::string LabelFromFileName(const std::string& path);
// True for file names the drives read as diskette images.
bool IsImageFileName(const std::string& name);

}  // namespace cli
