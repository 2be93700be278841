// The file functions shapelib is given for table files, and what the table's own code needs of them.
#pragma once

#include <shapefil.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vsql {

// Set by any failed read, write, seek or flush of a table file on this thread, which shapelib itself does
// not report; cleared by whoever is about to look.
extern thread_local bool t_io_failed;

// shapelib seeks to the record, writes it, then seeks to the header, reads it
// back and rewrites it, for every statement. Through a buffered stream each of
// those seeks costs system calls of its own; here a seek only moves our
// position and every read or write goes to the file at once, at that position.
struct HookFile {
    int fd = -1;
    std::int64_t position = 0;
    std::string path;  // for the fault plan
    std::string_view known;  // the file's first bytes, while a file just written is opened
};

HookFile* file_of(SAFile f);
// A descriptor opened some other way, to be written through the hooks; `path` is the file the plan knows.
SAFile adopt_hook_file(int fd, const std::string& path);

SAFile hook_open(const char* filename, const char* access);
SAOffset hook_read(void* p, SAOffset size, SAOffset n, SAFile f);
SAOffset hook_write(void* p, SAOffset size, SAOffset n, SAFile f);
SAOffset hook_seek(SAFile f, SAOffset offset, int whence);
SAOffset hook_tell(SAFile f);
int hook_flush(SAFile f);
int hook_close(SAFile f);
// Forgets the file without closing it: its descriptor goes to the caller.
int hook_release(SAFile f);

// Tests: tables are made as on a file system without unnamed files (O_TMPFILE), through a temporary name.
extern thread_local bool t_without_unnamed_files;

// Opens the table file at `path` (or the descriptor `fd` when not negative, whose first bytes are `known`)
// for reading and writing, else for reading only; `writable` says which.
DBFHandle open_dbf(const std::string& path, bool& writable, int fd, std::string_view known);

}  // namespace vsql
