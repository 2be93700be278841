// One open file whose every operation asks the fault plan first, so no writer can forget to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/sys/files.h"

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

private:
    FilePtr stream_;
    std::string path_;
};

// Renames `from` over `to`, asking the plan first; false (errno set) when it failed.
bool rename_file(const std::string& from, const std::string& to);

// True when the plan fails this deflate of a stream on its way to `path`.
bool compress_fault(const std::string& path);

}  // namespace vsys
