// One open file whose every operation asks the fault plan first, so no writer can forget to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/sys/files.h"

struct z_stream_s;

namespace vsys {

// Owns a stdio stream and the path it was opened by. An injected fault fails the call as a full disk
// would (false or -1, errno ENOSPC; EIO for a read) without reaching the file.
class File {
public:
    File() = default;
    // Takes a stream opened some other way (an exclusive create, a confined walk).
    File(FilePtr stream, std::string path) : stream_(std::move(stream)), path_(std::move(path)) {}

    // fopen modes; a mode that writes asks the plan for a create first.
    static File open(const std::string& path, const char* mode);
    // The same, only inside the allowed roots (confine.h).
    static File open_confined(const std::string& path, const char* mode);
    // A new file for reading and writing; none when it exists already (errno EEXIST) or cannot be made.
    static File create_new(const std::string& path);

    explicit operator bool() const { return stream_ != nullptr; }
    // For reads through stdio that no plan covers (fgets of a line, getc).
    std::FILE* get() const { return stream_.get(); }
    const std::string& path() const { return path_; }

    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Whole items read, as fread counts them.
    std::size_t read(void* data, std::size_t size, std::size_t count = 1);
    bool seek(long offset, int whence = SEEK_SET);
    // -1 on failure; asks the plan as a seek does.
    long tell();
    bool flush();
    // Flushes and puts the bytes on the disk.
    bool sync();
    // Drops what the stream still buffers and cuts the file to `size` bytes, positioned there.
    bool truncate(long size);
    // Flushes and closes, with every result checked: a close is where buffered data meets the disk.
    bool close();
    // Closes without looking at the result, as after a failure already reported.
    void reset() { stream_.reset(); }
    // One zlib deflate(stream, flush) of a stream on its way into this file (the caller writes what it produced);
    // an injected fault gives Z_STREAM_ERROR without calling zlib.
    int deflate(z_stream_s& stream, int flush);

private:
    FilePtr stream_;
    std::string path_;
};

// Renames `from` over `to`, asking the plan first; false (errno set) when it failed.
bool rename_file(const std::string& from, const std::string& to);
// Gives the file `from` the name `to` only while no file has it (errno EEXIST when one has), asking the plan as a
// rename: a file another program put there meanwhile is kept. Where the file system offers neither hard links nor
// an exclusive rename, `to` is looked at just before an ordinary rename.
bool rename_no_replace(const std::string& from, const std::string& to);

// --- descriptors read and written at offsets their owner keeps (pread/pwrite) ---
// Each call asks the plan once before the real one; an injected fault fails it before the file is touched.

// Reads up to `size` bytes at `at`, going on after interrupted and short reads; a range inside `known`
// (the file's first bytes, as just written) comes from there. The bytes read (fewer only at the end of the
// file), or -1 when the read failed (errno set; EIO when the plan failed it).
long read_at(int fd, void* data, std::size_t size, std::uint64_t at, const std::string& path,
             std::string_view known = {});
// Writes `size` bytes at `at`, going on after interrupted and short writes: the bytes written (fewer on
// an error), or -1 with errno ENOSPC when the plan failed the write.
long write_at(int fd, const void* data, std::size_t size, std::uint64_t at, const std::string& path);
// Moves an owner-kept position: no system call, so only the plan can fail it (false, errno ENOSPC).
bool seek_at(const std::string& path);
// A flush of a file whose every write went straight to it: nothing is held back, only the plan can fail it.
bool flush_at(const std::string& path);
// The file's data on the disk (fdatasync); false when that or the plan failed.
bool sync_data(int fd, const std::string& path);

// open(2) of `path`; one that creates asks the plan first for `planned` (the file a temporary stands for):
// -1 with errno ENOSPC when it failed.
int open_fd(const std::string& path, int flags, unsigned mode, const std::string& planned);
// close(2), then the plan's say on it; false when either failed.
bool close_fd(int fd, const std::string& path);
// Seeks the descriptor's own position to `at` (lseek); false when that or the plan failed.
bool seek_fd(int fd, std::uint64_t at, const std::string& path);
// Writes all `size` bytes at the descriptor's position; a disk the plan fills lets through what fits, as
// File::write does. False when not all were written.
bool write_all(int fd, const void* data, std::size_t size, const std::string& path);
// Cuts the file to `size` bytes (ftruncate), asked of the plan as a write; false when it failed.
bool truncate_fd(int fd, std::uint64_t size, const std::string& path);
// Puts a directory's entries on the disk (fsync of `dir_fd`; file systems that cannot count as done),
// asked of the plan for `path`, the file whose name is to last.
bool sync_directory_fd(int dir_fd, const std::string& path);

// mkdir(2) of `path`, asked of the plan first as a create; false (errno set, EEXIST when it is there) when it failed.
bool create_directory(const std::string& path, unsigned mode);
// unlink(2) of `path`, asked of the plan first; false (errno set) when it failed.
bool unlink_file(const std::string& path);
// Cuts the file at `path` to nothing and puts that on the disk, in place of a removal that failed: asked of the
// plan as a removal. False when it failed.
bool empty_file(const std::string& path);

}  // namespace vsys
