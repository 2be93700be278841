// The owed-rows log on disk: records checked as they are read, appends synced, the writers' turns taken by file locks.
#include "core/owed_log.h"

#include "core/owed_log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "platform/sql/table_lock.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/file.h"
#include "platform/sys/format.h"

namespace {

// The longest statement a row may carry. owed_row_valid refuses a longer one, and
// parse_owed_row_at reads a row record's length only up to twice this, which leaves room for the
// table, run, wafer and key lines beside the statement.
constexpr std::size_t kMostStatementBytes = 1 << 16;
constexpr char kLogName[] = "VT_OWED.LOG";
constexpr char kDamagedName[] = "VT_OWED.DAMAGED";
// An append holds the log for one write and its sync: another program is let in within this.
std::atomic<double> turn_wait{5.0};
// Raised by OwedLogTurnPatience on this thread only. take_turn lets it lift a lower lock wait cap,
// though never past turn_wait.
thread_local double turn_patience = 0.0;
// Counted once per take_turn call that found the turn taken at least once, however many retries
// that call then made.
std::atomic<unsigned long> turns_waited{0};
// Every failure built by held_past_turn ends with this text, so owed_log_turn_taken can tell a
// turn held too long from a read or write error by the suffix alone.
constexpr const char* kTurnTaken = "(another program holds it)";

// XORs each byte in, then multiplies by the prime, so a changed, missing or added byte changes the
// 16-hex-digit check that records carry.
std::uint64_t fnv1a(std::string_view bytes)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number of at most `digits` digits, with a leading '-' when `negative` may be; nothing else.
bool parse_number(std::string_view text, long long& value, std::size_t digits, bool negative)
{
    bool minus = false;
    if (negative && !text.empty() && text[0] == '-') {
        minus = true;
        text.remove_prefix(1);
    }
    // `digits` counts without the sign. With 6 digits, "-123456" passes when negative is allowed;
    // "1234567", "", "-" and "+5" all fail.
    if (text.empty() || text.size() > digits) return false;
    value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        // Callers ask for at most 15 digits, so the value stays well inside long long and cannot
        // overflow.
        value = value * 10 + (c - '0');
    }
    if (minus) value = -value;
    return true;
}

bool valid_name(std::string_view name, std::size_t most)
{
    // A name starts with an uppercase letter and then holds only uppercase letters, digits and
    // '_'. For example, "STEP0101" passes, while "vt_info" and "1ABC" fail.
    if (name.empty() || name.size() > most || !is_upper(name[0])) return false;
    for (char c : name)
        if (!is_upper(c) && !is_digit(c) && c != '_') return false;
    return true;
}

// "COLUMN = number" terms joined by " AND ".
bool valid_key(std::string_view key)
{
    // Trace of "RUN = 12 AND WAFER = -3": name RUN, number 12, " AND " found; then name WAFER,
    // number -3 with no " AND " after it, so true. An empty key skips the loop and reaches the
    // final true.
    while (!key.empty()) {
        const std::size_t eq = key.find(" = ");
        if (eq == std::string_view::npos || !valid_name(key.substr(0, eq), 10)) return false;
        key.remove_prefix(eq + 3);
        const std::size_t next = key.find(" AND ");
        long long number = 0;
        // With no " AND " left, substr(0, npos) takes the whole rest as the number.
        if (!parse_number(key.substr(0, next), number, 10, true)) return false;
        if (next == std::string_view::npos) return true;
        key.remove_prefix(next + 5);
        // A trailing " AND " with nothing after it fails rather than being taken as a finished
        // key.
        if (key.empty()) return false;
    }
    return true;
}

bool starts_with(std::string_view text, const std::string& prefix) { return text.substr(0, prefix.size()) == prefix; }

