#include "shell/Commands.h"

#include "catalog/CatalogFile.h"
#include "disk/DirectoryDisplay.h"
#include "disk/Update.h"
#include "disk/VolumeLabel.h"
#include "screen/Shared.h"
#include "shell/Config.h"
#include "views/Browse.h"
#include "views/PrintCatalog.h"
#include "views/Search.h"
#include "views/Sort.h"
#include "volumes/PrintVolumes.h"
#include "volumes/VolumeDelete.h"
#include "volumes/VolumeList.h"

namespace {

void ExitCommand() { ExitRequested = true; }

// One line a key.
const MenuCommand kCommands[] = {
    {'R', LoadCatalog},
    {'S', SaveCatalog},
    {'C', ChangeConfiguration},
    {'X', ExitCommand},
    {'I', DisplayDiskDirectory},
    {'L', ChangeVolumeLabel},
    {'W', ShowVolumes},
    {'E', DeleteVolume},
    {'T', PrintVolumes},
    {'N', SortByNameCommand},
    {'V', SortByVolumeCommand},
    {'P', PrintCatalog},
    {'B', BrowseCatalog},
    {'F', SearchFilesCommand},
    {'D', SearchDescriptionsCommand},
    {'U', UpdateFromDisk},
};

}  // namespace

const MenuCommand* FindMenuCommand(char key) {
    for (const MenuCommand& c : kCommands)
        if (c.Key == key) return &c;
    return nullptr;
}
