// A table file read into memory: opened, loaded, its signature, brought up to date, its order notes.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_load.h"
#include "platform/sql/dbf_hooks.h"
#include "platform/sql/dbf_shapelib.h"
#include "platform/sql/order_notes.h"
#include "platform/sql/table_damage.h"
#include "platform/sql/table_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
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

std::map<std::string, std::weak_ptr<DbfTable>>& registry()
{
    static std::map<std::string, std::weak_ptr<DbfTable>> tables;
    return tables;
}

// About 64 KB of records per block: one read each, few enough to keep a table of years.
constexpr std::size_t kBlockBytes = 64 * 1024;

FileSignature signature_of(const struct stat& st)
{
    FileSignature s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    coarsen_times(s);
    return s;
}

}  // namespace

// Of a file this process holds open: no look-up of its path.
std::optional<FileSignature> open_file_signature(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return signature_of(st);
}

std::optional<FileSignature> file_signature(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return signature_of(st);
}

std::optional<std::vector<DbfField>> inspect_dbf_file(const std::string& path, std::string& error)
{
    auto size = vsys::file_size(path);
    vsys::FilePtr f = size ? vsys::open_file(path, "rb") : nullptr;
    if (!f) {
        error = "it cannot be opened";
        return std::nullopt;
    }
    unsigned char head[32];
    if (*size < 32 || std::fread(head, 1, 32, f.get()) != 32) {
        error = "it is too short for a dBase header";
        return std::nullopt;
    }
    auto le16 = [](const unsigned char* p) { return static_cast<std::uint64_t>(p[0] | p[1] << 8); };
    const std::uint64_t records = static_cast<std::uint64_t>(head[4]) | static_cast<std::uint64_t>(head[5]) << 8 |
                                  static_cast<std::uint64_t>(head[6]) << 16 | static_cast<std::uint64_t>(head[7]) << 24;
    const std::uint64_t header_length = le16(head + 8), record_length = le16(head + 10);
    if ((head[0] & 0x07) != 0x03 || header_length < 65 || header_length > *size || (header_length - 33) % 32 > 1) {
        error = "its header is not that of a dBase III table";
        return std::nullopt;
    }
    std::vector<DbfField> fields;
    int offset = 1;
    for (std::uint64_t at = 32; at + 32 < header_length + 1; at += 32) {
        unsigned char d[32];
        if (std::fread(d, 1, 1, f.get()) != 1) break;
        if (d[0] == 0x0D) break;
        if (std::fread(d + 1, 1, 31, f.get()) != 31) {
            error = "its field list is cut short";
            return std::nullopt;
        }
        DbfField field;
        field.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        field.type = static_cast<char>(d[11]);
        field.width = d[16];
        field.decimals = d[17];
        field.offset = offset;
        const bool named = !field.name.empty() && std::all_of(field.name.begin(), field.name.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        });
        if (!named || std::strchr("CNFDLM", field.type) == nullptr || field.type == '\0' || field.width == 0) {
            error = "its field list is not that of a dBase table";
            return std::nullopt;
        }
        offset += field.width;
        fields.push_back(field);
    }
    if (fields.empty() || static_cast<std::uint64_t>(offset) != record_length) {
        error = "its record length does not match its fields";
        return std::nullopt;
    }
    if (header_length + records * record_length > *size) {
        error = "it holds fewer records than its header declares";
        return std::nullopt;
    }
    // The engine itself must read it as well.
    std::string why;
    auto table = DbfTable::open(path, why);
    if (!table || table->fields().size() != fields.size() || table->record_count() != static_cast<int>(records)) {
        error = why.empty() ? "it cannot be read as a dBase table" : why;
        return std::nullopt;
    }
    return fields;
}

DbfTable::DbfTable(std::string path) : path_(std::move(path)) {}

DbfTable::ReadHandle::~ReadHandle()
{
    if (fd_ >= 0) ::close(fd_);
}

