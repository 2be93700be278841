// Advisory locks on a table file, by which the programs sharing one working directory take turns writing it.
#pragma once

#include <functional>
#include <string>

namespace vsql {

enum class LockKind { shared, exclusive };

// Takes (or converts to) `kind` of lock over the whole file open as `fd` (the table file at `path`), waiting at
// most `wait_seconds` of real time for another program to let go of it; false when it did not.
bool lock_table_file(int fd, LockKind kind, double wait_seconds, const std::string& path = {});
void unlock_table_file(int fd);

// How long a statement waits for another program's statement on the same table, and Pack for the other
// program's statement to end. Tests shorten them.
double statement_lock_wait();
double pack_lock_wait();
void set_lock_waits(double statement_seconds, double pack_seconds);
// Tests: told when a lock is not free at once and the wait for it begins.
void set_lock_wait_observer(void (*observer)());
// Told, on the thread that waits, when a wait for another program's lock has lasted long enough for a person to
// notice the program standing still (`waiting`, with the table's file), and again when that wait ends, however
// it ends. The program shows it; this layer knows no user interface.
using LockWaitNotice = std::function<void(const std::string& path, bool waiting)>;
void set_lock_wait_notice(LockWaitNotice notice);
// How long a wait goes untold; tests shorten it.
void set_lock_notice_delay(double seconds);

// Whether another program holds a lock on the table file at `path` that a lock of `kind` would wait for, asked
// without waiting and without taking one (false when the file cannot be opened). Rows held in memory are read
// without a lock: a thread that must not wait asks this before a statement that writes.
bool table_file_held(const std::string& path, LockKind kind = LockKind::exclusive);

// While one lives, the statements of its thread wait at most `seconds` for another program's lock, and it keeps the
// file of the last table another program held past that: a thread that must not stand still (the one that drains
// the board) tries again later instead of waiting.
class LockWaitCap {
public:
    explicit LockWaitCap(double seconds);
    ~LockWaitCap();
    LockWaitCap(const LockWaitCap&) = delete;
    LockWaitCap& operator=(const LockWaitCap&) = delete;
    double seconds() const { return seconds_; }
    const std::string& held_table() const { return held_; }
    void note_held(const std::string& path) { held_ = path; }
    void forget_held() { held_.clear(); }
    // The cap in force on this thread; null when none.
    static LockWaitCap* current();

private:
    double seconds_;
    LockWaitCap* outer_;
    std::string held_;
};

// The lock a table holds on its file through one descriptor, let go when it ends.
class HeldLock {
public:
    HeldLock() = default;
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool take(int fd, LockKind kind, double wait_seconds, const std::string& path = {});
    void release();
    bool held() const { return fd_ >= 0; }
    LockKind kind() const { return kind_; }

private:
    int fd_ = -1;
    LockKind kind_ = LockKind::shared;
};

}  // namespace vsql
