/*
 * Connects the commands with the digest store beside the catalogue. An update writes through a
 * HashSession: BeginHashing opens one write transaction, QueueHashes hands in media, and
 * EndHashing commits or AbandonHashing rolls back. Verify, report, identify, the duplicate search
 * by hash and the DAT export read the store instead; they get a Failure when there is none. Media
 * are hashed as jobs of a store::HashRun, and results are collected in the order the jobs were
 * submitted.
 */
#include "cli/Preserve.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>

#include "cli/BatchUpdate.h"
#include "cli/CatalogData.h"
#include "cli/Queries.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"
#include "platform/fat/FatVolume.h"
#include "store/Dat.h"
#include "store/Verify.h"

namespace cli {

namespace {

// Media are handed to the hashing and looked up in the store under this resolved form, so one
// reached through a symbolic link or a relative name is still recognised. A path that cannot be
// resolved is passed on as given, and the error shows up when it is read.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

// "PROGS.ARC" for a member's archive name, "" for a plain file.
std::string ArchiveOf(const std::string& arcName) {
    return arcName.empty() ? "" : Utf8(LabelText(arcName)) + ".ARC";
}

// Lets JSON show null instead of an empty string where a field does not apply.
Value TextOrNull(const std::string& s) { return s.empty() ? Value::None() : Value::Of(s); }

// Columns by field name (JSON, CSV) and heading (text).
void AddColumns(Table& t, std::initializer_list<std::pair<const char*, const char*>> columns) {
    // The order must match the braced rows that the commands push later, since nothing else ties a
    // value to its column.
    for (const auto& [name, title] : columns) t.Add(name, title);
}

// Opens the store beside the catalogue for reading; a Failure when there is
// none, since every command that reads it has nothing to work on then.
void OpenStoreToRead(const Invocation& inv, store::Sidecar& db) {
    std::string path = store::SidecarPath(CatalogHostPath(inv));
    std::string reason;
    if (!store::OpenSidecar(path, false, db, reason)) throw Failure(reason);
    // OpenSidecar counts a store that does not exist as success and leaves Db null, so this case
    // needs a test of its own.
    if (db.Db == nullptr) throw Failure(path + ": no digests stored yet ('voldex update --hash' makes them)");
}

std::vector<store::StoredVolume> StoredVolumes(store::Sidecar& db) {
    std::vector<store::StoredVolume> vols;
    std::string reason;
    if (!store::LoadVolumes(db, vols, reason)) throw Failure(reason);
    return vols;
}

// The volume label a medium carries, as the update reads it ("" for none).
std::string MediumLabel(const std::string& path) {
    // A medium that cannot be opened gives "" just like one without a label. The label is returned
    // with its padding, the form in which stored labels are compared; LabelText strips it for
    // display.
    std::shared_ptr<plat::fat::Volume> v;
    if (plat::fat::Volume::Open(path, v) != 0) return "";
    plat::fat::DirEntry e;
    bool found = false;
    if (v->FindLabel(e, found) != 0 || !found) return "";
    return e.Name11;
}

}  // namespace

void BeginHashing(HashSession& s, const std::string& catalogHost) {
    // Set before the steps that may throw, so that AbandonHashing does not return early after a
    // failure here.
    s.On = true;
    std::string reason;
    if (!store::OpenSidecar(store::SidecarPath(catalogHost), true, s.Db, reason)) throw Failure(reason);
    if (!store::BeginWrite(s.Db, reason)) throw Failure(reason);
    // Taken once, so that all volumes of the session carry the same time.
    s.ReadAt = store::NowUtc();
    // Started last: when the store cannot be opened or locked for writing, no hashing has begun.
    store::StartHashing(s.Run);
}

namespace {

// Writes the media whose digests are done, in the order they went in; with
// wait, all of them.
void RecordDone(HashSession& s, bool wait) {
    // Stops at the first medium that is not ready, even if later ones are. With jobs 1, 2 and 3
    // queued and just 2 finished, nothing is written; once 1 is done, both 1 and 2 go in. That
    // keeps the order of writing independent of how fast each medium is hashed.
    while (!s.Queue.empty() && (wait || store::HashReady(s.Run, s.Queue.front().Job))) {
        // Copied, because pop_front destroys the element.
        const HashSession::Pending p = s.Queue.front();
        s.Queue.pop_front();
        store::MediumJob& job = store::AwaitHash(s.Run, p.Job);
        std::string reason;
        // An unreadable medium is noted and the session goes on without storing anything for it.
        // An error of the store itself ends the session by exception.
        if (job.Code != 0)
            s.Problems.push_back(p.Shown + ": not hashed: " + job.Reason);
        else if (!store::PutVolume(s.Db, p.Label, job.Result, s.ReadAt, reason))
            throw Failure(reason);
        job.Result = store::HashedMedium();  // done with it: free its entries
    }
}

}  // namespace

void QueueHashes(HashSession& s, const std::string& hostPath, const std::string& shown, const std::string& label) {
    // Does nothing without a session, so a caller need not ask whether hashing was requested.
    if (!s.On) return;
    s.Queue.push_back({store::SubmitHash(s.Run, RealPath(hostPath)), shown, label});
    // Collects what is finished without waiting, so results are stored and freed during the run
    // instead of piling up until the end.
    RecordDone(s, false);
}

void EndHashing(HashSession& s) {
    if (!s.On) return;
    // Needs the run still working, so it comes before StopHashing. If it throws, On is still set
    // and AbandonHashing can roll back.
    RecordDone(s, true);
    store::StopHashing(s.Run);
    std::string reason;
    // The outcome is kept and thrown at the end, so the store is closed and On cleared even when
    // the commit fails; a later AbandonHashing then does nothing.
    bool ok = store::CommitWrite(s.Db, reason);
    store::CloseSidecar(s.Db);
    s.On = false;
    if (!ok) throw Failure(reason);
}

// The counterpart of EndHashing after an error. The jobs are stopped before the store is closed,
// and the rollback also drops media that RecordDone had already put in.
void AbandonHashing(HashSession& s) {
    if (!s.On) return;
    store::StopHashing(s.Run);
    store::RollbackWrite(s.Db);
    store::CloseSidecar(s.Db);
    s.On = false;
}

std::string LabelFromStore(const std::string& catalogHost, const std::string& hostPath) {
    store::Sidecar db;
    std::string reason, label;
    bool found = false;
    // No store, a store that cannot be opened and an unknown path all give "", so a caller gets no
    // exception and can go on to other sources for a label.
    if (!store::OpenSidecar(store::SidecarPath(catalogHost), false, db, reason) || db.Db == nullptr) return "";
    store::VolumeByPath(db, RealPath(hostPath), label, found, reason);
    store::CloseSidecar(db);
    return found ? label : "";
}

// AppendHashValues must push its values in this order and number.
void AddHashColumns(Table& t) {
    t.Add("crc32", "CRC-32");
    t.Add("md5", "MD5");
    t.Add("sha1", "SHA-1");
    t.Add("unreadable", "Unreadable");
}

void AppendHashValues(std::vector<Value>& row, const store::HashedEntry* e) {
    // Four nulls keep the row as wide as the header when the entry has no digests.
    if (e == nullptr) {
        for (int i = 0; i < 4; ++i) row.push_back(Value::None());
        return;
    }
    row.push_back(Value::Of(e->Bytes.Crc32));
    row.push_back(Value::Of(e->Bytes.Md5));
    row.push_back(Value::Of(e->Bytes.Sha1));
    // The number of unreadable sectors, not their list. 0 means that digests exist and no sector
    // failed, while null means that there are no digests.
    row.push_back(Value::Of(static_cast<int64_t>(e->Unreadable.size())));
}

int RunVerify(Invocation& inv) {
    Format f = FormatOption(inv);
    store::Sidecar db;
    OpenStoreToRead(inv, db);
    std::vector<store::StoredVolume> vols = StoredVolumes(db);
    std::map<std::string, const store::StoredVolume*> byLabel;
    // The map points into vols, which must therefore stay unchanged until the end of the function.
    for (const store::StoredVolume& v : vols) byLabel[v.Label] = &v;

    // A non-empty Skip is the reason why a medium is not hashed. It stays in the list so that its
    // message appears in its place among the others.
    struct Target {
        std::string Path, Shown, Label, Skip;
    };
    std::vector<Target> targets;
    if (inv.Operands.empty()) {
        // Without operands, the stored volumes are checked at the paths they were read from.
        for (const store::StoredVolume& v : vols) targets.push_back({v.Path, v.Path, v.Label, ""});
    } else {
        for (const Medium& m : ExpandMedia(inv, 'A')) {
            Target t{m.Path, m.Shown, "", m.Skip};
            if (t.Skip.empty()) {
                bool found = false;
                std::string reason;
                // The store's record for this path comes first, then the label on the medium, then
                // the file name if the option allows it. A medium that was catalogued under
                // another name than its own label is thus compared with the right volume.
                store::VolumeByPath(db, RealPath(m.Path), t.Label, found, reason);
                if (!found) t.Label = MediumLabel(m.Path);
                if (t.Label.empty() && inv.Has("label-from-name")) t.Label = LabelFromFileName(m.Path);
                if (t.Label.empty()) t.Skip = "no volume label, and the store knows no volume read from it";
            }
            targets.push_back(t);
        }
    }
    store::HashRun run;
    store::StartHashing(run);
    std::vector<size_t> jobs;
    // Keeps jobs parallel to targets, with SIZE_MAX where there is no job. All media are submitted
    // before the first result is awaited, so hashing can run ahead of the comparison.
    for (const Target& t : targets) jobs.push_back(t.Skip.empty() ? store::SubmitHash(run, RealPath(t.Path)) : SIZE_MAX);

    Table table;
    AddColumns(table, {{"volume", "Volume"}, {"medium", "Medium"}, {"name", "Name"}, {"archive", "Archive"},
                       {"finding", "Finding"}, {"stored_sha1", "Stored SHA-1"}, {"sha1", "SHA-1"},
                       {"unreadable_sectors", "Unreadable sectors"}});
    bool allMatch = true;
    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        std::string why = t.Skip;
        // Gives the reference below something to refer to when a medium was skipped; why is
        // already set then, so its fields are not consulted.
        store::MediumJob none;
        store::MediumJob& job = jobs[i] == SIZE_MAX ? none : store::AwaitHash(run, jobs[i]);
        if (why.empty() && job.Code != 0) why = "cannot be read: " + job.Reason;
        auto vol = byLabel.find(t.Label);
        if (why.empty() && vol == byLabel.end()) why = "volume " + Utf8(LabelText(t.Label)) + " is not in the store";
        // The first reason found is the one reported. A medium that cannot be compared makes the
        // exit code 1, but the rest are still checked.
        if (!why.empty()) {
            std::fprintf(inv.Io->Err, "voldex: %s: %s\n", t.Shown.c_str(), why.c_str());
            allMatch = false;
            continue;
        }
        std::vector<store::StoredEntry> stored;
        std::string reason;
        if (!store::LoadEntries(db, t.Label, stored, reason)) throw Failure(reason);
        store::VolumeFindings vf = store::CompareWithStore(*vol->second, stored, job.Result);
        if (!vf.AllMatch()) allMatch = false;
        const std::string label = Utf8(LabelText(t.Label));
        if (f == Format::Text) {
            // Count is indexed in the order of the words here: unchanged, changed, missing, new,
            // damaged.
            std::fprintf(inv.Io->Out, "%s: %s: %d unchanged, %d changed, %d missing, %d new, %d damaged; image %s\n",
                         label.c_str(), t.Shown.c_str(), vf.Count[0], vf.Count[1], vf.Count[2], vf.Count[3],
                         vf.Count[4], vf.ImageSame ? "unchanged" : "changed");
            if (!vf.FatUnreadable.empty())
                std::fprintf(inv.Io->Out, "  unreadable FAT sectors %s\n", store::SectorText(vf.FatUnreadable).c_str());
            if (!vf.RootUnreadable.empty())
                std::fprintf(inv.Io->Out, "  unreadable root directory sectors %s\n",
                             store::SectorText(vf.RootUnreadable).c_str());
        }
        for (const store::EntryFinding& e : vf.Entries) {
            std::string name = Utf8(DisplayName(e.Name));
            std::string arc = ArchiveOf(e.ArcName);
            if (f == Format::Text) {
                // Text shows just the deviations, as the summary line has counted the rest, and
                // prints them medium by medium. CSV and JSON list unchanged files too and are
                // written after the last medium.
                if (e.What == store::Finding::Unchanged) continue;
                std::string where = arc.empty() ? name : arc + ": " + name;
                std::string sectors = e.Unreadable.empty() ? "" : " (sectors " + store::SectorText(e.Unreadable) + ")";
                std::fprintf(inv.Io->Out, "  %-9s %s%s\n", store::FindingName(e.What), where.c_str(), sectors.c_str());
                continue;
            }
            table.Rows.push_back({Value::Of(label), Value::Of(t.Shown), Value::Of(name), TextOrNull(arc),
                                  Value::Of(std::string(store::FindingName(e.What))), TextOrNull(e.Was),
                                  TextOrNull(e.Now), TextOrNull(store::SectorText(e.Unreadable))});
        }
        // Frees the entries once compared, so the results of all media do not add up in memory.
        job.Result = store::HashedMedium();
    }
    store::StopHashing(run);
    store::CloseSidecar(db);
    if (f != Format::Text) WriteTable(inv.Io->Out, table, f);
    return allMatch ? 0 : 1;
}

