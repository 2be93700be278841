// Background program runs for tests: posix_spawn with redirected output, bounded waits, SIGTERM stop.
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// The child processes are started with this process's environment.
extern char** environ;

namespace vtest {

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::string& log_path)
{
    // posix_spawn takes non-const char pointers, so the arguments are copied into strings that
    // stay alive until the spawn call returns; the argument vector must end with a null pointer.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is opened on the log in append mode, so several runs can share one log. The
    // dup2 must come after this open so that standard error points at the same log.
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Standard input reads /dev/null, so a program that reads input gets end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // argv[0] is used as a path with no PATH search. If the spawn fails, pid_ stays -1, so
    // started() is false and wait_for, stop and wait return false or -1.
    if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

RunningProgram::~RunningProgram()
{
    // A program that was already reaped is not signalled. A live one is killed and reaped, so no
    // zombie is left behind.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool RunningProgram::reap(bool block_until_deadline, double patience)
{
    if (ended_) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    do {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            // Death by a signal is reported the shell's way: a program ended by SIGTERM (15) gives
            // 128 + 15 = 143.
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        // With blocking off, this makes a single check with no sleep; wait_for relies on that.
        if (!block_until_deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool RunningProgram::wait_for(const std::function<bool()>& ready, double patience)
{
    if (pid_ <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(patience);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        // The program has ended, but it may have given its sign just before it did, so ready is
        // checked one last time.
        if (reap(false, 0)) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int RunningProgram::stop(double patience, int signal)
{
    if (pid_ <= 0) return -1;
    // A program that has already ended gets no signal, and wait returns its stored exit code.
    if (!ended_) ::kill(pid_, signal);
    return wait(patience);
}

int RunningProgram::wait(double patience)
{
    if (pid_ <= 0) return -1;
    // When time runs out, the program is killed and reaped. exit_code_ is left at -1 and ended_ is
    // set, so the destructor does not kill it again.
    if (!reap(true, patience)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        return -1;
    }
    return exit_code_;
}

}  // namespace vtest
