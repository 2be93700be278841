// What sharing a table with another program costs one program alone: the lock taken and let go, the check that the file is the one read, a comment edit as a whole statement with and without them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sql/engine.h"
#include "platform/sql/table_lock.h"

namespace {

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// One lock taken and let go on a table file: what every writing statement adds.
void BM_LockAndUnlock(benchmark::State& state)
{
    ScratchDir dir;
    const std::string file = dir.path() + "/T.DBF";
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    const auto kind = state.range(0) ? vsql::LockKind::exclusive : vsql::LockKind::shared;
    for (auto _ : state) {
        if (!vsql::lock_table_file(fd, kind, 1.0)) state.SkipWithError("not locked");
        vsql::unlock_table_file(fd);
    }
    ::close(fd);
}

// A one-row UPDATE of a comment in a run table of 10,000 runs, statement after statement, as the review
// program edits comments: lock, check, write, signature, let go.
void BM_CommentEdit(benchmark::State& state)
{
    ScratchDir dir;
    qeLibInit();
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    auto exec = [&](const std::string& sql) {
        const int s = qeExecSQL(h, sql.c_str());
        if (s > 0) qeEndSQL(s);
        return s > 0;
    };
    exec("CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0), COMMENT CHAR(64))");
    std::string insert;
    for (int run = 1; run <= 10000; ++run) {
        insert += (insert.empty() ? "INSERT INTO VT_INFO VALUES " : ", ") + std::string("(") + std::to_string(run) + ", '')";
        if (run % 500 == 0) {
            exec(insert);
            insert.clear();
        }
    }
    int run = 1;
    for (auto _ : state) {
        if (!exec("UPDATE VT_INFO SET COMMENT = 'checked " + std::to_string(run) + "' WHERE RUN_NUM = " + std::to_string(run)))
            state.SkipWithError("update failed");
        run = run % 10000 + 1;
    }
    qeDisconnect(h);
}

}  // namespace

BENCHMARK(BM_LockAndUnlock)->Arg(0)->Arg(1)->ArgName("exclusive");
BENCHMARK(BM_CommentEdit)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
