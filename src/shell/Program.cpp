#include "shell/Program.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "disk/DiskServices.h"
#include "platform/Dos.h"
#include "platform/DriveTable.h"
#include "platform/Escape.h"
#include "platform/Keyboard.h"
#include "platform/Printer.h"
#include "platform/RunTime.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "shell/CatalogGuard.h"
#include "shell/Config.h"
#include "shell/Menu.h"

std::string LastStopReport;

long HeapBudgetFor(int maxEntries, int maxVolumes) {
    // Reservations come in 8-byte granules; the pool stops 100 bytes short.
    const long granule = 8;
    long pages = 2 * sizeof(ScreenPage);
    long index = (static_cast<long>(maxVolumes < kMaxVolumesLimit ? kMaxVolumesLimit : maxVolumes) *
                      static_cast<long>(sizeof(VolumeInfo)) + granule) / granule * granule;
    long pool = static_cast<long>(maxEntries) * ((sizeof(CatRecord) + granule - 1) / granule * granule);
    long need = pages + index + pool + 1024;
    return need > plat::kDefaultHeapBudget ? need : plat::kDefaultHeapBudget;
}

namespace {

// The command line names a catalogue by a host path, but the program reaches
// files only through its drives (a path in VOLDEX.CFG never leaves them). So
// the host path becomes a DOS one: on C: when it lies under the start-up
// directory, otherwise on a free letter bound to its directory for the run.
std::string DosPathOfHost(const std::string& hostPath) {
    const std::string host = std::filesystem::path(hostPath).lexically_normal().string();
    if (host.empty() || host[0] != '/') return host;  // the entry makes it absolute; anything else stays as given
    auto dos = [](char letter, const std::string& rest) {
        std::string p = std::string(1, letter) + ":\\";
        for (char c : rest) p += c == '/' ? '\\' : c;
        return p;
    };
    const std::string& start = plat::StartHostDir();
    const std::string under = start == "/" ? "/" : start + "/";
    if (host.compare(0, under.size(), under) == 0) return dos('C', host.substr(under.size()));
    // The drive is the nearest directory that exists, so that a missing one
    // below it reads as a path that is not found.
    size_t slash = host.find_last_of('/');
    while (slash > 0 && !std::filesystem::is_directory(host.substr(0, slash))) slash = host.find_last_of('/', slash - 1);
    const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
    for (char letter = 'Z'; letter > 'C'; --letter) {
        if (plat::KindOfDrive(letter) != plat::DriveKind::Unbound) continue;
        plat::BindDrive(letter, dir);
        return dos(letter, host.substr(slash + 1));
    }
    return host;  // every letter bound: left as it is
}

void ClearProgramState() {
    ExitRequested = false;
    LastKey = 0;
    ScreenSave1 = nullptr;
    ScreenSave2 = nullptr;
    ResetCatalogState();
    ResetCatalogFileState();
    ResetConfigState();
    ResetScreenAttrs();
}

// batch: a run without a user, which writes no configuration and leaves the
// load to its caller.
void StartUp(plat::Backend& machine, const RunOptions& options, bool batch = false) {
    ClearProgramState();
    plat::HeapMark();
    ScreenSave1 = static_cast<ScreenPage*>(plat::HeapReserve(sizeof(ScreenPage)));
    ScreenSave2 = static_cast<ScreenPage*>(plat::HeapReserve(sizeof(ScreenPage)));
    ClrScr();
    if (machine.Monochrome()) HeaderAttr = BarAttr = TitleAttr = 0x70;
    ReadConfiguration(!batch);
    if (options.MaxVolumes >= 0) MaxVolumes = static_cast<int16_t>(options.MaxVolumes);
    if (!options.CatalogPath.empty()) {
        CatalogPath = DosPathOfHost(options.CatalogPath);
        CatalogPathOrigin = "--catalog " + options.CatalogPath;
    }
    ReserveCatalog();
    if (batch) return;
    NoteRecoveryFile();
    LoadCatalog();
    ClaimCatalog(true);
    OfferRecoveryFile();
}

void ShutDown() {
    // A save that fails keeps the catalogue changed, and the question comes again.
    while (CatalogChanged) {
        WriteAt('H', "Catalog changed but not saved", 1, 24, 0x8A);
        WriteAt('H', "Do you want to Save? (Y or N) ", 1, 25, 0x0A);
        if (!AskYesNo()) break;
        SaveCatalog();
    }
    plat::HeapRelease();
    plat::SelectDrive(StartDrive);
    WriteAt('H', "VOLDEX Completed.", 30, 25, 0x0E);
}

// Leaves the machine as the run found it, whatever way the run ended.
struct RunCleanup {
    plat::Backend& machine;
    ~RunCleanup() {
        ReleaseCatalog();
        try {
            machine.Present(plat::Display);
        } catch (const plat::HangUp&) {
            // The run has ended already; the terminal is restored.
        }
        machine.Restore();
        plat::PrinterReset();
        plat::HeapReset(plat::kDefaultHeapBudget);
        PoolBlocks = kPoolBlocks;
    }
};

void PrepareMachine(plat::Backend& machine, const RunOptions& options) {
    plat::AttachMachine(&machine);
    LastStopReport.clear();
    plat::ResetKeyboard();
    plat::ResetDisplay();
    plat::PrinterReset();
    PoolBlocks = options.MaxEntries;
    plat::HeapReset(options.HeapBudget > 0 ? options.HeapBudget
                                           : HeapBudgetFor(options.MaxEntries, options.MaxVolumes));
    // A file-size limit is an ordinary write error, never the end of the run.
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int RunBatch(plat::Backend& machine, const RunOptions& options, const std::function<void()>& work) {
    PrepareMachine(machine, options);
    RunCleanup cleanup{machine};
    std::string driveError = plat::InitDrives(options.StartDir, false);
    if (!driveError.empty()) {
        LastStopReport = driveError;
        return 1;
    }
    ResetDiskServices();
    try {
        StartUp(machine, options, true);
        work();
        plat::HeapRelease();
    } catch (const plat::RunTimeError& e) {
        LastStopReport = e.Message;
        return 1;
    }
    return 0;
}

int RunVoldex(plat::Backend& machine, const RunOptions& options) {
    PrepareMachine(machine, options);
    int code = 0;
    std::string keptNote;
    {
        RunCleanup cleanup{machine};
        std::string driveError = plat::InitDrives(options.StartDir);
        if (!driveError.empty()) {
            LastStopReport = "voldex: " + driveError;
            code = 2;
        } else {
            ResetDiskServices();
            plat::ShowDriveTitle();
            try {
                StartUp(machine, options);
                MainMenu();
                ShutDown();
            } catch (const plat::ProgramHalt& halt) {
                code = halt.Code;
            } catch (const plat::RunTimeError& e) {
                LastStopReport = "voldex: " + e.Message;
                code = e.Code > 0 && e.Code < 256 ? e.Code : 1;
            } catch (const plat::HangUp& h) {
                // The shell's convention for a process ended by a signal.
                code = 128 + h.Signal;
                keptNote = KeepUnsavedWork(h.Signal);
            }
        }
    }
    LastStopReport = plat::EscapeControls(LastStopReport);
    if (!LastStopReport.empty()) std::fprintf(stderr, "%s\n", LastStopReport.c_str());
    if (!keptNote.empty()) std::fprintf(stderr, "%s\n", keptNote.c_str());
    return code;
}