// An open descriptor of the log, closed when it ends.
class LogFd {
public:
    LogFd(const std::string& path, int flags) : path_(path)
    {
        // O_CLOEXEC keeps the descriptor, and with it the lock it may hold, out of any program
        // this process starts.
        fd_ = vsys::open_fd(path, flags | O_CLOEXEC, 0666, path);
    }
    ~LogFd()
    {
        // The destructor's close result is dropped; a caller that needs to see a late write error
        // uses close() first.
        if (fd_ >= 0) ::close(fd_);
    }
    LogFd(const LogFd&) = delete;
    LogFd& operator=(const LogFd&) = delete;
    int fd() const { return fd_; }
    // Closed with its result looked at: a close is where a file system may first say the disk is full.
    bool close()
    {
        const int fd = fd_;
        // Cleared before closing, so the destructor does not close the same number again, even
        // when the close fails.
        fd_ = -1;
        return vsys::close_fd(fd, path_);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// An open-file-description lock on one byte of the log: 0 for a turn at its contents, 1 for writing its rows.
bool lock_byte(int fd, short type, off_t byte)
{
    // The lock belongs to the open file description, not the process. Two descriptors opened
    // separately therefore conflict, even within one program. Locking a byte past the end of an
    // empty log is allowed.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    // F_OFD_SETLK never blocks; it retries only after a signal. When another description holds the
    // byte, it returns false with errno EAGAIN or EACCES, which take_turn waits on.
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The turn at the log's contents: another program holds it for one append or read, so it is waited for, a while:
// no longer than the lock wait in force (the board's drain waits for no lock).
bool take_turn(int fd, short type)
{
    // Example: turn_wait 5, a cap of 0.5 and a patience of 2 give min(5, max(0.5, 2)) = 2 seconds.
    // With no cap in force, the full 5 applies.
    double wait = turn_wait.load();
    if (const vsql::LockWaitCap* cap = vsql::LockWaitCap::current())
        wait = std::min(wait, std::max(cap->seconds(), turn_patience));
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
    auto pause = std::chrono::microseconds(100);
    bool counted = false;
    // At least one try is always made, because the deadline is checked only after a failure.
    while (!lock_byte(fd, type, 0)) {
        // Any error other than the lock being held fails at once, without waiting.
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() > until) return false;
        if (!counted) {
            counted = true;
            ++turns_waited;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 100 µs (200, 400, … 6400) and then stays at 10 ms, so a short
        // turn is caught quickly without spinning through a long one.
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}

std::string failure(const std::string& what, const std::string& path, int error)
{
    // For example, "Cannot write DIR/VT_OWED.LOG (No space left on device)".
    return vsys::strprintf("%s %s (%s)", what.c_str(), path.c_str(), std::strerror(error));
}

std::string held_past_turn(const std::string& what, const std::string& path)
{
    return vsys::strprintf("%s %s %s", what.c_str(), path.c_str(), kTurnTaken);
}

// Appends `record` at the end of the file open as `fd` (holding its turn) and puts it on the disk; a failed
// append is cut off again, so the next one begins at a record's start.
vsys::Result append_record(int fd, const std::string& path, const std::string& record)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return vsys::Result::failure(failure("Cannot read", path, errno));
    // The end is found with fstat and written to by an explicit seek. The caller's write turn is
    // what keeps two appends from landing at the same size.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string out;
    // A record cut off before (a kill, a full disk) is followed by a line of its own.
    if (size > 0) {
        char last = 0;
        if (vsys::read_at(fd, &last, 1, size - 1, path) != 1) return vsys::Result::failure(failure("Cannot read", path, errno));
        // Example: a log ending in "R 48 12" with no newline gets "\n" first. The new record then
        // starts a line, and parse_owed_log skips only the cut-off line as damage.
        if (last != '\n') out = "\n";
    }
    out += record;
    if (!vsys::seek_fd(fd, size, path)) return vsys::Result::failure(failure("Cannot write", path, errno));
    const bool written = vsys::write_all(fd, out.data(), out.size(), path);
    // Kept at once, because the sync or the truncate below may change errno before it is reported.
    const int error = errno;
    if (!written || !vsys::sync_data(fd, path)) {
        const int why = written ? errno : error;
        (void)vsys::truncate_fd(fd, size, path);
        return vsys::Result::failure(failure("Cannot write", path, why));
    }
    return vsys::Result::success();
}

vsys::Result append_to_log(const std::string& dir, const std::string& record)
{
    const std::string path = owed_log_path(dir);
    // Checked before the O_CREAT open, which would otherwise hide whether this call made the file
    // and so owes a directory sync.
    const bool existed = vsys::file_exists(path);
    LogFd log(path, O_RDWR | O_CREAT);
    if (log.fd() < 0) return vsys::Result::failure(failure("Cannot write", path, errno));
    // The turn is held until `log` closes, because closing the description releases its lock.
    if (!take_turn(log.fd(), F_WRLCK)) return vsys::Result::failure(held_past_turn("Cannot write", path));
    if (vsys::Result appended = append_record(log.fd(), path, record); !appended) return appended;
    // A log made now lasts only with its name on the disk.
    if (!existed) {
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dir_fd >= 0 && vsys::sync_directory_fd(dir_fd, path);
        const int error = errno;
        if (dir_fd >= 0) ::close(dir_fd);
        if (!synced) return vsys::Result::failure(failure("Cannot write", path, error));
    }
    // A failure at close still fails the append, although the record was already synced.
    if (!log.close()) return vsys::Result::failure(failure("Cannot write", path, errno));
    return vsys::Result::success();
}

// A record's head line at `pos`, "<kind> <number> <16-digit check>": its number and check, and where the line ends.
bool parse_record_head(std::string_view bytes, std::size_t pos, std::size_t& eol, std::string_view& number,
                       std::string_view& check)
{
    eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) return false;
    const std::string_view head = bytes.substr(pos, eol - pos);
    // Example head "R 48 0123456789abcdef": head[1] is ' ', the next space is at 4, 21 - 4 - 1 =
    // 16 check characters, number "48". The kind letter is left to the caller.
    const std::size_t space = head.find(' ', 2);
    if (head.size() < 4 || head[1] != ' ' || space == std::string_view::npos || head.size() - space - 1 != 16) return false;
    number = head.substr(2, space - 2);
    check = head.substr(space + 1);
    return true;
}

}  // namespace

std::size_t owed_record_bytes(std::string_view bytes)
{
    std::size_t eol = 0;
    std::string_view number, check;
    long long length = 0;
    if (!parse_record_head(bytes, 0, eol, number, check) || !parse_number(number, length, 6, false))
        return std::string_view::npos;
    // Head line, its '\n', the payload, and the closing '\n'. A 21-character head with length 48
    // gives 21 + 1 + 48 + 1 = 71.
    return eol + 1 + static_cast<std::size_t>(length) + 1;
}

// One row record at `pos`: its end, or npos when the bytes there are no whole, sound row record.
std::size_t parse_owed_row_at(std::string_view bytes, std::size_t pos, OwedRow& row)
{
    // "R <length> <check>"
    std::size_t eol = 0;
    std::string_view number, check;
    if (!parse_record_head(bytes, pos, eol, number, check)) return std::string_view::npos;
    long long length = 0;
    if (!parse_number(number, length, 6, false) || length > static_cast<long long>(kMostStatementBytes) * 2)
        return std::string_view::npos;
    const std::size_t begin = eol + 1;
    const std::size_t end = begin + static_cast<std::size_t>(length);
    // The payload must be followed by '\n' within `bytes`. A record that the end of `bytes` cuts
    // off, or whose length does not match, is refused here.
    if (end >= bytes.size() || bytes[end] != '\n') return std::string_view::npos;
    const std::string_view payload = bytes.substr(begin, static_cast<std::size_t>(length));
    // The check covers the length text as written plus the payload, so a changed length or any
    // changed byte gives npos.
    if (vsys::strprintf("%016llx", static_cast<unsigned long long>(fnv1a(std::string(number) + "\n" +
                                                                        std::string(payload)))) != check)
        return std::string_view::npos;
    std::string_view fields[4];
    std::string_view rest = payload;
    // Table, run, wafer and key are one line each; a key of "" is an empty line. Whatever follows
    // is the statement, which may hold newlines.
    for (auto& field : fields) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) return std::string_view::npos;
        field = rest.substr(0, nl);
        rest.remove_prefix(nl + 1);
    }
    long long run = 0, wafer = 0;
    // Nine digits keep the run inside int; six the wafer.
    if (!parse_number(fields[1], run, 9, false) || !parse_number(fields[2], wafer, 6, false)) return std::string_view::npos;
    row.table = std::string(fields[0]);
    row.run = static_cast<int>(run);
    row.wafer = static_cast<int>(wafer);
    row.key = std::string(fields[3]);
    row.sql = std::string(rest);
    // Checked again after parsing, because the bytes may come from another program's writing
    // rather than from owed_row_record.
    if (!owed_row_valid(row)) return std::string_view::npos;
    return end + 1;
}

