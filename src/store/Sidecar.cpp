#include "store/Sidecar.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <sstream>

#include "platform/CodePage.h"

namespace store {

namespace {

// 'VLDX': marks the database as ours, so that another program's SQLite file
// that happens to carry the name is never written into.
constexpr int kApplicationId = 0x564C4458;

const char* const kSchema = R"(
CREATE TABLE volumes (
  label TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  format TEXT NOT NULL,
  size INTEGER NOT NULL,
  crc32 TEXT NOT NULL,
  md5 TEXT NOT NULL,
  sha1 TEXT NOT NULL,
  unreadable INTEGER NOT NULL,
  fat_unreadable TEXT NOT NULL,
  root_unreadable TEXT NOT NULL,
  read_at TEXT NOT NULL
);
CREATE INDEX volumes_path ON volumes(path);
CREATE INDEX volumes_sha1 ON volumes(sha1);
CREATE TABLE entries (
  volume TEXT NOT NULL REFERENCES volumes(label) ON DELETE CASCADE,
  name TEXT NOT NULL,
  arc_name TEXT NOT NULL,
  seq INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  size INTEGER NOT NULL,
  crc32 TEXT NOT NULL,
  md5 TEXT NOT NULL,
  sha1 TEXT NOT NULL,
  arc_crc INTEGER,
  method INTEGER,
  unreadable INTEGER NOT NULL,
  unreadable_sectors TEXT NOT NULL,
  problem TEXT NOT NULL,
  PRIMARY KEY (volume, name, arc_name, seq)
);
CREATE INDEX entries_sha1 ON entries(sha1);
)";

std::string ToUtf8(const std::string& cp437) {
    return plat::Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
}

// UTF-8 text of the database back into code page 437 (a character the code
// page lacks becomes "?").
std::string FromUtf8(const unsigned char* s) {
    std::string out;
    if (s == nullptr) return out;
    while (*s != 0) {
        char32_t u = *s;
        int more = 0;
        if (u >= 0xF0) {
            u &= 0x07;
            more = 3;
        } else if (u >= 0xE0) {
            u &= 0x0F;
            more = 2;
        } else if (u >= 0xC0) {
            u &= 0x1F;
            more = 1;
        }
        ++s;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more, ++s) u = u << 6 | (*s & 0x3F);
        int b = plat::UnicodeToCp437(u);
        out += static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
}

bool Fail(Sidecar& s, std::string& reason) {
    reason = s.Path + ": " + sqlite3_errmsg(s.Db);
    return false;
}

bool Exec(Sidecar& s, const char* sql, std::string& reason) {
    char* err = nullptr;
    if (sqlite3_exec(s.Db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    reason = s.Path + ": " + (err != nullptr ? err : "error");
    sqlite3_free(err);
    return false;
}

// A prepared statement, finalized when it goes.
struct Statement {
    sqlite3_stmt* St = nullptr;
    ~Statement() { sqlite3_finalize(St); }
    bool Prepare(Sidecar& s, const char* sql, std::string& reason) {
        if (sqlite3_prepare_v2(s.Db, sql, -1, &St, nullptr) == SQLITE_OK) return true;
        return Fail(s, reason);
    }
    void Bind(int i, const std::string& t) { sqlite3_bind_text(St, i, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT); }
    void Bind(int i, int64_t v) { sqlite3_bind_int64(St, i, v); }
    void BindNull(int i) { sqlite3_bind_null(St, i); }
};

int PragmaInt(Sidecar& s, const char* sql) {
    sqlite3_stmt* st = nullptr;
    int v = -1;
    if (sqlite3_prepare_v2(s.Db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return v;
}

}  // namespace

std::string SidecarPath(const std::string& catalogHostPath) {
    size_t slash = catalogHostPath.find_last_of('/');
    size_t dot = catalogHostPath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return catalogHostPath + ".DB";
    std::string ext = catalogHostPath.substr(dot + 1);
    bool lower = !ext.empty();
    for (char c : ext)
        if (c >= 'A' && c <= 'Z') lower = false;
    return catalogHostPath.substr(0, dot) + (lower ? ".db" : ".DB");
}

bool OpenSidecar(const std::string& path, bool create, Sidecar& s, std::string& reason) {
    CloseSidecar(s);
    s.Path = path;
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && !create) return true;
    int flags = create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE;
    if (sqlite3_open_v2(path.c_str(), &s.Db, flags, nullptr) != SQLITE_OK) {
        reason = path + ": " + (s.Db != nullptr ? sqlite3_errmsg(s.Db) : "cannot be opened");
        CloseSidecar(s);
        return false;
    }
    // Another voldex writing the store makes this one wait a while, not fail.
    sqlite3_busy_timeout(s.Db, 10000);
    if (!Exec(s, "PRAGMA foreign_keys = ON;", reason)) {
        CloseSidecar(s);
        return false;
    }
    int app = PragmaInt(s, "PRAGMA application_id;");
    int version = PragmaInt(s, "PRAGMA user_version;");
    int tables = PragmaInt(s, "SELECT count(*) FROM sqlite_master;");
    if (app < 0 || version < 0 || tables < 0) {
        reason = path + ": not a voldex store (" + sqlite3_errmsg(s.Db) + ")";
        CloseSidecar(s);
        return false;
    }
    if (app == 0 && version == 0 && tables == 0) {
        // A new store: the schema and its version in one transaction.
        std::string sql = std::string("BEGIN IMMEDIATE;") + kSchema + "PRAGMA application_id = " +
                          std::to_string(kApplicationId) + "; PRAGMA user_version = " +
                          std::to_string(kSchemaVersion) + "; COMMIT;";
        if (!Exec(s, sql.c_str(), reason)) {
            CloseSidecar(s);
            return false;
        }
        return true;
    }
    if (app != kApplicationId) {
        reason = path + ": not a voldex store";
        CloseSidecar(s);
        return false;
    }
    if (version != kSchemaVersion) {
        reason = path + ": store version " + std::to_string(version) + ", this voldex reads version " +
                 std::to_string(kSchemaVersion);
        CloseSidecar(s);
        return false;
    }
    return true;
}

void CloseSidecar(Sidecar& s) {
    if (s.Db != nullptr) sqlite3_close(s.Db);
    s.Db = nullptr;
}

bool BeginWrite(Sidecar& s, std::string& reason) { return Exec(s, "BEGIN IMMEDIATE;", reason); }
bool CommitWrite(Sidecar& s, std::string& reason) { return Exec(s, "COMMIT;", reason); }
void RollbackWrite(Sidecar& s) {
    if (s.Db != nullptr && !sqlite3_get_autocommit(s.Db)) sqlite3_exec(s.Db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool PutVolume(Sidecar& s, const std::string& label, const HashedMedium& m, const std::string& readAt,
               std::string& reason) {
    const std::string key = ToUtf8(label);
    {
        Statement del;
        if (!del.Prepare(s, "DELETE FROM volumes WHERE label = ?1;", reason)) return false;
        del.Bind(1, key);
        if (sqlite3_step(del.St) != SQLITE_DONE) return Fail(s, reason);
    }
    Statement vol;
    if (!vol.Prepare(s,
                     "INSERT INTO volumes (label, path, format, size, crc32, md5, sha1, unreadable, fat_unreadable, "
                     "root_unreadable, read_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11);",
                     reason))
        return false;
    vol.Bind(1, key);
    vol.Bind(2, m.Path);
    vol.Bind(3, m.Format);
    vol.Bind(4, static_cast<int64_t>(m.Image.Size));
    vol.Bind(5, m.Image.Crc32);
    vol.Bind(6, m.Image.Md5);
    vol.Bind(7, m.Image.Sha1);
    vol.Bind(8, static_cast<int64_t>(m.Unreadable.size()));
    vol.Bind(9, SectorText(m.FatUnreadable));
    vol.Bind(10, SectorText(m.RootUnreadable));
    vol.Bind(11, readAt);
    if (sqlite3_step(vol.St) != SQLITE_DONE) return Fail(s, reason);

    Statement ent;
    if (!ent.Prepare(s,
                     "INSERT INTO entries (volume, name, arc_name, seq, ord, size, crc32, md5, sha1, arc_crc, method, "
                     "unreadable, unreadable_sectors, problem) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                     "?12, ?13, ?14);",
                     reason))
        return false;
    int64_t ord = 0;
    for (const HashedEntry& e : m.Entries) {
        sqlite3_reset(ent.St);
        ent.Bind(1, key);
        ent.Bind(2, ToUtf8(e.Name));
        ent.Bind(3, ToUtf8(e.ArcName));
        ent.Bind(4, static_cast<int64_t>(e.Seq));
        ent.Bind(5, ord++);
        ent.Bind(6, static_cast<int64_t>(e.Bytes.Size));
        ent.Bind(7, e.Bytes.Crc32);
        ent.Bind(8, e.Bytes.Md5);
        ent.Bind(9, e.Bytes.Sha1);
        if (e.IsMember()) {
            ent.Bind(10, static_cast<int64_t>(e.ArcCrc));
            ent.Bind(11, static_cast<int64_t>(e.Method));
        } else {
            ent.BindNull(10);
            ent.BindNull(11);
        }
        ent.Bind(12, static_cast<int64_t>(e.Unreadable.size()));
        ent.Bind(13, SectorText(e.Unreadable));
        ent.Bind(14, e.Problem);
        if (sqlite3_step(ent.St) != SQLITE_DONE) return Fail(s, reason);
    }
    return true;
}

bool LoadVolumes(Sidecar& s, std::vector<StoredVolume>& out, std::string& reason) {
    out.clear();
    if (s.Db == nullptr) return true;
    Statement st;
    if (!st.Prepare(s,
                    "SELECT label, path, format, size, crc32, md5, sha1, unreadable, fat_unreadable, root_unreadable, "
                    "read_at FROM volumes ORDER BY label;",
                    reason))
        return false;
    int rc;
    while ((rc = sqlite3_step(st.St)) == SQLITE_ROW) {
        StoredVolume v;
        v.Label = FromUtf8(sqlite3_column_text(st.St, 0));
        v.Path = Text(st.St, 1);
        v.Format = Text(st.St, 2);
        v.Image.Size = static_cast<uint64_t>(sqlite3_column_int64(st.St, 3));
        v.Image.Crc32 = Text(st.St, 4);
        v.Image.Md5 = Text(st.St, 5);
        v.Image.Sha1 = Text(st.St, 6);
        v.UnreadableCount = static_cast<uint64_t>(sqlite3_column_int64(st.St, 7));
        v.FatUnreadable = ParseSectors(Text(st.St, 8));
        v.RootUnreadable = ParseSectors(Text(st.St, 9));
        v.ReadAt = Text(st.St, 10);
        out.push_back(std::move(v));
    }
    return rc == SQLITE_DONE || Fail(s, reason);
}

bool LoadEntries(Sidecar& s, const std::string& label, std::vector<StoredEntry>& out, std::string& reason) {
    out.clear();
    if (s.Db == nullptr) return true;
    Statement st;
    const char* sql =
        "SELECT volume, name, arc_name, seq, size, crc32, md5, sha1, arc_crc, method, unreadable_sectors, problem "
        "FROM entries WHERE ?1 IS NULL OR volume = ?1 ORDER BY volume, ord;";
    if (!st.Prepare(s, sql, reason)) return false;
    if (label.empty())
        st.BindNull(1);
    else
        st.Bind(1, ToUtf8(label));
    int rc;
    while ((rc = sqlite3_step(st.St)) == SQLITE_ROW) {
        StoredEntry se;
        se.Volume = FromUtf8(sqlite3_column_text(st.St, 0));
        HashedEntry& e = se.Entry;
        e.Name = FromUtf8(sqlite3_column_text(st.St, 1));
        e.ArcName = FromUtf8(sqlite3_column_text(st.St, 2));
        e.Seq = sqlite3_column_int(st.St, 3);
        e.Bytes.Size = static_cast<uint64_t>(sqlite3_column_int64(st.St, 4));
        e.Bytes.Crc32 = Text(st.St, 5);
        e.Bytes.Md5 = Text(st.St, 6);
        e.Bytes.Sha1 = Text(st.St, 7);
        e.ArcCrc = sqlite3_column_type(st.St, 8) == SQLITE_NULL ? -1 : sqlite3_column_int(st.St, 8);
        e.Method = sqlite3_column_int(st.St, 9);
        e.Unreadable = ParseSectors(Text(st.St, 10));
        e.Problem = Text(st.St, 11);
        out.push_back(std::move(se));
    }
    return rc == SQLITE_DONE || Fail(s, reason);
}

bool VolumeByPath(Sidecar& s, const std::string& path, std::string& label, bool& found, std::string& reason) {
    found = false;
    if (s.Db == nullptr) return true;
    Statement st;
    if (!st.Prepare(s, "SELECT label FROM volumes WHERE path = ?1 ORDER BY read_at DESC LIMIT 1;", reason))
        return false;
    st.Bind(1, path);
    int rc = sqlite3_step(st.St);
    if (rc == SQLITE_ROW) {
        label = FromUtf8(sqlite3_column_text(st.St, 0));
        found = true;
        return true;
    }
    return rc == SQLITE_DONE || Fail(s, reason);
}

std::string NowUtc() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string SectorText(const SectorList& list) {
    std::string t;
    for (uint32_t s : list) {
        if (!t.empty()) t += ' ';
        t += std::to_string(s);
    }
    return t;
}

SectorList ParseSectors(const std::string& text) {
    SectorList out;
    std::istringstream in(text);
    uint32_t s;
    while (in >> s) out.push_back(s);
    return out;
}

}  // namespace store
