// The other program of the two-program tests (table_writer), started as a process of its own.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sys/fault_plan.h"
#include "tests/support/temp_dir.h"

namespace vtest {

// The other program (table_writer), started now; it tells what it does through a pipe.
class OtherProgram {
public:
    explicit OtherProgram(std::vector<std::string> args, bool keep_stdin = false)
    {
        int signs[2], input[2];
        if (::pipe(signs) != 0 || ::pipe(input) != 0) return;
        args.insert(args.begin(), VANTREL_TABLE_WRITER);
        args.push_back(std::to_string(signs[1]));
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(signs[0]);
            ::close(input[1]);
            ::dup2(input[0], 0);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(signs[1]);
        ::close(input[0]);
        signs_ = signs[0];
        input_ = input[1];
        if (!keep_stdin) let_go();
    }
    ~OtherProgram()
    {
        let_go();
        if (pid_ > 0 && !ended_) wait();
        if (signs_ >= 0) ::close(signs_);
    }
    // Its next sign ('W': it waits for a lock, 'L': it holds one); 0 once it ended.
    char next_sign()
    {
        char c = 0;
        return ::read(signs_, &c, 1) == 1 ? c : 0;
    }
    void let_go()
    {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    int wait()
    {
        int status = 0;
        ended_ = true;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int signs_ = -1, input_ = -1;
    bool ended_ = false;
};

// Runs `sql` on `dir`'s tables in a process of its own under `plan`, as the other program or a program killed midway:
// 0 when the statement ran, 1 when it failed, FileFault::kCrashExitCode when the plan ended the process; -1 when it
// ended some other way.
inline int statement_in_child(const TempDir& dir, std::vector<vsys::FileFault> plan, const char* sql)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        vsys::set_fault_plan(std::move(plan));
        const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
        ::_exit(h > 0 && qeExecSQL(h, sql) > 0 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vtest