// One mark at `pos`: its end, or npos.
std::size_t parse_owed_mark_at(std::string_view bytes, std::size_t pos, std::uint64_t& at)
{
    std::size_t eol = 0;
    std::string_view digits, check;
    if (!parse_record_head(bytes, pos, eol, digits, check)) return std::string_view::npos;
    long long number = 0;
    // The offset is read with up to 15 digits, and it is hashed exactly as written, as "W " plus
    // those digits.
    if (!parse_number(digits, number, 15, false)) return std::string_view::npos;
    const std::string mark = "W " + std::string(digits);
    if (vsys::strprintf("%016llx", static_cast<unsigned long long>(fnv1a(mark))) != check) return std::string_view::npos;
    at = static_cast<std::uint64_t>(number);
    return eol + 1;
}

bool owed_row_valid(const OwedRow& row)
{
    if (!valid_name(row.table, 8) || row.run < 0 || row.run > 999999999 || row.wafer < 0 || row.wafer > 999999 ||
        !valid_key(row.key))
        return false;
    if (row.sql.size() > kMostStatementBytes || row.sql.find('\0') != std::string::npos) return false;
    // Example for table "VT_INFO": "UPDATE VT_INFO SET A = 1" passes, but "UPDATE VT_INFO2 SET A =
    // 1" fails, because the prefix requires a space right after the table's name.
    return starts_with(row.sql, "INSERT INTO " + row.table + " ") || starts_with(row.sql, "UPDATE " + row.table + " SET ") ||
           starts_with(row.sql, "DELETE FROM " + row.table + " WHERE ");
}

