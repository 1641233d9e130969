#include "shell/CatalogGuard.h"

#include <sys/stat.h>

#include <csignal>

#include "catalog/Catalog.h"
#include "catalog/CatalogFile.h"
#include "catalog/CatalogLock.h"
#include "catalog/ConfigValues.h"
#include "platform/Escape.h"
#include "platform/RunTime.h"
#include "platform/ScanCodes.h"
#include "screen/Console.h"
#include "screen/Screen.h"
#include "screen/Shared.h"
#include "screen/Text.h"

namespace {

CatalogLock gLock;
std::string gRecoveryPath;  // DOS path of a recovery file to offer, or ""

std::string RecoveryPathOf(const std::string& catalogPath) { return CatalogSibling(catalogPath, "RCV"); }

bool NewerThan(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

void ClaimCatalog(bool atStartUp) {
    ReleaseCatalog();
    std::string host;
    if (CatalogHostPath(CatalogPath, host) != 0) return;  // nothing there to guard; its save fails on its own
    std::string holder;
    if (LockCatalog(host, gLock, holder)) return;
    CatalogReadOnly = true;
    CatalogHolder = holder;
    Beep();
    if (atStartUp) {
        ConWriteLn("This catalog is in use by " + holder + ".");
        ConWriteLn("Hit Enter to use it read-only (Save is refused), or Esc to exit");
        ConWriteLn("program.");
        if (ReadPlainKey() == plat::key::Esc) plat::Halt(0);
    } else {
        WriteAt('H', PadRight(("In use by " + holder + ": read-only in this run.").substr(0, 80), 80, ' '), 1, 24,
                0x0E);
        HitAnyKey();
    }
}

void ReleaseCatalog() {
    UnlockCatalog(gLock);
    CatalogReadOnly = false;
    CatalogHolder.clear();
}

void NoteRecoveryFile() {
    gRecoveryPath.clear();
    std::string cat, rcv;
    if (CatalogHostPath(CatalogPath, cat) != 0 || CatalogHostPath(RecoveryPathOf(CatalogPath), rcv) != 0) return;
    struct stat rs, cs;
    if (::stat(rcv.c_str(), &rs) != 0 || !S_ISREG(rs.st_mode)) return;
    if (::stat(cat.c_str(), &cs) == 0 && !NewerThan(rs, cs)) return;
    gRecoveryPath = RecoveryPathOf(CatalogPath);
}

const std::string& NotedRecoveryFile() { return gRecoveryPath; }

void OfferRecoveryFile() {
    if (gRecoveryPath.empty()) return;
    Beep();
    ConWriteLn("A recovery file of changes that were not saved is newer than the");
    ConWriteLn("catalog: " + gRecoveryPath);
    ConWriteLn("Hit Enter to load it, or Esc to keep the catalog file.");
    for (;;) {
        char k = ReadPlainKey();
        if (k == plat::key::Esc) break;
        if (k == plat::key::Enter) {
            LoadCatalogFrom(gRecoveryPath);
            CatalogChanged = true;  // what was loaded is not yet the catalogue file
            break;
        }
    }
    gRecoveryPath.clear();
}

std::string KeepUnsavedWork(int signal) {
    if (!CatalogChanged) return "";
    std::string why = signal == SIGHUP    ? "the terminal hung up"
                      : signal == SIGTERM ? "the program was asked to end"
                      : signal == SIGINT  ? "the program was interrupted"
                                          : "the program was stopped by signal " + std::to_string(signal);
    auto keep = [](const std::string& dos, std::string& host) {
        int code = CatalogHostPath(dos, host);
        return code == 0 ? WriteCatalogFile(host) : code;
    };
    std::string dos = RecoveryPathOf(CatalogPath), host;
    int code = keep(dos, host);
    if (code == 0) return "voldex: " + why + ": the changes not saved are kept in " + plat::EscapeControls(host);
    std::string besideFailed = plat::IoReason(code);
    // Beside a catalogue whose directory is gone or read-only they cannot
    // stay; the start-up directory is the place the user knows next.
    const std::string fallback = std::string(1, StartDrive) + ":" + StartDir + "VOLDEX.RCV";
    if (fallback != dos && keep(fallback, host) == 0)
        return "voldex: " + why + ": the changes not saved could not be kept beside the catalogue (" +
               plat::EscapeControls(besideFailed) + "); they are kept in " + plat::EscapeControls(host);
    return "voldex: " + why + ": the changes not saved could not be kept in " + plat::EscapeControls(dos) + ": " +
           plat::EscapeControls(besideFailed);
}
