// Test helper: one table put into the trouble a test case names (cut, held, not writable) for as long as it lives.
#pragma once

#include <optional>
#include <string>

#include "platform/sql/table_lock.h"
#include "platform/sys/fault_plan.h"
#include "tests/support/other_holder.h"
#include "tests/support/spoiled_table.h"

namespace vtest {

// cut: the header counts records beyond the end of the file; held_then_let_go: another program holds the table and
// lets go as soon as this program begins to wait for it; held_past_the_wait: it holds the table past a short wait;
// not_writable: the table's first write fails.
enum class Trouble { cut, held_then_let_go, held_past_the_wait, not_writable };

// Every trouble, for a test to put a table into each in turn.
inline constexpr Trouble kEveryTrouble[] = {Trouble::cut, Trouble::held_then_let_go, Trouble::held_past_the_wait,
                                            Trouble::not_writable};

// True where a command cannot use the table at all (cut, or held past the wait): it must leave it as it lies.
inline bool unusable(Trouble t) { return t == Trouble::cut || t == Trouble::held_past_the_wait; }

inline const char* trouble_name(Trouble t)
{
    switch (t) {
    case Trouble::cut: return "cut short";
    case Trouble::held_then_let_go: return "held, let go during the wait";
    case Trouble::held_past_the_wait: return "held past the wait";
    case Trouble::not_writable: return "not writable";
    }
    return "";
}

// Puts the table at `path` into `trouble`; `fault_name` is the table's name as the write fault matches it, and
// `persists` keeps that write failing from then on. `let_go()` ends the fault and the hold; the end of this puts a
// cut table back as it was as well.
class TableTrouble {
public:
    TableTrouble(Trouble trouble, const std::string& path, const std::string& fault_name, bool persists = false)
    {
        switch (trouble) {
        case Trouble::cut:
        case Trouble::held_past_the_wait:
            spoiled_.emplace(path, trouble == Trouble::cut ? Spoil::damaged : Spoil::held);
            ok_ = spoiled_->ok();
            break;
        case Trouble::held_then_let_go:
            holder_.emplace(path);
            ok_ = holder_->hold();
            letting_go() = &*holder_;
            vsql::set_lock_wait_observer([] {
                if (letting_go()) letting_go()->release();
                letting_go() = nullptr;
            });
            break;
        case Trouble::not_writable:
            fault_.emplace(vsys::FileFault(vsys::FileOp::write, 1, persists, fault_name));
            ok_ = true;
            break;
        }
    }
    ~TableTrouble()
    {
        let_go();
        spoiled_.reset();
    }
    TableTrouble(const TableTrouble&) = delete;
    TableTrouble& operator=(const TableTrouble&) = delete;

    // True once the trouble is in place.
    bool ok() const { return ok_; }
    // True while a write fault is in place.
    bool faulting() const { return fault_.has_value(); }
    // False when a hold meant to be let go during a wait was still held when the wait should have come.
    bool let_go_in_wait() const { return !held_past_ && !(holder_ && letting_go() == &*holder_); }
    // The spoiled file as it lies (cut or held past the wait), to compare with what is there after a command.
    const std::string& seen() const
    {
        static const std::string none;
        return spoiled_ ? spoiled_->seen : none;
    }
    // Ends the write fault and the hold (the other program lets go); a spoiled table stays as it is.
    void let_go()
    {
        fault_.reset();
        if (!holder_) return;
        if (letting_go() == &*holder_) held_past_ = true;
        vsql::set_lock_wait_observer(nullptr);
        letting_go() = nullptr;
        holder_.reset();
    }

private:
    static OtherHolder*& letting_go()
    {
        static OtherHolder* holder = nullptr;
        return holder;
    }
    std::optional<SpoiledTable> spoiled_;
    std::optional<OtherHolder> holder_;
    std::optional<vsys::FaultPlanScope> fault_;
    bool ok_ = false;
    bool held_past_ = false;
};

}  // namespace vtest