std::string owed_row_record(const OwedRow& row)
{
    const std::string payload =
        row.table + "\n" + std::to_string(row.run) + "\n" + std::to_string(row.wafer) + "\n" + row.key + "\n" + row.sql;
    const std::string length = std::to_string(payload.size());
    // The check is over "48\n" plus the payload, the same bytes parse_owed_row_at hashes when
    // reading it back.
    return "R " + length + " " +
           vsys::strprintf("%016llx", static_cast<unsigned long long>(fnv1a(length + "\n" + payload))) + "\n" + payload +
           "\n";
}

std::string written_mark_record(std::uint64_t at)
{
    const std::string mark = "W " + std::to_string(at);
    return mark + " " + vsys::strprintf("%016llx", static_cast<unsigned long long>(fnv1a(mark))) + "\n";
}

OwedLogContents parse_owed_log(std::string_view bytes)
{
    OwedLogContents contents;
    std::vector<OwedEntry> rows;
    std::set<std::uint64_t> written;
    std::size_t pos = 0;
    // Dispatch is on a record's first byte. A line that begins neither 'R' nor 'W' is counted as
    // damage and skipped.
    while (pos < bytes.size()) {
        std::size_t end = std::string_view::npos;
        if (bytes[pos] == 'R') {
            OwedEntry entry;
            entry.at = pos;
            end = parse_owed_row_at(bytes, pos, entry.row);
            if (end != std::string_view::npos) rows.push_back(std::move(entry));
        } else if (bytes[pos] == 'W') {
            std::uint64_t at = 0;
            end = parse_owed_mark_at(bytes, pos, at);
            // Marks are gathered across the whole log before rows are filtered, so a mark is
            // honoured wherever it lies.
            if (end != std::string_view::npos) written.insert(at);
        }
        if (end == std::string_view::npos) {
            // No whole record here: read on from the next line that begins one.
            const std::size_t nl = bytes.find('\n', pos);
            // A damaged last line with no newline counts as damage up to the end of `bytes`.
            end = nl == std::string_view::npos ? bytes.size() : nl + 1;
            contents.damaged_bytes += end - pos;
        }
        pos = end;
    }
    contents.rows = rows.size();
    for (auto& entry : rows)
        if (!written.count(entry.at)) contents.owed.push_back(std::move(entry));
    return contents;
}

