// Keeps aside what a save onto a process may change (its tables, trace files, header row, setup file) to put it back.
#pragma once

#include <string>
#include <vector>

#include "core/run_lookup.h"
#include "platform/sys/files.h"

// The folder of this program's kept-aside copies in the working directory `directory`: ".SAVEAS.<pid>".
std::string process_backup_folder(const std::string& directory);

// Removes the folders of kept-aside copies that programs no longer running left in `directory` (a kill during a
// save): what they kept is not put back, as nothing tells how far that save got.
void clear_left_process_backups(const std::string& directory);

// What process `number` of `directory` was, kept aside by keep() and put back by put_back(); the copies go with it.
class ProcessBackup {
public:
    ProcessBackup(std::string directory, int number, std::string setup_file);
    ~ProcessBackup();
    ProcessBackup(const ProcessBackup&) = delete;
    ProcessBackup& operator=(const ProcessBackup&) = delete;

    // Keeps aside each of the process's table files (in its turn), its trace and interval files, its header row and
    // the setup file, noting those that are not there. A failure names the file and why; nothing was changed then.
    vsys::Result keep();
    // Puts everything kept back as it was (what was not there is removed). Every part is tried; a failure names each
    // part that could not be put back, and the first reason.
    vsys::Result put_back();

private:
    struct Kept {
        std::string path;  // where it belongs
        std::string copy;             // the copy kept aside; "" when it was not there
        const char* table = nullptr;  // the table it is, of a table file
        bool folder = false;          // a folder stands there: no save replaces it, nor does the put-back
    };
    vsys::Result keep_file(const std::string& path, const char* table);
    void remove_folder();

    std::string directory_;
    int number_;
    std::string setup_file_;
    std::string folder_;
    bool folder_made_ = false;
    std::vector<Kept> kept_;
    RunRecord header_;
    bool header_kept_ = false;
};
