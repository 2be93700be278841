// Table files made new: an empty table created, or one packed without its deleted records.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_hooks.h"
#include "platform/sql/dbf_shapelib.h"
#include "platform/sql/table_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

#include "platform/sys/atomic_file.h"
#include "platform/sys/clock.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {

namespace {

std::string upper(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The bytes of an empty table as shapelib writes them: the 32-byte header (dated today, code page
// mark 0x57), one descriptor per field, the header's end mark and the end-of-file mark.
std::optional<std::string> empty_table_bytes(const std::vector<DbfColumnDef>& columns)
{
    const std::size_t header_length = 32 + 32 * columns.size() + 1;
    std::size_t record_length = 1;
    for (const DbfColumnDef& c : columns) record_length += static_cast<std::size_t>(c.width);
    if (columns.empty() || header_length > 0xFFFF || record_length > 0xFFFF) return std::nullopt;
    std::string bytes(header_length + 1, '\0');
    const vsys::CivilTime now = vsys::civil_now();
    bytes[0] = 0x03;
    bytes[1] = static_cast<char>(now.year - 1900);
    bytes[2] = static_cast<char>(now.month);
    bytes[3] = static_cast<char>(now.day);
    bytes[8] = static_cast<char>(header_length & 0xFF);
    bytes[9] = static_cast<char>(header_length >> 8);
    bytes[10] = static_cast<char>(record_length & 0xFF);
    bytes[11] = static_cast<char>(record_length >> 8);
    bytes[29] = 0x57;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const DbfColumnDef& c = columns[i];
        const std::string name = upper(c.name);
        if (name.empty() || name.size() > 10 || c.width < 1 || c.width > 255) return std::nullopt;
        char* d = bytes.data() + 32 + 32 * i;
        std::memcpy(d, name.data(), name.size());
        d[11] = c.type == 'N' ? 'N' : 'C';
        d[16] = static_cast<char>(c.width);
        d[17] = static_cast<char>(c.type == 'N' ? c.decimals : 0);
    }
    bytes[header_length - 1] = 0x0D;
    bytes[header_length] = 0x1A;
    return bytes;
}

// The packed table, written whole under a name of Pack's own beside the table and renamed over it. A kill midway
// leaves that name behind, which an opening of the table clears while it holds the table's lock (as Pack does here).
vsys::Result put_packed(const std::string& path, const std::string& content)
{
    static std::atomic<unsigned> packs{0};
    const std::string temp = vsys::path_join(vsys::path_directory(path), vsys::strprintf("%s%d.%u", packed_temp_prefix(path).c_str(),
                                                                                         static_cast<int>(::getpid()), packs++));
    const int fd = vsys::open_fd(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666, path);
    if (fd < 0) return vsys::Result::failure("cannot create a temporary file for \"" + path + "\": " + std::strerror(errno));
    bool ok = vsys::write_all(fd, content.data(), content.size(), path) && vsys::sync_data(fd, path);
    int why = ok ? 0 : errno;
    if (!vsys::close_fd(fd, path) && ok) {
        ok = false;
        why = errno;
    }
    if (ok && !vsys::rename_file(temp, path)) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        (void)vsys::unlink_file(temp);
        return vsys::Result::failure("cannot write \"" + path + "\": " + std::strerror(why));
    }
    const std::string dir = vsys::path_directory(path);
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dfd >= 0 && vsys::sync_directory_fd(dfd, path);
    why = ok ? 0 : errno;
    if (dfd >= 0) ::close(dfd);
    if (!ok) return vsys::Result::failure("cannot write \"" + path + "\": " + std::strerror(why));
    return vsys::Result::success();
}

}  // namespace

bool DbfTable::pack(const std::string& path, std::string& error)
{
    // Reading a table another program changed waits for its lock too: within Pack's one wait.
    const LockBound bound = LockBound::for_pack();
    std::shared_ptr<DbfTable> table = open(path, error, -1, {}, bound);
    return table && table->pack(error, bound);
}

