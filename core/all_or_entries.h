// The commit callback of a check list whose item 0 is "All": "All" and the single entries exclude each other.
#pragma once

namespace vcore {

// A tick on item 0 unticks every other item; a tick on any other item unticks item 0; an untick changes nothing.
// What shows ticked is what the caller takes.
int all_excludes_entries(int panel, int control, int event, void* data, int d1, int d2);

}  // namespace vcore