std::string owed_log_path(const std::string& dir) { return vsys::path_join(dir, kLogName); }

vsys::Result append_owed_row(const std::string& dir, const OwedRow& row)
{
    // The message shows only the first 80 bytes of the statement.
    if (!owed_row_valid(row))
        return vsys::Result::failure("The row for " + row.table + " cannot be kept: " + row.sql.substr(0, 80));
    return append_to_log(dir, owed_row_record(row));
}

vsys::Result append_owed_rows(const std::string& dir, const std::vector<OwedRow>& rows)
{
    std::string records;
    // Every row is checked before anything is written, so one unfit row keeps none of them. An
    // empty list writes nothing and succeeds.
    for (const OwedRow& row : rows) {
        if (!owed_row_valid(row))
            return vsys::Result::failure("The row for " + row.table + " cannot be kept: " + row.sql.substr(0, 80));
        records += owed_row_record(row);
    }
    return records.empty() ? vsys::Result::success() : append_to_log(dir, records);
}

vsys::Result mark_owed_row_written(const std::string& dir, std::uint64_t at)
{
    return append_to_log(dir, written_mark_record(at));
}

vsys::Result mark_owed_rows_written(const std::string& dir, const std::vector<std::uint64_t>& ats)
{
    if (ats.empty()) return vsys::Result::success();
    std::string marks;
    for (std::uint64_t at : ats) marks += written_mark_record(at);
    return append_to_log(dir, marks);
}

// A write takes the byte exclusively; reads take it shared and may run together.
bool take_owed_log_turn(int fd, bool write) { return take_turn(fd, write ? F_WRLCK : F_RDLCK); }

// The unlock's result is dropped; closing the description would also release it.
void give_owed_log_turn(int fd) { (void)lock_byte(fd, F_UNLCK, 0); }

std::string owed_log_failure(const std::string& what, const std::string& path, int error)
{
    return failure(what, path, error);
}

std::string owed_log_turn_failure(const std::string& what, const std::string& path)
{
    return held_past_turn(what, path);
}

bool read_owed_log(const std::string& dir, OwedLogContents& contents, std::string& why)
{
    // Contents are cleared first and filled only from `read` on success, so a failed read leaves
    // them empty while `why` says what went wrong.
    contents = {};
    OwedLogIndex index;
    OwedLogContents read;
    if (!for_each_owed_row(
            dir, [&](const OwedEntry& entry) {
                read.owed.push_back(entry);
                return true;
            },
            why, &index))
        return false;
    read.rows = index.rows();
    read.damaged_bytes = index.damaged_bytes();
    contents = std::move(read);
    return true;
}

