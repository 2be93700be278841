// Which files of the program directory belong to the installation, so no typed path may replace or create them.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace vsys {

// Whether `path` (absolute and resolved) is, or lies inside, one of the installation's own entries of the
// program directory: the programs and libraries, the web pages, the panel files, the firmware images and the
// board scenario, the help file and the INI file. A data file beside them (the working directory may be the
// program directory) is not.
bool belongs_to_installation(const std::filesystem::path& path);

// Whether the file of device `device` and inode `inode` is one of the installation's files: a second name
// (a hard link) in a writable folder must not reach it either.
bool installation_file_id(dev_t device, ino_t inode);

}  // namespace vsys
