// A program's start on a directory of a year and more of runs (1M run rows, 100k wafer traces): what the look for the
// wafer a kill cut short costs before the main window, beside the approach that read every run row and trace name.
//
// Then the same start with the run rows of a long hold of the run table still kept in the log (one a run, a million
// by default): the runs those rows name are taken up once they are written, the log being read for them a piece a
// tick; "walk" is the approach before, which read the whole log for them before the window.
//
// Each start runs in a fresh process of its own (this program run again), which reports the time from its connection
// to where the main window opens, its peak and final resident memory and the bytes it read. Run by hand:
//   build/bench/start_traces_bench [RUNS [TRACES [KEPT]]]      (1000000, 100000 and 1000000 by default)
// The table is written straight into VT_INFO.DBF in one go (inserting a million rows by statement would take longer
// than the measure); the first start of each kind reads the run numbers once to note their order beside the user's
// cache (kept in the scratch folder here), as a first start after an upgrade does.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/scratch_dir.h"
#include "core/db_statement.h"
#include "core/globals.h"
#include "core/owed_log.h"
#include "core/owed_log_reader.h"
#include "core/owed_rows.h"
#include "core/schema.h"
#include "core/sql_access.h"
#include "platform/sys/format.h"
#include "programs/traces_left.h"

namespace {

// --- the directory ---------------------------------------------------------------------------------------------

struct Field {
    std::string name;
    char type = 'C';
    int offset = 0, width = 0;
};

// Appends `runs` rows to the empty VT_INFO.DBF the program created, each with its own run number, 25 wafers.
bool seed_run_table(const std::string& path, int runs)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!f) return false;
    unsigned char head[32];
    f.read(reinterpret_cast<char*>(head), 32);
    const int header = head[8] | head[9] << 8, record = head[10] | head[11] << 8;
    std::vector<Field> fields;
    int offset = 1;
    for (int at = 32; at + 32 <= header && f; at += 32) {
        char d[32];
        f.seekg(at);
        f.read(d, 32);
        if (d[0] == 0x0D) break;
        Field fd;
        fd.name = std::string(d, strnlen(d, 11));
        fd.type = d[11];
        fd.width = static_cast<unsigned char>(d[16]);
        fd.offset = offset;
        offset += fd.width;
        fields.push_back(fd);
    }
    if (offset != record) return false;
    const auto put = [&](std::string& rec, const std::string& name, const std::string& value) {
        for (const Field& fd : fields)
            if (fd.name == name) {
                const std::string v = value.substr(0, static_cast<std::size_t>(fd.width));
                const std::size_t pad = static_cast<std::size_t>(fd.width) - v.size();
                rec.replace(static_cast<std::size_t>(fd.offset), static_cast<std::size_t>(fd.width),
                            fd.type == 'N' ? std::string(pad, ' ') + v : v + std::string(pad, ' '));
            }
    };
    f.seekp(header);
    std::string block;
    for (int k = 1; k <= runs; ++k) {
        std::string rec(static_cast<std::size_t>(record), ' ');
        put(rec, "RUN_NUM", std::to_string(k));
        put(rec, "NUM_WAF", "25");
        put(rec, "RATE", "10");
        put(rec, "SYSTEM_ID", "TOOL_A");
        put(rec, "RECIPE", "ETCH");
        put(rec, "TRACE_ID", vsys::strprintf("TOOL_A:2026/01/01 %02d:%02d:00", k / 60 % 24, k % 60));
        put(rec, "CHANNELS", "U7 3 1");
        put(rec, "COMPLETE", "1");
        block += rec;
        if (block.size() > (1u << 22)) {
            f.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    block += '\x1A';
    f.write(block.data(), static_cast<std::streamsize>(block.size()));
    const std::uint32_t count = static_cast<std::uint32_t>(runs);
    unsigned char n[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                          static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    f.seekp(4);
    f.write(reinterpret_cast<const char*>(n), 4);
    return static_cast<bool>(f);
}

// The traces of the newest runs, 25 wafers each: `traces` files of a header and one block.
void seed_traces(const std::string& directory, int runs, int traces)
{
    const std::string block(3 * 10 * 2 + 20, '\0');
    for (int i = 0; i < traces; ++i) {
        const int run = runs - (traces - 1 - i) / 25, wafer = 1 + i % 25;
        std::ofstream(directory + vsys::strprintf("/SC_DATA/%.8d.%.3d", run, wafer), std::ios::binary)
            << "09.30.00 2026/01/01\n" << block;
    }
}

// --- one start, in a process of its own --------------------------------------------------------------------------

// The approach before: every trace name mapped to its run's last wafer, every run row's count read.
void old_count()
{
    namespace fs = std::filesystem;
    std::map<int, int> last;
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(vt_dir) / "SC_DATA", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != 12 || name[8] != '.' || name.find_first_not_of("0123456789.") != std::string::npos) continue;
        int& known = last[std::atoi(name.substr(0, 8).c_str())];
        known = std::max(known, std::atoi(name.substr(9).c_str()));
    }
    std::map<int, int> counted;
    DbStatement st(hdbc, "SELECT RUN_NUM, NUM_WAF FROM VT_INFO");
    int run = 0, wafers = 0;
    long s1 = 0, s2 = 0;
    if (!st.ok() || DBBindColInt(st.handle(), 1, &run, &s1) < 0 || DBBindColInt(st.handle(), 2, &wafers, &s2) < 0) return;
    while (DBFetchNext(st.handle()) == 0) counted[run] = wafers;
}