DbfTable::ReadHandle& DbfTable::ReadHandle::operator=(ReadHandle&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DbfTable::~DbfTable()
{
    // A statement still open never ended: taken back, never left half written (when that fails, its journal puts
    // the file back at the next opening).
    std::string ignored;
    (void)take_back(ignored);
    close_handle();
}

void DbfTable::close_handle()
{
    if (handle_) {
        // A statement's writes reached the file with its flush or were taken back; nothing else of shapelib's
        // may reach it, nor its header rewritten over rows another program may have appended since.
        DBFHandle h = static_cast<DBFHandle>(handle_);
        forget_current_record(h);
        skip_header_rewrite(h);
        DBFClose(h);
        handle_ = nullptr;
    }
}

std::shared_ptr<DbfTable> DbfTable::open(const std::string& path, std::string& error) { return open(path, error, -1, {}); }

std::shared_ptr<DbfTable> DbfTable::open(const std::string& path, std::string& error, int fd, std::string_view known,
                                         const LockBound& bound)
{
    auto& tables = registry();
    for (auto it = tables.begin(); it != tables.end();) it = it->second.expired() ? tables.erase(it) : std::next(it);
    std::shared_ptr<DbfTable> table = tables[path].lock();
    // A copy in memory already is brought up to date from the path, as any other.
    if (table && fd >= 0) ::close(fd);
    if (!table) {
        table.reset(new DbfTable(path));
        if (!table->load(error, fd, known, bound)) {
            tables.erase(path);
            return nullptr;
        }
        tables[path] = table;
        return table;
    }
    Freshness f = table->refresh(error, bound);
    if (f == Freshness::missing || f == Freshness::failed) return nullptr;
    return table;
}

bool DbfTable::load(std::string& error, int fd, std::string_view known, const LockBound& bound)
{
    // A statement still open is taken back before the file is read again: none is left half written.
    std::string ignored;
    (void)take_back(ignored);
    close_handle();
    // Opened once: shapelib, the reader and the lock are all on the one file found now, even when
    // another takes its name meanwhile.
    ReadHandle reader;
    HeldLock reading;
    for (int attempt = 0;; ++attempt) {
        if (fd < 0) {
            fd = open_file();
            known = {};
        }
        if (fd < 0) {
            error = errno == EISDIR ? damaged_table_message(path_, kIsDirectory)
                                    : "The table file " + path_ + " does not exist";
            return false;
        }
        reader = ReadHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        const Settled settled = reader ? settle(reader.fd(), reading, error, bound) : Settled::failed;
        if (settled == Settled::ok) break;
        ::close(fd);
        fd = -1;
        if (settled == Settled::failed) return false;
        // Another file took the name while this one was opened: that one is read.
        if (attempt == 3) {
            error = "The table file " + path_ + " is not read: other programs keep putting another file in its place";
            return false;
        }
    }
    auto sig = open_file_signature(fd);
    const bool read_write = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    DBFHandle h = sig ? open_dbf(path_, writable_, fd, known) : nullptr;
    if (!sig) ::close(fd);
    writable_ = writable_ && read_write;
    // Read under the lock, a file is never met in the middle of a write (its header is written after its records):
    // one shorter than its header declares is damaged, and is neither read as a shorter table nor written.
    if (!h) {
        unsigned char head[32] = {};
        const long got = sig ? vsys::read_at(reader.fd(), head, sizeof head, 0, path_, known) : -1;
        const std::string damage =
            got < 0 ? std::string() : table_file_damage(head, static_cast<std::size_t>(got), sig->size);
        error = damage.empty() ? "The table file " + path_ + " cannot be read as a dBase file"
                               : damaged_table_message(path_, damage);
        return false;
    }
    const int declared = DBFGetRecordCount(h);
    const std::uint64_t declared_end =
        static_cast<std::uint64_t>(header_length_of(h)) +
        static_cast<std::uint64_t>(std::max(declared, 0)) * static_cast<std::uint64_t>(record_length_of(h));
    if (declared < 0 || declared_end > sig->size) {
        skip_header_rewrite(h);
        DBFClose(h);
        error = damaged_table_message(path_, kFewerRecords);
        return false;
    }
    stamp_ = sig && coarse_times(*sig) ? read_change_count(path_) : 0;
    std::vector<DbfField> fields;
    int nfields = DBFGetFieldCount(h);
    for (int i = 0; i < nfields; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFGetFieldInfo(h, i, name, &width, &decimals);
        DbfField f;
        f.name = name;
        f.type = DBFGetNativeFieldType(h, i);
        f.width = width;
        f.decimals = decimals;
        f.offset = field_offset_of(h, i);
        fields.push_back(f);
    }
    bool same_columns = fields.size() == fields_.size();
    for (std::size_t i = 0; same_columns && i < fields.size(); ++i)
        same_columns = fields[i].name == fields_[i].name && fields[i].type == fields_[i].type &&
                       fields[i].width == fields_[i].width && fields[i].decimals == fields_[i].decimals &&
                       fields[i].offset == fields_[i].offset;
    if (!same_columns) ++schema_version_;
    // The file read before, to tell whether its rows keep their numbers; the one before it while that is still
    // untold (a reading since failed).
    EarlierFile before{std::move(reader_), static_cast<std::uint64_t>(header_length_), static_cast<std::uint64_t>(record_length_),
                       count_, std::move(blocks_)};
    if (unchecked_) before = std::move(*unchecked_);
    unchecked_.reset();
    ++data_version_;
    fields_ = std::move(fields);
    record_length_ = record_length_of(h);
    header_length_ = header_length_of(h);
    // Every record the header declares is in the file (checked above).
    count_ = declared;
    readable_rows_ = count_;
    // The records are read when a statement reaches them, through this descriptor,
    // which stays on the file found now even when another replaces it.
    reader_ = std::move(reader);
    block_rows_ = std::max<std::size_t>(1, kBlockBytes / static_cast<std::size_t>(std::max(record_length_, 1)));
    blocks_.clear();
    blocks_.resize((static_cast<std::size_t>(count_) + block_rows_ - 1) / block_rows_ + 1);
    handle_ = h;
    signature_ = *sig;
    signature_seen_ns_ = file_clock_ns();
    known_signature_ = *sig;
    if (!known.empty() && known.size() == sig->size && known.size() <= kWholeReadBytes) known_bytes_.assign(known);
    else known_bytes_.clear();
    dirty_ = false;
    read_fault_ = ReadFault::none;
    pending_deletes_.clear();
    indexes_.clear();
    indexes_.resize(fields_.size());
    multi_orders_.clear();
    ascending_.assign(fields_.size(), false);
    noted_ = ascending_;
    read_order_note(*sig);
    // Rows read before keep their numbers unless rows were removed or moved: statements that read them write by them.
    const NumbersKept kept = !same_columns || !before.reader
                                 ? NumbersKept::no
                                 : records_kept(before.reader.fd(), before.header, before.record, before.rows, before.held, numbers_held_ > 0);
    if (kept == NumbersKept::no) ++layout_version_;
    if (kept == NumbersKept::unknown) {
        // The file now could not be read: the table is not read (nor written by those numbers) until a reading of it
        // compares them again.
        read_fault_ = ReadFault::unreadable;
        unchecked_ = std::move(before);
    }
    ++file_reads_;
    // No answer kept of the file as read before is taken for one of this file.
    edits_.clear();
    edits_from_ = data_version_;
    return true;
}

void DbfTable::read_order_note(const FileSignature& signature)
{
    if (count_ < kOrderNotedFromRows || !reader_) return;
    std::string header(static_cast<std::size_t>(header_length_), '\0');
    if (vsys::read_at(reader_.fd(), header.data(), header.size(), 0, path_) != static_cast<long>(header.size())) return;
    // The note must describe the file that was read, not one that changed while it was opened.
    auto now = file_signature(path_);
    if (!now || !(*now == signature)) return;
    for (int field : noted_ascending_fields(path_, signature, header))
        if (field >= 0 && static_cast<std::size_t>(field) < fields_.size() && fields_[field].numeric())
            ascending_[field] = noted_[field] = true;
}

void DbfTable::write_order_note(bool file_changed)
{
    // Rows read while the file could not be read as it was are no rows of it: nothing is noted of them.
    if (count_ < kOrderNotedFromRows || dirty_ || !reader_ || read_fault_ != ReadFault::none) return;
    if (file_changed ? std::find(ascending_.begin(), ascending_.end(), true) == ascending_.end() : ascending_ == noted_) return;
    // Only for the file as memory knows it: nothing else wrote it since it was read or flushed.
    auto before = file_signature(path_);
    if (!before || !(*before == signature_)) return;
    std::string header(static_cast<std::size_t>(header_length_), '\0');
    if (vsys::read_at(reader_.fd(), header.data(), header.size(), 0, path_) != static_cast<long>(header.size())) return;
    auto after = file_signature(path_);
    if (!after || !(*after == *before)) return;
    std::vector<int> fields;
    for (std::size_t f = 0; f < ascending_.size(); ++f)
        if (ascending_[f]) fields.push_back(static_cast<int>(f));
    note_ascending_fields(path_, *before, header, fields);
    noted_ = ascending_;
}

DbfTable::Freshness DbfTable::refresh(std::string& error, const LockBound& bound)
{
    auto sig = file_signature(path_);
    if (!sig) {
        close_handle();
        return Freshness::missing;
    }
    if (read_fault_ == ReadFault::none && *sig == signature_ && !(times_may_hide_change(signature_, signature_seen_ns_) && !file_as_read()))
        return Freshness::same;
    if (!load(error, -1, {}, bound)) return Freshness::failed;
    return Freshness::reloaded;
}

int DbfTable::field_index(const std::string& name) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (strcasecmp(fields_[i].name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace vsql
