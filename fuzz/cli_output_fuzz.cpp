// The command line's readers and writers on arbitrary bytes: a catalogue
// file read by the load's rules and written as CSV, JSON and text, and a
// DESCRIPT.ION file. Each must hold its limits and never fail.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/BatchUpdate.h"
#include "cli/CatalogData.h"
#include "cli/Queries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    cli::CatalogData cat;
    cli::ParseCatalogData(bytes, cat);
    if (cat.Volumes.size() + cat.Entries.size() > size / 76) std::abort();
    cli::Table t;
    cli::AddEntryColumns(t);
    for (const CatRecord& e : cat.Entries) t.Rows.push_back(cli::EntryValues(e));
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (cli::Format f : {cli::Format::Csv, cli::Format::Json, cli::Format::Text}) cli::WriteTable(sink, t, f);
    cli::WriteTable(sink, cli::VolumeTable(cat), cli::Format::Json);
    std::fclose(sink);
    for (const auto& [name, descr] : cli::ParseDescriptions(bytes))
        if (name.size() != 11 || descr.empty() || descr.size() > 33) std::abort();
    return 0;
}
