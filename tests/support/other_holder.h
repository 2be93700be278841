// Test helper: another program holding a table's whole-file lock, in a process of its own.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vtest {

// Another program holding a table's lock: a process of its own that takes it on `hold()` and lets go on `release()`
// (or when it ends).
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path)
        : OtherHolder([path] {
              // Kept open for the rest of the process: its lock lasts as long.
              const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
              struct flock fl {};
              fl.l_type = F_WRLCK;
              fl.l_whence = SEEK_SET;
              return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
          })
    {
    }
    // Another program that takes whatever `take` takes (run in its process on `hold()`; true when it holds it), and
    // keeps it until it is let go.
    explicit OtherHolder(const std::function<bool()>& take)
    {
        EXPECT_EQ(::pipe(command_), 0);
        EXPECT_EQ(::pipe(signs_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(command_[1]);
            ::close(signs_[0]);
            char c = 0;
            if (::read(command_[0], &c, 1) != 1) ::_exit(0);
            const char held = take() ? 'L' : 'X';
            if (::write(signs_[1], &held, 1) != 1) ::_exit(1);
            while (::read(command_[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(command_[0]);
        ::close(signs_[1]);
    }
    ~OtherHolder() { release(); }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

    // True once the other process holds the lock.
    bool hold()
    {
        const char c = 'h';
        char sign = 0;
        return ::write(command_[1], &c, 1) == 1 && ::read(signs_[0], &sign, 1) == 1 && sign == 'L';
    }
    // Lets go: the process ends, and with it its lock.
    void release()
    {
        if (pid_ <= 0) return;
        ::close(command_[1]);
        ::close(signs_[0]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    int command_[2] = {-1, -1};
    int signs_[2] = {-1, -1};
    pid_t pid_ = -1;
};

}  // namespace vtest
