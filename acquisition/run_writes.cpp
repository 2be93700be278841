// The recording's run-table writes: tried at once, kept in order while another program holds the table.
#include "acquisition/run_writes.h"

#include <deque>
#include <optional>
#include <utility>

#include "acquisition/run_model.h"
#include "core/globals.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/files.h"
#include "platform/ui/status_line.h"

namespace {

struct Waiting {
    RunTableWrite write;
    std::string key;
};

std::deque<Waiting>& waiting()
{
    static std::deque<Waiting> list;
    return list;
}

bool told = false;

void tell_held(const std::string& path)
{
    vui::ShowStatusLine("Waiting for " + vsys::path_filename(path) +
                            " (used by another program): recording goes on, and the run's rows are written when it "
                            "is free.",
                        vui::StatusNote::until_replaced);
    told = true;
}

void tell_done()
{
    if (!told) return;
    told = false;
    vui::ShowStatusLine(std::string());
}

enum class Outcome { made, held, failed };

Outcome attempt(const RunTableWrite& write)
{
    vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    if (cap) cap->forget_held();
    const std::string why = write();
    if (why.empty()) return Outcome::made;
    if (cap && !cap->held_table().empty()) {
        tell_held(cap->held_table());
        return Outcome::held;
    }
    fail_recording(why);
    return Outcome::failed;
}

}  // namespace

bool flush_run_table_writes()
{
    auto& list = waiting();
    while (!list.empty()) {
        if (recording_failed()) {
            list.clear();
            break;
        }
        if (attempt(list.front().write) == Outcome::held) return false;
        list.pop_front();
    }
    tell_done();
    return true;
}

void run_table_write(RunTableWrite write, const std::string& key)
{
    if (recording_failed()) return;
    auto& list = waiting();
    if (list.empty()) {
        if (attempt(write) == Outcome::held) list.push_back({std::move(write), key});
        return;
    }
    if (!key.empty() && list.back().key == key) {
        list.back().write = std::move(write);
        return;
    }
    list.push_back({std::move(write), key});
}

bool run_table_writes_waiting() { return !waiting().empty(); }

void drop_run_table_writes()
{
    waiting().clear();
    tell_done();
}

void forget_held_table()
{
    if (vsql::LockWaitCap* cap = vsql::LockWaitCap::current()) cap->forget_held();
}

bool table_was_held()
{
    vsql::LockWaitCap* cap = vsql::LockWaitCap::current();
    if (!cap || cap->held_table().empty()) return false;
    tell_held(cap->held_table());
    return true;
}

bool run_table_free()
{
    if (run_table_writes_waiting()) return false;
    const std::optional<std::string> table = vsys::find_file_nocase(vt_dir, "VT_INFO.DBF");
    return !table || !vsql::table_file_held(*table);
}
