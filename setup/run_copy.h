// Copy of runs to another working directory (their rows, results, alarms, traces and setups) and the run list of the copy and delete commands.
#pragma once

struct RunCopyContext;

void network_upload(int menuBar, int item, void* data, int panel);
int upload_ok(int panel, int control, int event, void* data, int d1, int d2);
// Copies the result and alarm rows of run from.run (on hdbc) to target under newRun, the tables its mask and setup
// give; keep 0 first deletes newRun's rows there. Every row is read, and each target table's turn taken, before the
// first write. Returns 0 when all arrived, 1 when the user cancelled (nothing written), 2 when a table could not be
// read or written (told once, naming it): the target's rows of newRun are then as they were, or the tables that
// could not be put back are named in a second message.
int network_stuff(const RunCopyContext& from, int target, int newRun, short keep, int waitPanel);
// Stores the setup of a source process under its name in the target; *newNumber becomes its number there, or -1.
int insert_recipe_into_file_map(int source, int target, const char* targetDirectory, const char* sourceDirectory,
                                const char* name, int process, int* newNumber, short confirm);
