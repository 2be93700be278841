// Process CPU time, the descriptor limit and the Ctrl key state of the current input event.
#pragma once

#include <cstdint>

namespace vsys {

// User and kernel CPU time of the whole process, in 100 ns units.
struct CpuTimes {
    std::uint64_t user = 0;
    std::uint64_t kernel = 0;
};
CpuTimes process_cpu_times();

// Raises the soft limit of open descriptors towards `wanted` (never past the hard limit, never lowering it): the
// browser view may hold hundreds of sockets beside the tables, traces and the board. The soft limit now.
long raise_descriptor_limit(long wanted);

// The user-interface layer records the modifiers of the event it is handling.
void set_ctrl_key_down(bool down);
bool ctrl_key_down();

}  // namespace vsys
