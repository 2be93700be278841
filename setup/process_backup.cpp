// Keeps aside what a save onto a process may change and puts it back when the save fails part way.
#include "setup/process_backup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/globals.h"
#include "core/run_table.h"
#include "core/sql_access.h"
#include "core/table_roles.h"
#include "core/trace_file.h"
#include "platform/sql/table_copy.h"
#include "platform/sys/format.h"
#include "setup/setup_paths.h"

namespace {

constexpr const char* kFolderPrefix = ".SAVEAS.";

bool process_running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// A folder of copies goes whole; what stays of it (told by no one) is removed at the next start.
void remove_tree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A reason as it goes inside a sentence: without its full stop, nor the table layer's word that nothing changed,
// which the save says of itself.
std::string trimmed(std::string text)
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

}  // namespace

std::string process_backup_folder(const std::string& directory)
{
    return vsys::path_join(directory, vsys::strprintf("%s%ld", kFolderPrefix, static_cast<long>(::getpid())));
}

void clear_left_process_backups(const std::string& directory)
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
        if (!process_running(std::stol(pid))) left.push_back(entry.path().string());
    }
    for (const std::string& path : left) remove_tree(path);
}

ProcessBackup::ProcessBackup(std::string directory, int number, std::string setup_file)
    : directory_(std::move(directory)),
      number_(number),
      setup_file_(std::move(setup_file)),
      folder_(process_backup_folder(directory_))
{
}

ProcessBackup::~ProcessBackup() { remove_folder(); }

void ProcessBackup::remove_folder()
{
    if (folder_made_) remove_tree(folder_);
    folder_made_ = false;
}

vsys::Result ProcessBackup::keep_file(const std::string& path, const char* table)
{
    Kept kept {path, "", table, vsys::directory_exists(path)};
    if (!kept.folder && vsys::file_exists(path)) {
        kept.copy = vsys::path_join(folder_, vsys::path_filename(path));
        std::string error;
        if (table) {
            if (!vsql::copy_table_file(path, kept.copy, error)) error = trimmed(error);
        } else if (const vsys::Result copied = vsys::copy_file(path, kept.copy); !copied) {
            error = trimmed(copied.error);
        }
        if (!error.empty())
            return vsys::Result::failure(
                vsys::strprintf("%s could not be kept aside (%s)", vsys::path_filename(path).c_str(), error.c_str()));
    }
    kept_.push_back(std::move(kept));
    return vsys::Result::success();
}

vsys::Result ProcessBackup::keep()
{
    // A folder of this program left by an earlier save is no copy of this one.
    if (vsys::directory_exists(folder_)) remove_tree(folder_);
    if (const vsys::Result made = vsys::make_directory(folder_); !made)
        return vsys::Result::failure(vsys::strprintf("the folder %s for what the save may change could not be made (%s)",
                                                     vsys::path_filename(folder_).c_str(), trimmed(made.error).c_str()));
    folder_made_ = true;
    for (const char* table : kProcessTables)
        if (vsys::Result kept = keep_file(existing_table_file(directory_, number_, table), table); !kept) return kept;
    for (auto path : {por_trace_path, interval_path})
        if (vsys::Result kept = keep_file(path(directory_, number_), nullptr); !kept) return kept;
    if (vsys::Result kept = keep_file(setup_file_, nullptr); !kept) return kept;
    SqlErrorCapture errors;
    header_ = info_table_record(hdbc, -number_);
    if (errors.any())
        return vsys::Result::failure(vsys::strprintf("the header row of process %d in VT_INFO could not be read (%s)",
                                                     number_, trimmed(errors.first()).c_str()));
    header_kept_ = true;
    return vsys::Result::success();
}

vsys::Result ProcessBackup::put_back()
{
    std::string parts, first;
    const auto note = [&](const std::string& part, const std::string& why) {
        parts += (parts.empty() ? "" : ", ") + part;
        if (first.empty()) first = trimmed(why);
    };
    for (const Kept& k : kept_) {
        if (k.folder) continue;
        std::string error;
        if (k.table) {
            // The copy may have put the table under its exact name beside one of another case.
            const std::string name = vsys::path_filename(k.path);
            const std::string now = existing_table_file(directory_, number_, k.table);
            if (now != k.path && !vsql::remove_table_file(now, error))
                note(vsys::path_filename(now), error);
            else if (!k.copy.empty() ? !vsql::copy_table_file(k.copy, k.path, error)
                                     : !vsql::remove_table_file(k.path, error))
                note(name, error);
        } else {
            const vsys::Result back =
                k.copy.empty() ? vsys::delete_file_if_present(k.path) : vsys::copy_file(k.copy, k.path);
            if (!back) note(vsys::path_filename(k.path), back.error);
        }
    }
    if (header_kept_) {
        SqlErrorCapture errors;
        if (header_.found) {
            write_por_header(hdbc, number_, header_);
        } else {
            const int result =
                DBImmediateSQL(hdbc, vsys::strprintf("DELETE FROM VT_INFO WHERE RUN_NUM = %d", -number_).c_str());
            if (result != 0 && result != DB_NO_SUCH_TABLE && !errors.any()) errors.keep(database_error_text());
        }
        if (errors.any()) note(vsys::strprintf("the header row of process %d in VT_INFO", number_), errors.first());
    }
    if (parts.empty()) return vsys::Result::success();
    return vsys::Result::failure(parts + " (" + first + ")");
}
