// The process's heap settings, made once at start-up, and the giving back of free heap after large work.
#pragma once

#include <cstddef>

namespace vsys {

// Before any thread starts: blocks of any size come from the heap and freed heap stays with the process
// while a large statement runs (the next one would fault it all in again, tens of microseconds a page on a
// virtual machine), and threads share two heap arenas instead of each keeping its own peak.
void set_up_heap();

// Gives the free heap back to the system when much of it is free, at most once every few seconds: called
// once a large result, table copy or message was let go, and when the work of the moment is over.
void give_back_heap();
// Gives back all the free heap now, when there is more than `kept_free` bytes of it: for a caller that
// spaces its calls itself.
void give_back_heap_now(std::size_t kept_free = 0);

}  // namespace vsys
