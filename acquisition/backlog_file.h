// The file beside the tables that keeps the wafers real-time testing still owes: a program ended by kill -9, a power
// cut or a stop request with a table held tests them at its next start.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "acquisition/realtime_backlog.h"
#include "platform/sys/files.h"

// UNTESTED.TXT in the working directory.
std::string backlog_file_path(const std::string& directory);
// UNTESTED.BAD beside it: the lines of the list that named no wafer, kept as they were.
std::string backlog_aside_path(const std::string& directory);
// The file's whole text; nothing when it cannot be read to its end (`why` says why), which is no damage of the list.
std::optional<std::string> read_backlog_file(const std::string& path, std::string* why);
// One line a wafer: run, wafer, precoat, channels, mask, saved channels, rate code, rate, converter scale, recipe.
std::string format_backlog(const std::vector<FinishedWafer>& wafers);

// A line of the list that names no wafer (damaged by hand, a disk, or cut short): its number from 1, its text
// without its end, and why it is refused.
struct BadBacklogLine {
    int number = 0;
    std::string text;
    std::string why;
};
struct BacklogContents {
    std::vector<FinishedWafer> wafers;  // of the sound lines, in their order
    std::vector<BadBacklogLine> bad;
};
// The wafers of the file's text, recorded in `directory`: every line that reads as a wafer the program wrote gives
// one; any other line is named among the bad ones, and no wafer is made up from it.
BacklogContents parse_backlog(const std::string& text, const std::string& directory);

// Writes the list whole through a temporary of this process's own beside it (".UNTESTED.TXT.<pid>.<n>"), renamed over
// it: a reader never finds half a list, and the temporary a kill leaves is told from one a running program writes.
vsys::Result write_backlog_file(const std::string& path, const std::string& text);
// Removes the temporaries that rewrites cut short by a kill left beside the list and UNTESTED.BAD (those of no running
// process, and those of earlier builds, which named no process).
void clear_backlog_temporaries(const std::string& directory);

// Keeps the bad lines in UNTESTED.BAD, after what it holds (a line it holds already is not added again), then writes
// the list again with its sound lines only, so that nothing of the file is lost and each bad line is found once.
// A failure to keep them aside is returned (the list is then left as it is); one to write the list again is not:
// the list follows at its next change.
vsys::Result set_bad_lines_aside(const std::string& directory, const BacklogContents& contents);
// The message naming the bad lines of the list at `path` and where they are kept.
std::string bad_lines_message(const std::string& path, const BacklogContents& contents);

// Adds `wafers` to the list on the disk, after its wafers (a wafer it names already is left as it is; its bad lines
// stay where they are). Done while no list of the directory is held in memory (at a program's start). A list that
// cannot be read is never written over: the failure says so.
vsys::Result add_to_backlog_file(const std::string& directory, const std::vector<FinishedWafer>& wafers);
