// The descriptor limit the programs raise at start: raised towards what they want, within the hard limit, never lowered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sys/process.h"

namespace {

// Runs `body` in a child process (the limits are the process's own) and says whether it ended with 0.
template <typename Body>
bool in_child(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DescriptorLimit, IsRaisedWithinTheHardLimitAndLetsThatManyDescriptorsOpen)
{
    EXPECT_TRUE(in_child([] {
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        const rlim_t hard = limit.rlim_max;
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        const long wanted = hard == RLIM_INFINITY ? 1024 : static_cast<long>(std::min<rlim_t>(hard, 1024));
        if (vsys::raise_descriptor_limit(1024) != wanted) return false;
        if (wanted <= 128) return true;  // a hard limit this low leaves nothing to show
        // Descriptors open well past the 64 it was (a few are the test's own).
        int opened = 0;
        while (opened < 100 && ::open("/dev/null", O_RDONLY) >= 0) ++opened;
        return opened == 100;
    }));
}

TEST(DescriptorLimit, AHigherLimitIsNeverLowered)
{
    EXPECT_TRUE(in_child([] {
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2048) return true;  // nothing to show here
        limit.rlim_cur = 2048;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        return vsys::raise_descriptor_limit(1024) == 2048;
    }));
}

}  // namespace
