// Both programs as installed: beside their help library, panels and board files they start on an empty
// working directory, serve their window and end cleanly on SIGTERM, SIGINT or SIGHUP; without the help library
// neither starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/owed_log.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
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
// lost its data): the program opens its window, writes the rows from its ticks, and ends promptly on SIGTERM.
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
    for (int n = 0; n < 100000; ++n) {
        const int run = 1 + n / 225, wafer = 1 + (n / 9) % 25, step = n % 9;
        rows += owed_row_record({"OTHER_01", run, wafer,
                                 vsys::strprintf("RUN = %d AND WAFER = %d AND DATA_MIN = %d", run, wafer, step),
                                 vsys::strprintf("INSERT INTO OTHER_01 VALUES (%d, %d, 0, 0, 0, %d)", run, wafer, step)});
    }
    std::ofstream(path, std::ios::binary | std::ios::app) << rows;
    auto p = start("Vantrel");
    ASSERT_TRUE(p->started());
    // The main window's loop writes them: their table appears.
    EXPECT_TRUE(p->wait_for([&] { return serving() && vsys::file_exists(work + "/OTHER_01.DBF"); })) << read_text(log());
    EXPECT_EQ(p->stop(15.0), 0) << read_text(log());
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