namespace {

// Appends the log's damaged bytes to the file kept aside, each stretch of them after a line saying where in the log it
// was and how long: the rows around them were written, and a hole of a sparse log holds nothing to keep. A piece at a
// time; nothing of it when a write fails.
vsys::Result keep_log_aside(const std::string& dir, int log_fd, const std::string& path,
                            const std::vector<OwedLogIndex::Damage>& damage, std::uint64_t size,
                            std::uint64_t& base_out)
{
    const std::string aside = vsys::path_join(dir, kDamagedName);
    const bool existed = vsys::file_exists(aside);
    LogFd out(aside, O_WRONLY | O_CREAT);
    if (out.fd() < 0) return vsys::Result::failure(failure("Cannot write", aside, errno));
    struct stat st {};
    if (::fstat(out.fd(), &st) != 0) return vsys::Result::failure(failure("Cannot write", aside, errno));
    // The kept file's old size. undo truncates back to it, so earlier keepings stay and nothing of
    // this one is left after a failure.
    const auto base = static_cast<std::uint64_t>(st.st_size);
    base_out = base;
    auto undo = [&](int error) {
        (void)vsys::truncate_fd(out.fd(), base, aside);
        return vsys::Result::failure(failure("Cannot write", aside, error));
    };
    std::uint64_t to = base;
    auto put = [&](const char* bytes, std::size_t n) {
        // Writes at the explicit offset `to`; a short write counts as a failure.
        if (vsys::write_at(out.fd(), bytes, n, to, aside) != static_cast<long>(n)) return false;
        to += n;
        return true;
    };
    // One buffer of kOwedLogPiece bytes, however large the damage.
    std::string piece(kOwedLogPiece, '\0');
    for (const OwedLogIndex::Damage& d : damage) {
        // Clamped to the size read, in case a stretch runs past the log's end.
        const std::uint64_t end = std::min(d.at + d.bytes, size);
        std::uint64_t at = d.at;
        while (at < end) {
            const off_t data = ::lseek(log_fd, static_cast<off_t>(at), SEEK_DATA);
            // ENXIO means there is no data from `at` to the end, only a hole, so this stretch is
            // done. Any other lseek failure leaves `at` alone and copies from there.
            if (data < 0 && errno == ENXIO) break;
            if (data > static_cast<off_t>(at)) at = static_cast<std::uint64_t>(data);
            if (at >= end) break;
            const off_t hole = ::lseek(log_fd, static_cast<off_t>(at), SEEK_HOLE);
            const std::uint64_t stretch_end =
                hole > static_cast<off_t>(at) ? std::min(end, static_cast<std::uint64_t>(hole)) : end;
            // Example: 50 bytes of damage at 100 give "Damaged bytes of VT_OWED.LOG at 100, 50 of
            // them:\n", the 50 bytes, and "\n".
            const std::string head =
                vsys::strprintf("Damaged bytes of %s at %llu, %llu of them:\n", vsys::path_filename(path).c_str(),
                                static_cast<unsigned long long>(at), static_cast<unsigned long long>(stretch_end - at));
            if (!put(head.data(), head.size())) return undo(errno ? errno : EIO);
            while (at < stretch_end) {
                const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stretch_end - at));
                const long got = vsys::read_at(log_fd, piece.data(), want, at, path);
                // Zero means the log ended early, reported as EIO.
                if (got <= 0) {
                    const int error = got < 0 && errno ? errno : EIO;
                    (void)vsys::truncate_fd(out.fd(), base, aside);
                    return vsys::Result::failure(failure("Cannot read", path, error));
                }
                if (!put(piece.data(), static_cast<std::size_t>(got))) return undo(errno ? errno : EIO);
                at += static_cast<std::uint64_t>(got);
            }
            if (!put("\n", 1)) return undo(errno ? errno : EIO);
        }
    }
    if (!vsys::flush_at(aside) || !vsys::sync_data(out.fd(), aside)) return undo(errno ? errno : EIO);
    if (!existed) {
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = dir_fd >= 0 && vsys::sync_directory_fd(dir_fd, aside);
        const int error = errno;
        if (dir_fd >= 0) ::close(dir_fd);
        if (!synced) return undo(error);
    }
    if (!out.close()) return vsys::Result::failure(failure("Cannot write", aside, errno));
    return vsys::Result::success();
}

}  // namespace