int RunReport(Invocation& inv) {
    // Asked for explicitly, although there is no other report to choose.
    if (!inv.Has("damaged")) throw UsageError("report needs --damaged (the one report there is)");
    if (!inv.Operands.empty()) throw UsageError("report takes no arguments");
    Format f = FormatOption(inv);
    store::Sidecar db;
    OpenStoreToRead(inv, db);
    std::vector<store::StoredVolume> vols = StoredVolumes(db);
    std::vector<store::StoredEntry> entries;
    std::string reason;
    // An empty label asks for the entries of all volumes; se.Volume tells below where one belongs.
    if (!store::LoadEntries(db, "", entries, reason)) throw Failure(reason);
    // Volumes and entries are in memory by now, so the store need not stay open while the table is
    // built.
    store::CloseSidecar(db);
    std::map<std::string, std::string> pathOf;
    for (const store::StoredVolume& v : vols) pathOf[v.Label] = v.Path;

    Table t;
    AddColumns(t, {{"volume", "Volume"}, {"medium", "Medium"}, {"where", "Where"}, {"name", "Name"},
                   {"archive", "Archive"}, {"unreadable", "Unreadable"}, {"sectors", "Sectors"}, {"problem", "Problem"}});
    for (const store::StoredVolume& v : vols) {
        const std::string label = Utf8(LabelText(v.Label));
        // FAT and root directory sectors belong to no file, so name and archive are null and
        // "where" says which area is meant.
        if (!v.FatUnreadable.empty())
            t.Rows.push_back({Value::Of(label), Value::Of(v.Path), Value::Of(std::string("FAT")), Value::None(),
                              Value::None(), Value::Of(static_cast<int64_t>(v.FatUnreadable.size())),
                              Value::Of(store::SectorText(v.FatUnreadable)), Value::None()});
        if (!v.RootUnreadable.empty())
            t.Rows.push_back({Value::Of(label), Value::Of(v.Path), Value::Of(std::string("root directory")),
                              Value::None(), Value::None(), Value::Of(static_cast<int64_t>(v.RootUnreadable.size())),
                              Value::Of(store::SectorText(v.RootUnreadable)), Value::None()});
    }
    for (const store::StoredEntry& se : entries) {
        const store::HashedEntry& e = se.Entry;
        if (!e.Damaged()) continue;
        // Sectors and problem may each be empty and then become null. A label without a stored
        // volume gives an empty medium, since operator[] adds an empty string for it.
        t.Rows.push_back({Value::Of(Utf8(LabelText(se.Volume))), Value::Of(pathOf[se.Volume]),
                          Value::Of(std::string(e.IsMember() ? "member" : "file")), Value::Of(Utf8(DisplayName(e.Name))),
                          TextOrNull(ArchiveOf(e.ArcName)), Value::Of(static_cast<int64_t>(e.Unreadable.size())),
                          TextOrNull(store::SectorText(e.Unreadable)), TextOrNull(e.Problem)});
    }
    WriteTable(inv.Io->Out, t, f);
    // Damage found is a result and not an error, so the exit code is 0 with or without rows.
    return 0;
}

