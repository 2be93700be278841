// Keeps aside what a save onto a process may change (its tables, trace files, header row, setup file) to put it back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/files.h"
#include "setup/kept_manifest.h"

// A reason as it goes inside a sentence: without its full stop, nor the table layer's own word that nothing changed,
// which the save says of itself.
std::string reason_in_sentence(std::string text);

// The folder of this program's kept-aside copies in the working directory `directory`: ".SAVEAS.<pid>".
std::string process_backup_folder(const std::string& directory);

// Settles the folders of copies that programs no longer running left in `directory` (a kill during a save): a save
// that had not come to its end is undone from what it kept aside (written to the log), one that had is kept; the
// folder goes once that is done. What cannot be put back, or a list of copies that cannot be read, is told once and
// its folder stays. Runs before the current process is loaded, over the open connection `hdbc`.
void settle_left_process_backups(const std::string& directory);

// What process `number` of `directory` was, kept aside by keep() and put back by put_back(); the copies go with it.
// The lock a program holds on a folder of copies for as long as it uses it: a folder whose lock is free was left by a
// program that ended (whatever number a later one has), and whoever settles it holds the lock meanwhile, so that two
// starts never put one folder back at once. Taken without waiting; held until it goes.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool holds() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// What tells a file changed: its inode, size and time of change.
struct FileStamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};

class ProcessBackup {
public:
    ProcessBackup(std::string directory, int number, std::string setup_file);
    ~ProcessBackup();
    ProcessBackup(const ProcessBackup&) = delete;
    ProcessBackup& operator=(const ProcessBackup&) = delete;

    // Keeps aside each of the process's table files (in its turn), its trace and interval files, its header row and
    // the setup file, noting those that are not there, and last the list of them all (KEPT), which a start after a
    // kill puts back from. A failure names the file and why; nothing was changed then.
    vsys::Result keep();
    // Marks the save as come to its end (DONE): a start after a kill keeps what it saved.
    vsys::Result mark_done();
    // Takes the mark back, the save to be put back after all.
    vsys::Result unmark_done();
    // Puts everything kept back as it was (what was not there is removed). Every part is tried; a failure names each
    // part that could not be put back, and the first reason.
    vsys::Result put_back();

private:
    vsys::Result keep_file(const std::string& path, const char* table);
    void remove_folder();

    std::string directory_;
    int number_;
    std::string setup_file_;
    std::string folder_;
    bool folder_made_ = false;
    KeptManifest manifest_;
    bool header_kept_ = false;
    // Of each part's file as it was kept (none: not there), to put back only what the save changed.
    std::vector<std::optional<FileStamp>> stamps_;
    // Something could not be put back: its copies stay for the next start.
    bool keep_folder_ = false;
    std::optional<FolderLock> lock_;  // this save's, on its folder
};