// The approach before with rows kept for the run table: every row of the log read at the start for the runs it names.
void walk_owed_log()
{
    (void)rows_owed("VT_INFO");
    std::set<int> runs;
    std::string why;
    (void)for_each_owed_row(
        vt_dir,
        [&](const OwedEntry& entry) {
            if (entry.row.table == "VT_INFO" && entry.row.run > 0) runs.insert(entry.row.run);
            return true;
        },
        why);
}

// `kept` run rows kept for the run table, as a hold of it through a year of recording leaves them.
bool seed_owed_log(const std::string& directory, int runs, int kept)
{
    std::vector<OwedRow> batch;
    for (int i = 0; i < kept; ++i) {
        const int run = runs - kept + 1 + i;
        batch.push_back({"VT_INFO", run, 0, "", vsys::strprintf("UPDATE VT_INFO SET NUM_WAF = 25 WHERE RUN_NUM = %d", run)});
        if (batch.size() == 10000 || i + 1 == kept) {
            if (!append_owed_rows(directory, batch)) return false;
            batch.clear();
        }
    }
    return true;
}

long status_kb(const char* key)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

long long io_field(const char* key)
{
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
    return -1;
}

int child(const std::string& how, const std::string& directory)
{
    const long long read_before = io_field("rchar:");
    const auto t0 = std::chrono::steady_clock::now();
    vt_dir = directory;
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
    if (hdbc <= 0) return 1;
    if (how == "old") old_count();
    else if (how == "new") count_traces_left();
    else if (how == "walk") walk_owed_log();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const long peak = status_kb("VmHWM:");
    // The memory left once the start is over, as the idle program keeps it.
    malloc_trim(0);
    const long kept = status_kb("VmRSS:");
    std::printf("%-8s %10.1f ms to the window   peak %7.1f MB   kept %7.1f MB   read %9.1f MB\n", how.c_str(), ms,
                peak / 1024.0, kept / 1024.0, static_cast<double>(io_field("rchar:") - read_before) / 1e6);
    std::fflush(stdout);
    return 0;
}

void start_in_process(const char* self, const char* how, const std::string& directory)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(self, self, "--start", how, directory.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--start") return child(argv[2], argv[3]);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int traces = argc > 2 ? std::atoi(argv[2]) : 100000;
    vbench::ScratchDir scratch;
    const std::string directory = scratch.path() + "/work";
    std::filesystem::create_directories(directory + "/SC_DATA");
    ::setenv("XDG_CACHE_HOME", (scratch.path() + "/cache").c_str(), 1);
    {
        int connection = DBConnect(("DSN=ZID32_Samples; DB=" + directory).c_str());
        check_tables(&connection);
        if (connection > 0) DBDisconnect(connection);
    }
    if (!seed_run_table(directory + "/VT_INFO.DBF", runs)) {
        std::fprintf(stderr, "start_traces_bench: the run table could not be written\n");
        return 1;
    }
    seed_traces(directory, runs, traces);
    std::printf("%d runs, %d traces: a start each way, three times (the first notes the order of the run numbers)\n",
                runs, traces);
    for (int round = 0; round < 3; ++round)
        for (const char* how : {"none", "old", "new"}) start_in_process(argv[0], how, directory);
    const int kept = std::min(runs, argc > 3 ? std::atoi(argv[3]) : 1000000);
    if (!seed_owed_log(directory, runs, kept)) {
        std::fprintf(stderr, "start_traces_bench: the log of kept rows could not be written\n");
        return 1;
    }
    std::printf("the same with %d rows kept for the run table: the start before, and now\n", kept);
    for (int round = 0; round < 3; ++round)
        for (const char* how : {"walk", "new"}) start_in_process(argv[0], how, directory);
    return 0;
}