int RunIdentify(Invocation& inv) {
    if (inv.Operands.size() != 1) throw UsageError("identify takes one DATFILE");
    Format f = FormatOption(inv);
    std::string datPath = inv.Operands[0][0] == '/' ? inv.Operands[0] : inv.StartDir + "/" + inv.Operands[0];
    std::vector<store::DatRom> roms;
    std::string reason;
    // The DAT is read before the store is opened, so an error in the file named on the command
    // line is reported first.
    if (!store::ReadDat(datPath, roms, reason)) throw Failure(reason);
    store::Sidecar db;
    OpenStoreToRead(inv, db);
    std::vector<store::StoredVolume> vols = StoredVolumes(db);
    store::CloseSidecar(db);
    Table t;
    AddColumns(t, {{"volume", "Volume"}, {"medium", "Medium"}, {"game", "Game"}, {"description", "Description"},
                   {"rom", "ROM"}, {"sha1", "SHA-1"}});
    // Compares the digests of whole images, not of the files inside. An image that matches several
    // ROM entries gets a row for each.
    for (const store::StoredVolume& v : vols)
        for (const store::DatRom& r : roms)
            if (store::RomMatches(r, v.Image))
                t.Rows.push_back({Value::Of(Utf8(LabelText(v.Label))), Value::Of(v.Path), Value::Of(r.Game),
                                  TextOrNull(r.Description), Value::Of(r.Name), Value::Of(v.Image.Sha1)});
    WriteTable(inv.Io->Out, t, f);
    // No match at all gives exit code 1, so a script can tell without reading the output.
    return t.Rows.empty() ? 1 : 0;
}

