// Telling one version of a table file from the next where the file system's times are too coarse to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sql/dbf_table.h"

namespace vsql {

// A file whose times are whole seconds: a file system (or share) that keeps no finer times.
bool coarse_times(const FileSignature& signature);
// The file system's wall clock now, in the nanoseconds of file times.
std::int64_t file_clock_ns();
// A signature of coarse times taken (at `seen_ns`) within a few seconds of its modification time: another
// change in the same second would leave the same signature, so the table's change count decides.
bool times_may_hide_change(const FileSignature& signature, std::int64_t seen_ns);

// Where times are coarse, every statement of these programs that writes a table counts it on in a small
// file beside it (RUNS.DBF: RUNS.DBV), before its first write, under the table's lock. The table's own
// bytes stay those of a dBase file.
std::string change_count_path(const std::string& table_path);
std::uint64_t read_change_count(const std::string& table_path);
bool write_change_count(const std::string& table_path, std::uint64_t count);

// Tests: file times read as a file system that keeps whole seconds gives them.
void set_whole_second_times(bool on);
void coarsen_times(FileSignature& signature);

}  // namespace vsql
