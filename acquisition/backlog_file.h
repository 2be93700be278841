// The file beside the tables that keeps the wafers real-time testing still owes: a program ended by kill -9, a power
// cut or a stop request with a table held tests them at its next start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "acquisition/realtime_backlog.h"

// UNTESTED.TXT in the working directory.
std::string backlog_file_path(const std::string& directory);
// The file's whole text; nothing when it cannot be read to its end (`why` says why), which is no damage of the list.
std::optional<std::string> read_backlog_file(const std::string& path, std::string* why);
// One line a wafer: run, wafer, precoat, channels, mask, saved channels, rate code, rate, converter scale, recipe.
std::string format_backlog(const std::vector<FinishedWafer>& wafers);
// The wafers of the file's text, recorded in `directory`; nothing when a line does not read as a wafer (`why` says
// which), so that no wafer is made up from a damaged file.
std::optional<std::vector<FinishedWafer>> parse_backlog(const std::string& text, const std::string& directory,
                                                        std::string* why);
