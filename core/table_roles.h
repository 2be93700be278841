// A table named by the part it plays ("the run table VT_INFO"), and the once-told notice of a damaged table.
#pragma once

#include <string>

// "the run table VT_INFO", "the result table STEP0101", "the table NAME" for one the program does not know; `file`
// is the table's name or its file's path, with or without ".DBF".
std::string table_role(const std::string& file);

// The last SQL error as the user is to read it: a damaged table named by its role, with its file and its damage.
std::string database_error_text();

// Whether the last SQL error is a damaged table that was told already: in this run of the program while the program
// acts on its own, in this action while a user acts (a user who asks again is told again). The first time, it is
// noted as told and false is returned.
bool damaged_table_told_before();
// The damaged table of the last SQL error as it lies on disk (empty for any other error), to be told later through
// damage_told_before.
std::string damaged_table_key();
// damaged_table_told_before for a key taken earlier; false for an empty key.
bool damage_told_before(const std::string& key);