int RunDupesByHash(Invocation& inv) {
    Format f = FormatOption(inv);
    store::Sidecar db;
    OpenStoreToRead(inv, db);
    std::vector<store::StoredEntry> entries;
    std::string reason;
    if (!store::LoadEntries(db, "", entries, reason)) throw Failure(reason);
    store::CloseSidecar(db);
    // Empty files are all alike and damaged ones are not known whole: neither
    // makes a group.
    std::map<std::pair<std::string, uint64_t>, std::vector<const store::StoredEntry*>> groups;
    // Groups by digest and size together, whatever the name or volume, so two copies on one volume
    // count as well. The pointers refer into entries, which must not change while groups is in
    // use.
    for (const store::StoredEntry& se : entries)
        if (se.Entry.Bytes.Size > 0 && !se.Entry.Damaged()) groups[{se.Entry.Bytes.Sha1, se.Entry.Bytes.Size}].push_back(&se);
    Table t;
    AddColumns(t, {{"group", "Group"}, {"sha1", "SHA-1"}, {"size", "Size"}, {"volume", "Volume"}, {"name", "Name"},
                   {"archive", "Archive"}});
    int64_t number = 0;
    for (const auto& [key, copies] : groups) {
        // Single files are passed over before the number is raised, so the printed groups count 1,
        // 2, 3 without gaps. The map's order sorts them by SHA-1.
        if (copies.size() < 2) continue;
        ++number;
        for (const store::StoredEntry* se : copies)
            t.Rows.push_back({Value::Of(number), Value::Of(key.first), Value::Of(static_cast<int64_t>(key.second)),
                              Value::Of(Utf8(LabelText(se->Volume))), Value::Of(Utf8(DisplayName(se->Entry.Name))),
                              TextOrNull(ArchiveOf(se->Entry.ArcName))});
    }
    WriteTable(inv.Io->Out, t, f);
    return 0;
}

void ExportDat(Invocation& inv, const std::string& file) {
    const std::string catalogHost = CatalogHostPath(inv);
    store::Sidecar db;
    OpenStoreToRead(inv, db);
    std::vector<store::StoredVolume> vols = StoredVolumes(db);
    store::CloseSidecar(db);
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    if (out == nullptr) throw Failure(std::string("cannot hold the DAT: ") + std::strerror(errno));
    // The file name after the last slash. Without a slash find_last_of returns npos, and npos + 1
    // wraps to 0, which takes the whole string.
    std::string name = catalogHost.substr(catalogHost.find_last_of('/') + 1);
    store::WriteDat(out, vols, name, store::NowUtc().substr(0, 10));
    // The buffer and its length are final only once the stream is closed, so this comes before the
    // copy.
    std::fclose(out);
    std::string bytes(buf, len);
    std::free(buf);
    // The target is replaced after the whole DAT has been built, so an earlier failure leaves an
    // existing file as it was.
    if (int code = plat::ReplaceFile(file, bytes)) throw Failure(file + ": " + plat::IoReason(code));
}

}  // namespace cli
