// Tables of results and the three ways the subcommands write them: aligned
// text for people, CSV (RFC 4180, with a header row) and JSON (one array of
// objects) for scripts. Every text in a table is already UTF-8.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

enum class Format { Text, Csv, Json };

// Parses "text", "csv" or "json"; false for anything else.
bool ParseFormat(const std::string& name, Format& format);

struct Value {
    enum Kind { Null, Int, Str } K = Null;
    int64_t I = 0;
    std::string S;

    static Value Of(int64_t i) { return Value{Int, i, {}}; }
    static Value Of(const std::string& s) { return Value{Str, 0, s}; }
    static Value None() { return Value{}; }
};

struct Column {
    std::string Name;  // the JSON field and CSV header
    std::string Title; // the text heading
};

struct Table {
    std::vector<Column> Columns;
    std::vector<std::vector<Value>> Rows;

    // Adds a column; returns its index.
    size_t Add(const std::string& name, const std::string& title);
};

std::string CsvField(const std::string& s);
std::string JsonString(const std::string& s);

void WriteCsv(std::FILE* out, const Table& t);
void WriteJson(std::FILE* out, const Table& t);
// Columns padded to their widest cell, numbers right-aligned.
void WriteText(std::FILE* out, const Table& t);
void WriteTable(std::FILE* out, const Table& t, Format format);

// Display width of UTF-8 text: one column per code point.
size_t TextWidth(const std::string& s);

}  // namespace cli