bool DbfTable::pack(std::string& error, const LockBound& bound)
{
    if (!flush(error)) return false;
    DBFHandle h = static_cast<DBFHandle>(handle_);
    if (!h || !writable_) {
        error = "The table file " + path_ + " cannot be written";
        return false;
    }
    // Another program's statement ends first, and what it wrote is packed too; the lock is kept until the
    // packed file has the name, so no statement of the other program writes the file being left behind.
    for (int attempt = 0;; ++attempt) {
        if (!lock_.take(reader_.fd(), LockKind::exclusive, bound.seconds(), path_)) {
            error = bound.refusal(path_);
            return false;
        }
        // A journal left by a statement cut short is replayed by the reading below first: its offsets are
        // those of the file before the pack.
        if (file_as_read() && !journal_exists(path_)) break;
        lock_.release();
        signature_ = FileSignature{};
        if (attempt == 3) {
            error = "Packing " + path_ + " was refused: another program keeps changing the table. Nothing was changed.";
            return false;
        }
        if (!load(error, -1, {}, bound)) return false;
        h = static_cast<DBFHandle>(handle_);
    }
    std::string content(static_cast<std::size_t>(header_length_of(h)), '\0');
    if (vsys::read_at(reader_.fd(), content.data(), content.size(), 0, path_) != static_cast<long>(content.size())) {
        lock_.release();
        error = "The table file " + path_ + " cannot be read";
        return false;
    }
    std::uint32_t live = 0;
    content.reserve(content.size() + static_cast<std::size_t>(count_) * record_length_ + 1);
    // Blocks not read yet are read through, not kept: the table is read again after the rename.
    for_each_block([&](int, int rows, const char* data) {
        for (int i = 0; i < rows; ++i) {
            const char* rec = data + static_cast<std::size_t>(i) * record_length_;
            if (rec[0] == '*') continue;
            content.append(rec, record_length_);
            ++live;
        }
    });
    // Rows that could not be read are not packed away.
    if (read_fault_ != ReadFault::none) {
        lock_.release();
        error = read_fault_message() + ". Nothing was changed.";
        return false;
    }
    content.push_back('\x1A');
    vsys::CivilTime now = vsys::civil_now();
    content[1] = static_cast<char>(now.year - 1900);
    content[2] = static_cast<char>(now.month);
    content[3] = static_cast<char>(now.day);
    for (int i = 0; i < 4; ++i) content[4 + i] = static_cast<char>((live >> (8 * i)) & 0xFF);
    // What a Pack killed earlier left is cleared first: the lock held says no Pack is writing now.
    for (const std::string& name : table_litter(path_))
        if (name.find(packed_temp_prefix(path_)) != std::string::npos) (void)vsys::unlink_file(name);
    vsys::Result r = put_packed(path_, content);
    lock_.release();
    if (!r) {
        error = "Packing " + path_ + " failed: " + r.error;
        return false;
    }
    return load(error);
}

bool DbfTable::create(const std::string& path, const std::vector<DbfColumnDef>& columns, std::string& error,
                      std::shared_ptr<DbfTable>* opened)
{
    std::optional<std::string> bytes = empty_table_bytes(columns);
    if (!bytes) {
        error = "The table file " + path + " cannot be created";
        return false;
    }
    const std::string dir = vsys::path_directory(path);
    std::string base = vsys::path_filename(path);
    const std::string temp = vsys::path_join(dir, "~" + base.substr(0, base.rfind('.')) + ".dbf");
    enum class Outcome { done, failed, not_here };
    int kept = -1;  // the file made, still open, for `opened`
    // Written whole as a file without a name, then given its name: no reader ever sees it part-written,
    // and a file of that name that appeared meanwhile is kept. Where the file system cannot, the file
    // is written under a name no table can have and renamed into place.
    auto attempt = [&](bool unnamed) {
        const int fd = unnamed ? vsys::open_fd(dir.empty() ? "." : dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666, path)
                               : vsys::open_fd(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666, path);
        // Only a file system without unnamed files is worth the second way; a full disk is not.
        const bool no_unnamed_files = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT;
        if (fd < 0) return unnamed && no_unnamed_files ? Outcome::not_here : Outcome::failed;
        // Through the same file functions (and injected faults) as every other write of a table.
        t_io_failed = false;
        // A plan for the table's file reaches its making too.
        const SAFile f = adopt_hook_file(fd, path);
        const SAOffset n = static_cast<SAOffset>(bytes->size());
        bool ok = hook_write(bytes->data(), 1, n, f) == n;
        ok = hook_flush(f) == 0 && ok && !t_io_failed;
        Outcome outcome = ok ? Outcome::done : Outcome::failed;
        if (ok && unnamed) {
            const std::string self = vsys::strprintf("/proc/self/fd/%d", fd);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
                outcome = errno == EEXIST ? Outcome::failed : Outcome::not_here;
        }
        if (outcome == Outcome::done && unnamed && opened) {
            kept = hook_release(f);
        } else if (hook_close(f) != 0 && outcome == Outcome::done) {
            outcome = Outcome::failed;
        }
        if (!unnamed && outcome == Outcome::done && !vsys::rename_no_replace(temp, path)) {
            outcome = Outcome::failed;
            error = "The table file " + path + " cannot be created: " + std::strerror(errno);
        }
        if (!unnamed && outcome != Outcome::done) std::remove(temp.c_str());
        return outcome;
    };
    Outcome outcome = t_without_unnamed_files ? Outcome::not_here : attempt(true);
    if (outcome == Outcome::not_here) outcome = attempt(false);
    if (outcome != Outcome::done) {
        if (error.empty()) error = "The table file " + path + " cannot be created";
        return false;
    }
    // Made to be written next: read from the file still open rather than looked up and opened again.
    if (opened) {
        std::string ignored;
        *opened = open(path, ignored, kept, kept >= 0 ? std::string_view(*bytes) : std::string_view());
    }
    return true;
}

}  // namespace vsql
