// Paths of a process's files, and the seams the setups are given.
#include "setup/setup_paths.h"

#include <filesystem>
#include <system_error>

#include "core/db_statement.h"
#include "core/globals.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "setup/setup_seams.h"

namespace {
// A function-local static, so the seams exist on first use whatever the order of static
// initialization; provide_setup_seams replaces them as a whole and setup_seams hands out a
// reference to the same object.
SetupSeams& given_seams()
{
    static SetupSeams seams;
    return seams;
}
}  // namespace

void provide_setup_seams(SetupSeams seams) { given_seams() = std::move(seams); }
const SetupSeams& setup_seams() { return given_seams(); }

std::string setup_directory() { return vsys::path_join(vt_dir, "Setup"); }

std::string process_table_file(const std::string& directory, int process, const char* table)
{
    // "%.4d" pads the process number to at least four digits: process 7 with table "INST" gives
    // "0007INST.DBF" inside `directory`.
    return vsys::path_join(directory, vsys::strprintf("%.4d%s.DBF", process, table));
}

std::string export_file(const std::string& directory, const std::string& name)
{
    return vsys::path_join(directory, name + ".Vantrel");
}

std::string existing_table_file(const std::string& directory, int process, const char* table)
{
    const std::string name = vsys::strprintf("%.4d%s.DBF", process, table);
    // A file whose name differs only in letter case is taken as it is found on disk.
    if (auto found = vsys::find_file_nocase(directory, name)) return *found;
    return vsys::path_join(directory, name);
}

void copy_text(char* buffer33, const std::string& text) { copy_bounded(buffer33, text.c_str(), 32); }

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    auto ca = std::filesystem::weakly_canonical(a, ea);
    auto cb = std::filesystem::weakly_canonical(b, eb);
    // When either path cannot be canonicalized, the two strings are compared as given.
    if (ea || eb) return a == b;
    return ca == cb;
}
