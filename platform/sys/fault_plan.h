// One plan of injected file faults that every writer consults: which call of which file operation fails (or ends the
// process there), and on which file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vsys {

// The steps of a file's life that a plan can make fail. `compress` is the deflating of a stream on its way to a file;
// `remove`, taking a file away (or, where it cannot go, emptying it in its place).
enum class FileOp { create, read, write, flush, seek, close, rename, sync_directory, compress, remove };

struct FileFault {
    FileOp op = FileOp::write;
    int nth = 1;                         // the nth coming call of `op` fails (1: the very next one)
    bool persists = false;               // every later call of `op` fails too, as a full disk keeps failing
    std::string path;                    // only calls on a file whose path contains this count; "" for any file
    std::optional<std::uint64_t> bytes;  // writes: the disk is full after this many more bytes (instead of nth)
    bool crash = false;                  // instead of failing, the process ends there at once, as a kill -9 ends it
    int error = 0;                       // the errno the failed call leaves; 0: what a full disk would

    FileFault(FileOp op_ = FileOp::write, int nth_ = 1, bool persists_ = false, std::string path_ = {})
        : op(op_), nth(nth_), persists(persists_), path(std::move(path_))
    {
    }
    // The process ends at the nth call of `op`, before it is made (tests run it in a child process).
    static FileFault crash_at(FileOp op, int nth, std::string path = {})
    {
        FileFault f(op, nth, false, std::move(path));
        f.crash = true;
        return f;
    }
    static constexpr int kCrashExitCode = 86;
    // Every write fails once `bytes` more have gone to the disk; the write that crosses it puts what fits.
    static FileFault disk_full_after(std::uint64_t bytes, std::string path = {})
    {
        FileFault f(FileOp::write, 1, true, std::move(path));
        f.bytes = bytes;
        return f;
    }
};

// The plan replaces any earlier one; each fault is counted on its own.
void set_fault_plan(std::vector<FileFault> faults);
inline void set_fault_plan(FileFault fault) { set_fault_plan(std::vector<FileFault> {std::move(fault)}); }
void clear_fault_plan();
// How many calls the plan has made fail since it was set.
int fault_plan_strikes();

// Sets a plan for as long as it lives (tests).
class FaultPlanScope {
public:
    explicit FaultPlanScope(std::vector<FileFault> faults) { set_fault_plan(std::move(faults)); }
    explicit FaultPlanScope(FileFault fault) { set_fault_plan(std::move(fault)); }
    ~FaultPlanScope() { clear_fault_plan(); }
    FaultPlanScope(const FaultPlanScope&) = delete;
    FaultPlanScope& operator=(const FaultPlanScope&) = delete;
};

// --- consulted by the writers -------------------------------------------------
// True when this call of `op` on `path` must fail ("" when the writer does not know the file's name); `error`, when
// given, gets the errno the plan chose for it (0: none chosen).
bool file_fault(FileOp op, std::string_view path = {}, int* error = nullptr);
// A write of `size` bytes: how many of them may reach the file; `failed` is set when the plan cuts the write.
std::size_t file_write_allowance(std::size_t size, std::string_view path, bool* failed);

}  // namespace vsys
