// The one place that reaches into shapelib's open-table record (DBFInfo) beyond its public functions.
#pragma once

#include <shapefil.h>

#include <string>

namespace vsql {

// Written against shapelib 1.5.0 (Debian libshp-dev 1.5.0-3): its public functions give a field's
// width but not its offset, nor the record and header lengths, nor the file and hooks a handle writes
// through, nor a way to drop the record or header it still means to write back. Each such need is a
// function here, so an upgrade of shapelib is checked in this file alone.

SAFile dbf_file(DBFHandle h);
int record_length_of(DBFHandle h);
int header_length_of(DBFHandle h);
// Counts the deletion flag already.
int field_offset_of(DBFHandle h, int field);

// Writes `n` bytes at `at` through the handle's file hooks; false when the seek or the write failed.
bool write_through(DBFHandle h, SAOffset at, const void* data, SAOffset n);
// The hooks' flush of the handle's file; 0 when it succeeded.
int flush_through(DBFHandle h);

// shapelib's pending record when it is the last: the record and the end-of-file mark after it in one
// write, where shapelib makes two; any other is left to shapelib. False when the write failed.
bool write_last_record(DBFHandle h);
// shapelib's copy of its current record is forgotten, never written back.
void forget_current_record(DBFHandle h);
// shapelib will not rewrite the header when the handle closes.
void skip_header_rewrite(DBFHandle h);

// The 32-byte header `head` as shapelib's own rewrite would leave it (its date and record count);
// false when shapelib would not rewrite it that way now (no header, or a record still pending).
bool rewritten_header(DBFHandle h, std::string& head);

}  // namespace vsql
