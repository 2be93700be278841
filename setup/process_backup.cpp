// Keeps aside what a save onto a process may change and puts it back when the save fails part way, or at the next
// start when the program ended part way.
#include "setup/process_backup.h"

#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "core/db_statement.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/later_notices.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "platform/sql/table_copy.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "setup/setup_paths.h"

namespace {

constexpr const char* kFolderPrefix = ".SAVEAS.";
constexpr const char* kManifest = "KEPT";
constexpr const char* kDone = "DONE";
constexpr const char* kLock = "LOCK";

// A folder of copies goes whole: its list first, so that a kill part way leaves nothing a start would put back.
void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(vsys::path_join(path, kManifest), ignored);
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

FolderLock::FolderLock(const std::string& folder)
{
    const std::string path = vsys::path_join(folder, kLock);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) release();
}

void FolderLock::release()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string reason_in_sentence(std::string text)
{
    const auto strip = [&text] {
        while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    };
    strip();
    const std::string nothing = "Nothing was changed";
    if (text.size() > nothing.size() && text.compare(text.size() - nothing.size(), nothing.size(), nothing) == 0) {
        text.erase(text.size() - nothing.size());
        strip();
    }
    return text;
}

namespace {

// A place as the list keeps it: inside the working directory, relative to it.
std::string listed_path(const std::string& directory, const std::string& path)
{
    const std::string prefix = directory + "/";
    if (!directory.empty() && path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
        return path.substr(prefix.size());
    return path;
}

std::string real_path(const std::string& directory, const std::string& listed)
{
    return !listed.empty() && listed[0] == '/' ? listed : vsys::path_join(directory, listed);
}

// What tells a file changed since it was kept aside: replaced (another inode), written or resized.
std::optional<FileStamp> stamp_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The header row of process `number` as the texts of its columns, read in one statement; false with `error`.
bool read_header(int number, KeptManifest& manifest, std::string& error)
{
    SqlErrorCapture errors;
    std::string columns;
    for (const char* column : kHeaderColumns) columns += std::string(columns.empty() ? "" : ", ") + column;
    DbStatement st(hdbc, vsys::strprintf("SELECT %s FROM VT_INFO WHERE RUN_NUM = %d", columns.c_str(), -number));
    if (!st.ok()) {
        if (DBError() == DB_NO_SUCH_TABLE) {
            manifest.header_found = false;
            return true;
        }
        error = errors.any() ? errors.first() : database_error_text();
        return false;
    }
    constexpr int kWidth = 129;
    char buffers[13][kWidth] = {};
    long status[13] = {};
    for (int i = 0; i < 13; ++i) {
        status[i] = kWidth;
        if (DBBindColChar(st.handle(), i + 1, kWidth, buffers[i], &status[i], "") != 0) {
            error = errors.any() ? errors.first() : database_error_text();
            return false;
        }
    }
    const int fetch = DBFetchNext(st.handle());
    if (fetch != 0 && fetch != 1) {
        error = errors.any() ? errors.first() : database_error_text();
        return false;
    }
    manifest.header_found = fetch == 0;
    manifest.header.clear();
    if (manifest.header_found)
        for (int i = 0; i < 13; ++i) {
            KeptHeaderValue value;
            value.text = buffers[i];
            value.null = status[i] == -2;
            if (value.null) value.text.clear();
            // A number that cannot be read back as one is no value to put back later.
            if (!value.null && numeric_header_column(i) && !numeric_text(value.text)) {
                error = vsys::strprintf("its column %s reads \"%s\", which is no number", kHeaderColumns[i],
                                        value.text.c_str());
                return false;
            }
            manifest.header.push_back(std::move(value));
        }
    if (st.close() != 0 || errors.any()) {
        error = errors.any() ? errors.first() : database_error_text();
        return false;
    }
    return true;
}

// The header row put back as kept: the row there now goes, the kept one comes again. Safe to run again after a kill
// part way. "" when done, else the reason.
std::string put_header_back(const KeptManifest& manifest)
{
    SqlErrorCapture errors;
    const auto failed = [&] { return errors.any() ? errors.first() : database_error_text(); };
    const int removed =
        DBImmediateSQL(hdbc, vsys::strprintf("DELETE FROM VT_INFO WHERE RUN_NUM = %d", -manifest.process).c_str());
    if (removed != 0 && removed != DB_NO_SUCH_TABLE) return failed();
    if (!manifest.header_found) return {};
    std::string names, values;
    for (std::size_t i = 0; i < manifest.header.size(); ++i) {
        const KeptHeaderValue& v = manifest.header[i];
        names += std::string(i ? ", " : "") + kHeaderColumns[i];
        values += i ? ", " : "";
        if (v.null)
            values += "NULL";
        else if (numeric_header_column(static_cast<int>(i)))
            values += v.text.substr(v.text.find_first_not_of(' '),
                                    v.text.find_last_not_of(' ') - v.text.find_first_not_of(' ') + 1);
        else
            values += "'" + sql_quote(v.text.c_str()) + "'";
    }
    const std::string insert = "INSERT INTO VT_INFO (" + names + ") VALUES (" + values + ")";
    if (DBImmediateSQL(hdbc, insert.c_str()) != 0 || errors.any()) return failed();
    return {};
}

// Puts back each part of `manifest` from the copies in `folder` (every one is tried); the parts that could not be,
// and the first reason, are noted.
void put_parts_back(const std::string& directory, const std::string& folder, const KeptManifest& manifest,
                    bool with_header, std::string& parts, std::string& first,
                    const std::function<bool(std::size_t)>& as_kept = {})
{
    const auto note = [&](const std::string& part, const std::string& why) {
        parts += (parts.empty() ? "" : ", ") + part;
        if (first.empty()) first = reason_in_sentence(why);
    };
    for (std::size_t i = 0; i < manifest.parts.size(); ++i) {
        const KeptPart& k = manifest.parts[i];
        if (k.folder || (as_kept && as_kept(i))) continue;
        const std::string path = real_path(directory, k.path);
        const std::string copy = k.copy.empty() ? "" : vsys::path_join(folder, k.copy);
        std::string error;
        if (!k.table.empty()) {
            // The copy may have put the table under its exact name beside one of another case.
            const std::string now = existing_table_file(directory, manifest.process, k.table.c_str());
            if (now != path && !vsql::remove_table_file(now, error))
                note(vsys::path_filename(now), error);
            else if (!copy.empty() ? !vsql::copy_table_file(copy, path, error) : !vsql::remove_table_file(path, error))
                note(vsys::path_filename(path), error);
        } else {
            const vsys::Result back = copy.empty() ? vsys::delete_file_if_present(path) : vsys::copy_file(copy, path);
            if (!back) note(vsys::path_filename(path), back.error);
        }
    }
    if (!with_header) return;
    if (const std::string why = put_header_back(manifest); !why.empty())
        note(vsys::strprintf("the header row of process %d in VT_INFO", manifest.process), why);
}

std::optional<std::string> read_whole(const std::string& path)
{
    vsys::FilePtr in = vsys::open_file(path, "rb");
    if (!in) return std::nullopt;
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) text.append(buffer, got);
    if (std::ferror(in.get())) return std::nullopt;
    return text;
}

// One folder a killed program left: put back unless its save came to its end or had changed nothing yet.
void settle_folder(const std::string& directory, const std::string& folder)
{
    const std::string manifest_path = vsys::path_join(folder, kManifest);
    if (vsys::file_exists(vsys::path_join(folder, kDone)) || !std::filesystem::exists(manifest_path)) {
        remove_tree(folder);
        return;
    }
    std::string why = "it cannot be read";
    std::optional<KeptManifest> manifest;
    if (const std::optional<std::string> text = read_whole(manifest_path)) manifest = parse_manifest(*text, why);
    if (!manifest) {
        MessagePopup("Save Error",
                     vsys::strprintf("A save that the end of the program cut short left what it kept aside in %s, but "
                                     "the list of it is damaged (%s): nothing was put back, and the folder is kept.",
                                     folder.c_str(), why.c_str())
                         .c_str());
        return;
    }
    std::string parts, first;
    put_parts_back(directory, folder, *manifest, true, parts, first);
    if (!parts.empty()) {
        MessagePopup("Save Error",
                     vsys::strprintf("A save of process %d that the end of the program cut short could not be undone "
                                     "wholly: %s could not be put back (%s).  What it kept aside stays in %s.",
                                     manifest->process, parts.c_str(), first.c_str(), folder.c_str())
                         .c_str());
        return;
    }
    remove_tree(folder);
    log_line(vsys::strprintf("A save of process %d that the end of the program cut short was undone.",
                             manifest->process));
}

}  // namespace

