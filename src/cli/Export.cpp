// `voldex export`: the whole catalogue as CSV, JSON or an SQLite database.
#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "cli/Preserve.h"
#include "cli/Queries.h"
#include "platform/RunTime.h"
#include "platform/SafeFile.h"

namespace cli {

namespace {

// Ignores the case of s alone, so tail must be given in lower case: "OUT.CSV" matches ".csv".
bool EndsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// Entries with their volume's free space and date; a volume without entries
// still gets one row, so nothing of the catalogue is left out.
Table JoinedTable(const CatalogData& data, const store::HashLookup& hashes) {
    // The order of columns must follow the order in which the rows are filled below: the entry's
    // values, the digests if there is a store, then the volume's free space and date.
    // VolumeTable's rows run parallel to data.Volumes and hold label, free space and date at 0, 1
    // and 2.
    Table t;
    AddEntryColumns(t);
    if (hashes.HasStore) AddHashColumns(t);
    t.Add("volume_free", "Volume free");
    t.Add("volume_cataloged", "Volume cataloged");
    Table vols = VolumeTable(data);
    std::map<std::string, size_t> byLabel;
    // Runs backwards so that the first of several volumes with one label wins: for labels A, B, A
    // the index for A is set to 2 and then overwritten with 0. The test decrements after comparing
    // because size_t cannot go below zero.
    for (size_t i = data.Volumes.size(); i-- > 0;) byLabel[data.Volumes[i].Label.Str()] = i;
    std::vector<bool> used(data.Volumes.size(), false);
    for (const CatRecord& e : data.Entries) {
        std::vector<Value> row = EntryValues(e);
        if (hashes.HasStore) AppendHashValues(row, store::HashesOf(hashes, e));
        auto it = byLabel.find(e.Volume.Str());
        // An entry whose label matches no volume still gets two nulls, which keeps its row as wide
        // as the header.
        if (it == byLabel.end()) {
            row.push_back(Value::None());
            row.push_back(Value::None());
        } else {
            used[it->second] = true;
            row.push_back(vols.Rows[it->second][1]);
            row.push_back(vols.Rows[it->second][2]);
        }
        t.Rows.push_back(std::move(row));
    }
    // The second volume of a repeated label also gets a row here, since the entries were all
    // credited to the first.
    for (size_t i = 0; i < data.Volumes.size(); ++i) {
        if (used[i]) continue;
        // Starts as all nulls. The label goes into the first column, and the volume's columns are
        // counted from the end because the digest columns before them may be absent.
        std::vector<Value> row(t.Columns.size());
        row[0] = vols.Rows[i][0];
        row[row.size() - 2] = vols.Rows[i][1];
        row[row.size() - 1] = vols.Rows[i][2];
        t.Rows.push_back(std::move(row));
    }
    return t;
}

// What a writer puts into a stream, as bytes.
std::string Captured(const std::function<void(std::FILE*)>& body) {
    // open_memstream settles buf and len when the stream is flushed or closed, so the copy is made
    // after fclose. The buffer comes from malloc and belongs to this function, hence the free.
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    if (f == nullptr) throw Failure(std::string("cannot hold the export: ") + std::strerror(errno));
    body(f);
    std::fclose(f);
    std::string bytes(buf, len);
    std::free(buf);
    return bytes;
}

// Closes the connection on each way out of BuildSqlite. sqlite3_close refuses while a statement is
// still open, so statements have to be finalized before this goes out of scope.
struct Db {
    sqlite3* H = nullptr;
    ~Db() {
        if (H) sqlite3_close(H);
    }
    // SQLite allocates the message, so it is copied into error first and then released with
    // sqlite3_free, which accepts null.
    bool Exec(const char* sql, std::string& error) {
        char* msg = nullptr;
        if (sqlite3_exec(H, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
        error = msg ? msg : "SQLite error";
        sqlite3_free(msg);
        return false;
    }
};

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so a binding does not
// depend on the life of the row. Null is bound explicitly because sqlite3_reset keeps old
// bindings: a skipped null would repeat the value of the previous row.
void Bind(sqlite3_stmt* st, int i, const Value& v) {
    if (v.K == Value::Int) sqlite3_bind_int64(st, i, v.I);
    else if (v.K == Value::Str) sqlite3_bind_text(st, i, v.S.c_str(), static_cast<int>(v.S.size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, i);
}

// The INSERTs name no columns, so the order here is what ties values to fields: after id and
// volume_id, the entry columns must follow EntryValues. volume_id may be null for an entry whose
// label has no volume, which is why the label is also stored as text.
const char* const kSchema =
    "CREATE TABLE volumes (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  label TEXT NOT NULL,\n"
    "  free INTEGER,\n"
    "  cataloged TEXT\n"
    ");\n"
    "CREATE TABLE entries (\n"
    "  id INTEGER PRIMARY KEY,\n"
    "  volume_id INTEGER REFERENCES volumes(id),\n"
    "  volume TEXT NOT NULL,\n"
    "  name TEXT NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  modified TEXT,\n"
    "  description TEXT NOT NULL,\n"
    "  archive TEXT NOT NULL,\n"
    "  method INTEGER\n"
    ");\n";
// Created after the rows are in, which is cheaper than keeping the indexes up to date during each
// insert.
const char* const kIndexes =
    "CREATE INDEX volumes_label ON volumes(label);\n"
    "CREATE INDEX entries_volume_id ON entries(volume_id);\n"
    "CREATE INDEX entries_volume ON entries(volume);\n"
    "CREATE INDEX entries_name ON entries(name);\n"
    "CREATE INDEX entries_description ON entries(description);\n";

// The database is built in memory and its bytes go out by the same safe
// replace as every other file.
bool BuildSqlite(const CatalogData& data, const store::HashLookup& hashes, std::string& bytes, std::string& error) {
    Db db;
    if (sqlite3_open(":memory:", &db.H) != SQLITE_OK) {
        // After a failed open SQLite usually still hands back a handle that holds the message; it
        // is null when not even the handle could be allocated.
        error = db.H ? sqlite3_errmsg(db.H) : "cannot make the database";
        return false;
    }
    if (!db.Exec(kSchema, error)) return false;
    // With a digest store, the entries carry its columns too.
    if (hashes.HasStore && !db.Exec("ALTER TABLE entries ADD COLUMN crc32 TEXT; ALTER TABLE entries ADD COLUMN md5 TEXT;"
                                    "ALTER TABLE entries ADD COLUMN sha1 TEXT;"
                                    "ALTER TABLE entries ADD COLUMN unreadable INTEGER;",
                                    error))
        return false;
    // One transaction spans all inserts and the indexes, instead of one for each statement.
    if (!db.Exec("BEGIN", error)) return false;
    Table vols = VolumeTable(data);
    std::map<std::string, int64_t> idOf;
    sqlite3_stmt* st = nullptr;
    // The message is read before finalizing, while it still belongs to the failed call. st is
    // captured by reference, so this releases whichever statement is current; it is set back to
    // null between uses because finalizing null does nothing.
    auto fail = [&] {
        error = sqlite3_errmsg(db.H);
        sqlite3_finalize(st);
        return false;
    };
    if (sqlite3_prepare_v2(db.H, "INSERT INTO volumes VALUES (?,?,?,?)", -1, &st, nullptr) != SQLITE_OK) return fail();
    for (size_t i = 0; i < vols.Rows.size(); ++i) {
        int64_t id = static_cast<int64_t>(i + 1);
        // emplace keeps the first id of a repeated label, in line with JoinedTable: labels A, B, A
        // get rows 1, 2 and 3, and entries of A refer to 1.
        idOf.emplace(data.Volumes[i].Label.Str(), id);
        sqlite3_bind_int64(st, 1, id);
        for (int c = 0; c < 3; ++c) Bind(st, c + 2, vols.Rows[i][static_cast<size_t>(c)]);
        if (sqlite3_step(st) != SQLITE_DONE) return fail();
        // A statement must be reset before it can be bound and stepped again.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    st = nullptr;
    // The nine columns of kSchema, or thirteen with the four that ALTER TABLE added at the end.
    const char* insert = hashes.HasStore ? "INSERT INTO entries VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"
                                         : "INSERT INTO entries VALUES (?,?,?,?,?,?,?,?,?)";
    if (sqlite3_prepare_v2(db.H, insert, -1, &st, nullptr) != SQLITE_OK) return fail();
    int64_t id = 0;
    for (const CatRecord& e : data.Entries) {
        sqlite3_bind_int64(st, 1, ++id);
        auto it = idOf.find(e.Volume.Str());
        if (it == idOf.end()) sqlite3_bind_null(st, 2);
        else sqlite3_bind_int64(st, 2, it->second);
        std::vector<Value> row = EntryValues(e);
        if (hashes.HasStore) AppendHashValues(row, store::HashesOf(hashes, e));
        // Parameters 1 and 2 are the id and volume_id, so value 0 goes to parameter 3.
        for (size_t c = 0; c < row.size(); ++c) Bind(st, static_cast<int>(c) + 3, row[c]);
        if (sqlite3_step(st) != SQLITE_DONE) return fail();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    st = nullptr;
    if (!db.Exec(kIndexes, error) || !db.Exec("COMMIT", error)) return false;
    sqlite3_int64 size = 0;
    // Yields the bytes a database file on disk would have, in memory that SQLite allocated. It
    // comes after COMMIT so that the finished state is what gets copied.
    unsigned char* image = sqlite3_serialize(db.H, "main", &size, 0);
    if (image == nullptr) {
        error = "cannot write the database out";
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(image), static_cast<size_t>(size));
    sqlite3_free(image);
    return true;
}

}  // namespace

int RunExport(Invocation& inv) {
    if (inv.Operands.size() != 1) throw UsageError("export takes one FILE");
    std::string file = inv.Operands[0];
    std::string format = inv.Get("format");
    // Standard output has no extension to take the format from.
    if (format.empty() && file == "-") throw UsageError("export to standard output needs --format");
    if (format.empty()) {
        if (EndsWith(file, ".csv")) format = "csv";
        else if (EndsWith(file, ".json")) format = "json";
        else if (EndsWith(file, ".sqlite") || EndsWith(file, ".db")) format = "sqlite";
        else if (EndsWith(file, ".dat")) format = "dat";
        else throw UsageError("export needs --format csv, json, sqlite or dat");
    }
    if (format != "csv" && format != "json" && format != "sqlite" && format != "dat")
        throw UsageError("unknown export format '" + format + "' (csv, json, sqlite or dat)");
    if (file == "-" && format == "dat") throw UsageError("a DAT export goes to a file, not to standard output");
    // This turns "-" into a path as well, so the choice of standard output further down looks at
    // the operand itself.
    if (file[0] != '/') file = inv.StartDir + "/" + file;
    // A DAT is made from the store alone, so the catalogue is not loaded for it, and ExportDat
    // writes the file itself.
    if (format == "dat") {
        ExportDat(inv, file);
        return 0;
    }
    CatalogData data = LoadCatalogData(inv);
    store::HashLookup hashes;
    std::string reason;
    if (!store::LoadHashLookup(CatalogHostPath(inv), data.Entries, hashes, reason)) throw Failure(reason);
    std::string bytes, error;
    if (format == "sqlite") {
        if (!BuildSqlite(data, hashes, bytes, error)) throw Failure(file + ": " + error);
    } else if (format == "csv") {
        bytes = Captured([&](std::FILE* f) { WriteCsv(f, JoinedTable(data, hashes)); });
    } else {
        // One object with two arrays. Here the volumes have an array of their own, so the entries
        // are not joined with them as they are for CSV.
        bytes = Captured([&](std::FILE* f) {
            std::fputs("{\"volumes\": ", f);
            WriteJson(f, VolumeTable(data));
            std::fputs(", \"entries\": ", f);
            Table t;
            AddEntryColumns(t);
            if (hashes.HasStore) AddHashColumns(t);
            for (const CatRecord& e : data.Entries) {
                t.Rows.push_back(EntryValues(e));
                if (hashes.HasStore) AppendHashValues(t.Rows.back(), store::HashesOf(hashes, e));
            }
            WriteJson(f, t);
            std::fputs("}\n", f);
        });
    }
    if (inv.Operands[0] == "-") {
        // Nothing is written until the export is complete, so a failure while building it leaves
        // no partial output.
        std::fwrite(bytes.data(), 1, bytes.size(), inv.Io->Out);
        return 0;
    }
    if (int code = plat::ReplaceFile(file, bytes)) throw Failure(file + ": " + plat::IoReason(code));
    return 0;
}

}  // namespace cli
