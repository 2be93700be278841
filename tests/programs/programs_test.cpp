// Both programs as installed: beside their help library, panels and board files they start on an empty
// working directory, serve their window and end cleanly on SIGTERM, SIGINT or SIGHUP; without the help library
// neither starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/owed_log.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "tests/sql/sql_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The most memory a running process has held (its VmHWM), in bytes; 0 when it cannot be read.
std::uint64_t peak_resident_bytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // "VmHWM:   1234 kB"
    return 0;
}

// Pieces of `text` between `separator`s.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

class Installed : public ::testing::Test {
protected:
    void SetUp() override { fs::copy(vtest::bin_dir(), program.path(), fs::copy_options::recursive); }

    // Starts an edition on a free port of the loopback address.
    // Each start writes a log of its own, so a sign of life is never an earlier run's.
    std::unique_ptr<vtest::RunningProgram> start(const std::string& name)
    {
        ++runs;
        return std::make_unique<vtest::RunningProgram>(
            std::vector<std::string>{program.file(name), "--http", "127.0.0.1:0"}, log());
    }
    std::string log() const { return data.file("program" + std::to_string(runs) + ".log"); }
    bool serving() const { return read_text(log()).find("Open http://127.0.0.1:") != std::string::npos; }

    vtest::TempDir program;
    vtest::TempDir data;
    int runs = 0;
};

TEST_F(Installed, BothProgramsStartOnAnEmptyWorkingDirectoryAndStopOnRequest)
{
    for (const char* name : {"Vantrel", "VantrelReview"}) {
        SCOPED_TRACE(name);
        const std::string work = data.file(name) + "/work";
        program.write("VANTREL.INI", "[VANTREL]\r\nDIR = " + work + "\r\n");
        // The later starts find everything in place; each ends on another of the signals a service manager, Ctrl+C or
        // a closed terminal sends.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(signal);
            auto p = start(name);
            ASSERT_TRUE(p->started());
            // Serving is the sign of life for both editions; the review edition then
            // waits at its start-up popup, which the stop request ends.
            EXPECT_TRUE(p->wait_for([&] { return serving(); })) << read_text(log());
            EXPECT_EQ(p->stop(60.0, signal), 0) << read_text(log());
        }
        for (const char* f : {"VT_INFO.DBF", "OOC_ALRM.DBF", "ENDP_DAT.DBF", "ENDP_PAR.DBF", "CONFIG.DBF"})
            EXPECT_TRUE(vsys::file_exists(work + "/" + f)) << f;
        EXPECT_TRUE(vsys::directory_exists(work + "/SC_DATA"));
        EXPECT_TRUE(vsys::directory_exists(work + "/Setup"));
    }
}