std::string process_backup_folder(const std::string& directory)
{
    return vsys::path_join(directory, vsys::strprintf("%s%ld", kFolderPrefix, static_cast<long>(::getpid())));
}

void settle_left_process_backups(const std::string& directory)
{
    const std::string prefix = kFolderPrefix;
    std::error_code error;
    std::vector<std::string> left;
    // A folder that cannot be listed (or listed to its end) keeps what it holds until the next start.
    for (std::filesystem::directory_iterator it(directory.empty() ? "." : directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string pid = name.substr(prefix.size());
        if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        left.push_back(entry.path().string());
    }
    if (error) return;
    for (const std::string& path : left) {
        // A program that is saving holds its folder's lock: its copies are left alone.
        if (const FolderLock lock(path); lock.holds()) settle_folder(directory, path);
    }
}

ProcessBackup::ProcessBackup(std::string directory, int number, std::string setup_file)
    : directory_(std::move(directory)),
      number_(number),
      setup_file_(std::move(setup_file)),
      folder_(process_backup_folder(directory_))
{
    manifest_.process = number_;
}

ProcessBackup::~ProcessBackup() { remove_folder(); }

void ProcessBackup::remove_folder()
{
    if (folder_made_ && !keep_folder_) remove_tree(folder_);
    folder_made_ = false;
    lock_.reset();
}

vsys::Result ProcessBackup::keep_file(const std::string& path, const char* table)
{
    KeptPart kept {table ? table : "", listed_path(directory_, path), "", vsys::directory_exists(path)};
    if (!kept.folder && vsys::file_exists(path)) {
        kept.copy = vsys::path_filename(path);
        const std::string copy = vsys::path_join(folder_, kept.copy);
        std::string error;
        if (table) {
            if (!vsql::copy_table_file(path, copy, error)) error = reason_in_sentence(error);
        } else if (const vsys::Result copied = vsys::copy_file(path, copy); !copied) {
            error = reason_in_sentence(copied.error);
        }
        if (!error.empty())
            return vsys::Result::failure(
                vsys::strprintf("%s could not be kept aside (%s)", vsys::path_filename(path).c_str(), error.c_str()));
    }
    manifest_.parts.push_back(std::move(kept));
    stamps_.push_back(stamp_of(path));
    return vsys::Result::success();
}

vsys::Result ProcessBackup::keep()
{
    // A folder of this program's is what an earlier save could not put back: that goes back first (or is told), never
    // under this save's copies.
    if (vsys::directory_exists(folder_)) {
        if (const FolderLock lock(folder_); lock.holds()) settle_folder(directory_, folder_);
    }
    if (vsys::directory_exists(folder_))
        return vsys::Result::failure(vsys::strprintf("what an earlier save kept aside in %s could not be put back yet",
                                                     folder_.c_str()));
    if (const vsys::Result made = vsys::make_directory(folder_); !made)
        return vsys::Result::failure(vsys::strprintf("the folder %s for what the save may change could not be made (%s)",
                                                     vsys::path_filename(folder_).c_str(), reason_in_sentence(made.error).c_str()));
    folder_made_ = true;
    lock_.emplace(folder_);
    if (!lock_->holds())
        return vsys::Result::failure(vsys::strprintf("the folder %s for what the save may change could not be locked (%s)",
                                                     vsys::path_filename(folder_).c_str(), std::strerror(errno)));
    for (const char* table : kProcessTables)
        if (vsys::Result kept = keep_file(existing_table_file(directory_, number_, table), table); !kept) return kept;
    for (auto path : {por_trace_path, interval_path})
        if (vsys::Result kept = keep_file(path(directory_, number_), nullptr); !kept) return kept;
    if (vsys::Result kept = keep_file(setup_file_, nullptr); !kept) return kept;
    if (std::string error; !read_header(number_, manifest_, error))
        return vsys::Result::failure(vsys::strprintf("the header row of process %d in VT_INFO could not be read (%s)",
                                                     number_, reason_in_sentence(error).c_str()));
    header_kept_ = true;
    // Last: a start after a kill puts back only what this list names, and only once all of it is kept.
    if (const vsys::Result listed = vsys::write_file_atomic(vsys::path_join(folder_, kManifest), manifest_text(manifest_));
        !listed)
        return vsys::Result::failure(vsys::strprintf("the list of what was kept aside could not be written (%s)",
                                                     reason_in_sentence(listed.error).c_str()));
    return vsys::Result::success();
}

vsys::Result ProcessBackup::mark_done()
{
    return vsys::write_file_atomic(vsys::path_join(folder_, kDone), "done\n");
}

vsys::Result ProcessBackup::unmark_done() { return vsys::delete_file_if_present(vsys::path_join(folder_, kDone)); }

vsys::Result ProcessBackup::put_back()
{
    // Only what the save changed goes back: a part as it was kept (the other program's write since included) is left.
    const auto as_kept = [this](std::size_t i) {
        const KeptPart& k = manifest_.parts[i];
        const std::string path = real_path(directory_, k.path);
        if (!k.table.empty() && existing_table_file(directory_, number_, k.table.c_str()) != path) return false;
        return i < stamps_.size() && stamp_of(path) == stamps_[i];
    };
    bool header_changed = header_kept_;
    if (header_kept_) {
        KeptManifest now;
        std::string error;
        header_changed = !read_header(number_, now, error) || now.header_found != manifest_.header_found ||
                         now.header != manifest_.header;
    }
    std::string parts, first;
    put_parts_back(directory_, folder_, manifest_, header_changed, parts, first, as_kept);
    if (parts.empty()) {
        // Gone at once: a kill while the message is up must not put anything back again.
        remove_folder();
        return vsys::Result::success();
    }
    // The copies stay for the next start (or the next save), which puts the rest back: a mark of the save's end goes,
    // or they would be thrown away unread.
    if (const vsys::Result unmarked = unmark_done(); !unmarked)
        return vsys::Result::failure(vsys::strprintf("%s (%s); what was kept aside in %s cannot be put back "
                                                     "later either: %s",
                                                     parts.c_str(), first.c_str(), folder_.c_str(),
                                                     reason_in_sentence(unmarked.error).c_str()));
    keep_folder_ = true;
    return vsys::Result::failure(vsys::strprintf("%s (%s); what was kept aside stays in %s and is put back at the "
                                                 "next start",
                                                 parts.c_str(), first.c_str(), folder_.c_str()));
}
