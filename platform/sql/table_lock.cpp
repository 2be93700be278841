// Table locks: open-file-description record locks, waited for by polling within a bound.
#include "platform/sql/table_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace vsql {
namespace {

std::atomic<double> g_statement_wait{10.0};
std::atomic<double> g_pack_wait{3.0};
std::atomic<void (*)()> g_wait_observer{nullptr};
std::atomic<double> g_notice_delay{0.3};

thread_local LockWaitCap* t_cap = nullptr;

std::mutex& notice_mutex()
{
    static std::mutex m;
    return m;
}

LockWaitNotice& notice_hook()
{
    static LockWaitNotice hook;
    return hook;
}

void tell_wait(const std::string& path, bool waiting)
{
    LockWaitNotice notice;
    {
        std::lock_guard lock(notice_mutex());
        notice = notice_hook();
    }
    if (notice) notice(path, waiting);
}

// Record locks reach the lock manager of NFS and the byte-range locks of SMB as they are, where flock is
// only emulated by them (or stays local on older kernels). Owned by the open file description rather than
// the process, they are not dropped when any other descriptor of the same file is closed. Kernels before
// 3.15 lack them: there the process's own record lock serves.
bool try_lock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EINVAL) return false;
        if (::fcntl(fd, F_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool lock_table_file(int fd, LockKind kind, double wait_seconds, const std::string& path)
{
    if (fd < 0) return false;
    const short type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
    if (try_lock(fd, type)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    LockWaitCap* cap = t_cap;
    if (cap) wait_seconds = std::min(wait_seconds, cap->seconds());
    if (auto observer = g_wait_observer.load()) observer();
    // Another program's statement holds it, for milliseconds as a rule: real time, whatever the program's clock.
    using clock = std::chrono::steady_clock;
    const auto since = clock::now();
    const auto until = since + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(wait_seconds));
    const auto noticed = since + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(g_notice_delay.load()));
    auto pause = std::chrono::microseconds(200);
    bool told = false, locked = false, held = true;
    while (clock::now() < until) {
        // A longer wait leaves the user looking at a program that does not answer: it is told why.
        if (!told && clock::now() >= noticed) {
            told = true;
            tell_wait(path, true);
        }
        std::this_thread::sleep_for(pause);
        if (try_lock(fd, type)) {
            locked = true;
            break;
        }
        if (errno != EAGAIN && errno != EACCES) {
            held = false;
            break;
        }
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    if (told) tell_wait(path, false);
    if (!locked && held && cap) cap->note_held(path);
    return locked;
}

void unlock_table_file(int fd)
{
    if (fd < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINVAL) ::fcntl(fd, F_SETLK, &fl);
}

bool table_file_held(const std::string& path, LockKind kind)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    int asked = ::fcntl(fd, F_OFD_GETLK, &fl);
    if (asked != 0 && errno == EINVAL) {
        fl.l_type = kind == LockKind::exclusive ? F_WRLCK : F_RDLCK;
        asked = ::fcntl(fd, F_GETLK, &fl);
    }
    ::close(fd);
    return asked == 0 && fl.l_type != F_UNLCK;
}

double statement_lock_wait() { return g_statement_wait.load(); }
double pack_lock_wait() { return g_pack_wait.load(); }
void set_lock_waits(double statement_seconds, double pack_seconds)
{
    g_statement_wait = statement_seconds;
    g_pack_wait = pack_seconds;
}

void set_lock_wait_observer(void (*observer)()) { g_wait_observer = observer; }

void set_lock_wait_notice(LockWaitNotice notice)
{
    std::lock_guard lock(notice_mutex());
    notice_hook() = std::move(notice);
}

void set_lock_notice_delay(double seconds) { g_notice_delay = seconds; }

LockWaitCap::LockWaitCap(double seconds) : seconds_(seconds), outer_(t_cap) { t_cap = this; }
LockWaitCap::~LockWaitCap() { t_cap = outer_; }
LockWaitCap* LockWaitCap::current() { return t_cap; }

bool HeldLock::take(int fd, LockKind kind, double wait_seconds, const std::string& path)
{
    if (held() && fd_ == fd && kind_ == kind) return true;
    if (held() && fd_ != fd) release();
    if (!lock_table_file(fd, kind, wait_seconds, path)) return false;
    fd_ = fd;
    kind_ = kind;
    return true;
}

void HeldLock::release()
{
    if (fd_ >= 0) unlock_table_file(fd_);
    fd_ = -1;
}

}  // namespace vsql