// A gibibyte of zeros before a hundred thousand kept rows (a weekend's hold, on a disk that kept the log's length and
// lost its data): the program opens its window and writes the rows from its ticks, each once, in memory far below the
// log's size, and ends promptly on SIGTERM.
TEST_F(Installed, AHugeLogOfKeptRowsNeitherHoldsTheWindowNorTheStopSignal)
{
    const std::string work = data.file("work");
    program.write("VANTREL.INI", "[VANTREL]\r\nDIR = " + work + "\r\n");
    {
        auto p = start("Vantrel");
        ASSERT_TRUE(p->wait_for([&] { return serving(); })) << read_text(log());
        ASSERT_EQ(p->stop(), 0);
    }
    const std::string path = owed_log_path(work);
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // sparse: it costs no disk
        ::close(fd);
    }
    std::string rows = "\n";
    std::map<std::string, int> keys;  // each row's run, wafer and step: how often the table holds it
    for (int n = 0; n < 100000; ++n) {
        const int run = 1 + n / 225, wafer = 1 + (n / 9) % 25, step = n % 9;
        keys[vsys::strprintf("%d|%d|%d", run, wafer, step)] = 0;
        rows += owed_row_record({"OTHER_01", run, wafer,
                                 vsys::strprintf("RUN = %d AND WAFER = %d AND DATA_MIN = %d", run, wafer, step),
                                 vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, %d, 0, 0, 0, %d)", run, wafer, step)});
    }
    std::ofstream(path, std::ios::binary | std::ios::app) << rows;
    auto p = start("Vantrel");
    ASSERT_TRUE(p->started());
    // The main window's loop writes them: their table appears.
    EXPECT_TRUE(p->wait_for([&] { return serving() && vsys::file_exists(work + "/OTHER_01.DBF"); })) << read_text(log());
    // Writing all of them takes minutes of ticks: the memory is looked at once some are written, the rows as the
    // program left them on SIGTERM.
    const std::uint64_t peak = peak_resident_bytes(p->pid());
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, std::uint64_t{1} << 28);  // a quarter of the log's size
    EXPECT_EQ(p->stop(15.0), 0) << read_text(log());
    // Each row is in its table once, or still owed by the log, never both.
    OwedLogContents owed;
    std::string why;
    ASSERT_TRUE(read_owed_log(work, owed, why)) << why;
    for (const OwedEntry& e : owed.owed) {
        auto it = keys.find(vsys::strprintf("%d|%d|%s", e.row.run, e.row.wafer,
                                            e.row.key.substr(e.row.key.rfind('=') + 2).c_str()));
        ASSERT_NE(it, keys.end()) << e.row.key;
        ++it->second;
    }
    const std::string table = vtest::read_with_dbfread(work + "/OTHER_01.DBF");
    std::size_t unknown = 0;
    for (const std::string& record : split(table, ';')) {
        const std::vector<std::string> fields = split(record, '|');
        auto it = fields.size() < 3 ? keys.end() : keys.find(fields[0] + "|" + fields[1] + "|" + fields.back());
        if (it == keys.end())
            ++unknown;
        else
            ++it->second;
    }
    EXPECT_EQ(unknown, 0u) << table.substr(0, 200);
    EXPECT_LT(owed.owed.size(), keys.size());  // some were written
    for (const auto& [key, times] : keys) ASSERT_EQ(times, 1) << key;
}

TEST_F(Installed, WithoutAnIniTheProgramDirectoryIsTheWorkingDirectory)
{
    fs::remove(program.file("VANTREL.INI"));
    auto p = start("Vantrel");
    EXPECT_TRUE(p->wait_for([&] { return vsys::file_exists(program.file("CONFIG.DBF")); }));
    EXPECT_EQ(p->stop(), 0);
    EXPECT_EQ(program.read("VANTREL.INI"), "\n[VANTREL]\nDIR = " + program.path() + "\n");
    EXPECT_TRUE(vsys::file_exists(program.file("VT_INFO.DBF")));
}

TEST_F(Installed, AnOldWindowsWorkingDirectoryIsRefused)
{
    program.write("VANTREL.INI", "[VANTREL]\r\nDIR = C:\\VANTREL\\DATA\r\n");
    auto p = start("Vantrel");
    // The fatal error waits at its popup for a page to acknowledge it; a stop
    // request ends it, and start-up reports the failure (main returns -1).
    EXPECT_TRUE(p->wait_for([&] { return serving(); }));
    EXPECT_EQ(p->stop(), 255);
    EXPECT_FALSE(vsys::file_exists(program.file("VT_INFO.DBF")));
}

TEST_F(Installed, AnAddressOffLoopbackWithoutTokenIsRefused)
{
    program.write("VANTREL.INI", "[VANTREL]\nDIR = " + data.file("work") + "\n");
    vtest::RunningProgram p({program.file("Vantrel"), "--http", "0.0.0.0:0"}, log());
    EXPECT_NE(p.wait(), 0);
}

TEST_F(Installed, WithoutTheHelpLibraryNeitherStarts)
{
    program.write("VANTREL.INI", "[VANTREL]\nDIR = " + data.file("work") + "\n");
    fs::remove(program.file("libTarvex.so"));
    for (const char* name : {"Vantrel", "VantrelReview"}) {
        SCOPED_TRACE(name);
        vtest::RunningProgram p({program.file(name), "--http", "127.0.0.1:0"}, log());
        // The loader refuses the program before main() runs: nothing is created.
        EXPECT_NE(p.wait(), 0);
        EXPECT_FALSE(vsys::file_exists(data.file("work/CONFIG.DBF")));
    }
}

}  // namespace
