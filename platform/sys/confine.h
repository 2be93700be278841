// Where a path the operator types may lead: read in the working, program and archive directories; write in the working and archive directories, never over the installation.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/files.h"

namespace vsys {

// The archive directory as the settings hold it now ("" or "NA": none), asked at each check.
void set_archive_reader(std::function<std::string()> reader);
// The working directory as the program holds it, when it may differ from the current one.
void set_working_dir_reader(std::function<std::string()> reader);

// Whether `file` lies at or below `root`, both already resolved, compared component by component.
bool path_within(const std::filesystem::path& file, const std::filesystem::path& root);

// What a typed path is for. A target (a file saved, exported or copied, a folder made, a file deleted) may
// lie only in the working and archive directories (the program directory counts only when it is the working
// directory) and never at or below one of the installation's own files and folders.
enum class Access { read, write };

// read: the working directory (the current one, and the program's when it differs), the program directory and
// the archive directory. write: the same without the program directory.
std::vector<std::string> allowed_roots(Access access = Access::read);

// A typed path made absolute and resolved (symbolic links in the part that exists), with the resolved root
// that holds it.
struct ConfinedPath {
    std::string path;
    std::filesystem::path root;
};
// Nothing when the path leads outside the roots for `access`, or (write) into the installation.
std::optional<ConfinedPath> confined_path(const std::string& path, Access access = Access::read);

// Opens `path` (an fopen mode: "r", "w", "a", "rb", "wb", "ab", with "+"; any but plain reading counts as a
// write) only inside the allowed roots. The walk starts at the root's directory handle and takes one
// component at a time without following symbolic links, so a link put in place after the check cannot lead
// out. Nothing (errno set) otherwise.
FilePtr open_confined(const std::string& path, const char* mode);

// The same walk for a directory: a descriptor of it (read-only, for *at calls), or -1 (errno set).
// With write access the descriptor is for making or removing files in it.
int open_confined_directory(const std::string& dir, Access access = Access::read);
// The same, making the directories of the path that are missing (a new folder typed): always a write.
int make_confined_directory(const std::string& dir);

}  // namespace vsys