vsys::Result clear_written_owed_log(const std::string& dir, OwedLogIndex* known)
{
    const std::string path = owed_log_path(dir);
    LogFd log(path, O_RDWR);
    if (log.fd() < 0) {
        if (errno == ENOENT) return vsys::Result::success();
        return vsys::Result::failure(failure("Cannot write", path, errno));
    }
    if (!take_turn(log.fd(), F_WRLCK)) return vsys::Result::failure(held_past_turn("Cannot write", path));
    OwedLogIndex own;
    OwedLogIndex& index = known ? *known : own;
    // UINT64_MAX reads all the way to the end, on from wherever a given index had stopped.
    if (!index.read_on(log.fd(), path, UINT64_MAX))
        return vsys::Result::failure(failure("Cannot read", path, errno ? errno : EIO));
    // An empty log, or any row still owed, is left untouched and counts as success.
    if (index.size() == 0 || index.owed() > 0) return vsys::Result::success();
    std::uint64_t aside_before = 0;
    const bool aside = index.damaged_bytes() > 0;
    // Damage is copied aside before the truncate, so it is never thrown away unread.
    if (aside)
        if (vsys::Result kept = keep_log_aside(dir, log.fd(), path, index.damage(), index.size(), aside_before); !kept)
            return kept;
    if (!vsys::truncate_fd(log.fd(), 0, path)) {
        const int error = errno;
        // The log is whole: its copy aside goes, or a later clear would keep it twice.
        if (aside) {
            const std::string aside_path = vsys::path_join(dir, kDamagedName);
            LogFd out(aside_path, O_WRONLY);
            // Returns the aside file to its old size, so a later clear of this same log does not
            // copy the damage twice.
            if (out.fd() >= 0) (void)(vsys::truncate_fd(out.fd(), aside_before, aside_path) &&
                                      vsys::sync_data(out.fd(), aside_path));
        }
        return vsys::Result::failure(failure("Cannot write", path, error));
    }
    if (!vsys::sync_data(log.fd(), path)) return vsys::Result::failure(failure("Cannot write", path, errno));
    if (!log.close()) return vsys::Result::failure(failure("Cannot write", path, errno));
    return vsys::Result::success();
}

void set_owed_log_turn_wait(double seconds) { turn_wait = seconds; }

// Patience only rises in nested scopes. An outer 2 with an inner 1 stays 2, and each destructor
// restores the value found at its construction.
OwedLogTurnPatience::OwedLogTurnPatience(double seconds) : outer_(turn_patience)
{
    turn_patience = std::max(turn_patience, seconds);
}

OwedLogTurnPatience::~OwedLogTurnPatience() { turn_patience = outer_; }

unsigned long owed_log_turns_waited() { return turns_waited.load(); }

bool owed_log_turn_taken(const std::string& why)
{
    const std::string taken = kTurnTaken;
    // Matches only when the message ends with kTurnTaken.
    return why.size() >= taken.size() && why.compare(why.size() - taken.size(), taken.size(), taken) == 0;
}

OwedWriterLock::OwedWriterLock(const std::string& dir)
{
    const std::string path = owed_log_path(dir);
    // Opened without O_CREAT: with no log, open_error_ is ENOENT and nothing is held.
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) open_error_ = errno;
    // Byte 1 is separate from the turn byte 0, so holding it does not block appends or reads. When
    // another description holds it, holds() is false with open_error_ 0. The lock lasts until the
    // destructor closes fd_.
    if (fd_ >= 0 && !lock_byte(fd_, F_WRLCK, 1)) {
        ::close(fd_);
        fd_ = -1;
    }
}

OwedWriterLock::~OwedWriterLock()
{
    if (fd_ >= 0) ::close(fd_);
}
