// The File menu of process setups: open, save, save as, delete, import, export; copies of a process's files; process numbers by name.
#pragma once

#include <string>

#include "platform/sys/files.h"

void save_read(int menuBar, int item, void* data, int panel);
// Saves pending setup changes (asking first unless `force`); false when a save was wanted and failed (told), the
// changes then still pending.
bool saveAllAndExport(char force);
void SaveSetupAs();
int copy_process_from_to(int fromConnection, int toConnection, int fromProcess, const char* fromDirectory,
                         int toProcess, const char* toDirectory);
// The copy of copy_process_from_to without its message: every step is tried, the first failure returned.
vsys::Result copy_process(int fromConnection, int toConnection, int fromProcess, const std::string& from, int toProcess,
                          const std::string& to);
// Splits a full file name into its directory (with the trailing separator) and its bare name (without the
// extension, which is only looked for after the last separator). Either output may be null. Returns 1.
int StripNameAndPathFromFullname(const std::string& fullName, std::string* path, std::string* name);
int getRecipeNumber(int connection, const char* name);
int getExistingRecipeNumber(int connection, const char* name);
// The Save As rules for a process name: shows the refusal and returns false when it is empty or over 32 characters.
bool process_name_acceptable(const std::string& name);
// Takes out a process that a failed command made: its tables, process-of-record files and header row. The first
// failure, when something stays.
vsys::Result remove_process_files(int number);
// What CONFIG may still say after a failed command put it back: the command's process `number` named (when `made`,
// its name is taken out again) and `before` the current process again. Empty `why` when CONFIG took both.
struct ConfigLeft {
    bool name = false;     // it may still name process `number`
    bool current = false;  // it may still make process `number` the current one
    std::string why;
    explicit operator bool() const { return name || current; }
};
ConfigLeft put_config_back(int number, bool made, int before);
// The sentence telling `left` for process `name` (number `number`), starting with two spaces; empty when nothing.
// Its reason is left out when it is `told` already.
std::string config_left_text(const ConfigLeft& left, const std::string& name, int number, const std::string& told);
