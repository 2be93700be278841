// Recording while another program holds a table: every block is stored, the rows follow once the table is free.
#include "tests/acquisition/acq_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "panels/SystemName.h"
#include "platform/sql/table_lock.h"
#include "platform/sys/timing.h"
#include "platform/ui/status_line.h"

namespace {

using acqtest::AcqTest;

// Another program holding a table's lock: a process of its own that takes it on `hold()` and lets go on `release()`
// (or when it ends).
class OtherHolder {
public:
    explicit OtherHolder(const std::string& path)
    {
        EXPECT_EQ(::pipe(command_), 0);
        EXPECT_EQ(::pipe(signs_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(command_[1]);
            ::close(signs_[0]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            char c = 0;
            if (::read(command_[0], &c, 1) != 1) ::_exit(0);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'L' : 'X';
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

constexpr std::uint64_t kBlockBytes = 3 * 10 * 2 + 20;  // three channels at 10 samples a second

class HeldTable : public AcqTest {
protected:
    void SetUp() override
    {
        AcqTest::SetUp();
        vui::clear_status_line();
    }

    std::uint64_t blocks_in(int run, int wafer) const
    {
        const auto size = std::filesystem::file_size(trace_file(run, wafer));
        EXPECT_EQ((size - 20) % kBlockBytes, 0u) << run << "." << wafer;
        return (size - 20) / kBlockBytes;
    }
};

// Two wafers of run 1 end while another program holds VT_INFO for longer than the board's queue holds blocks (62
// seconds here); run 2 begins meanwhile and its first wafer triggers after the table is free.
TEST_F(HeldTable, NoBlockIsLostAndTheRunRowsAreWrittenOnceTheTableIsFree)
{
    constexpr int kHeldTicks = 70;
    ASSERT_GT(static_cast<std::size_t>(kHeldTicks), vboard::queue_blocks(vsys::clock_speed()));
    source->ch1 = "00111000111" + std::string(75, '0') + "111";
    std::string run2_began;
    OtherHolder other(dir.file("VT_INFO.DBF"));
    start();
    ASSERT_TRUE(acq().active);
    tick();
    ASSERT_TRUE(other.hold());
    const std::string waiting =
        "Waiting for VT_INFO.DBF (used by another program): recording goes on, and the run's rows are written when it "
        "is free.";
    for (int i = 0; i < kHeldTicks; ++i) {
        tick();
        ASSERT_TRUE(acq().active) << "tick " << i;
        ASSERT_EQ(ui.label(sc_handle, SCHART_STATUS).rfind("Error", 0), std::string::npos) << "tick " << i;
        if (acq().run == 2 && run2_began.empty()) run2_began = TimeStr();
    }
    // Both wafers of run 1 ended and run 2 began while the table was held: none of it is written yet.
    EXPECT_EQ(acq().run, 2);
    EXPECT_EQ(vui::status_line(), waiting);
    other.release();
    tick();
    EXPECT_EQ(vui::status_line(), "");
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0 ORDER BY RUN_NUM"), "1|2;2|1");
    tick(24);
    EXPECT_EQ(ui.label(sc_handle, SCHART_STATUS).rfind("Error", 0), std::string::npos);
    EXPECT_EQ(vboard::block_queue().dropped(), 0u);
    stop();

    for (const auto& p : ui.popups()) EXPECT_EQ(p.title, "") << p.text;
    // Every block the board delivered from each trigger on is in its wafer's file: the block before the trigger,
    // the triggered ones and those of the data delay.
    EXPECT_EQ(blocks_in(1, 1), 7u);
    EXPECT_EQ(blocks_in(1, 2), 8u);
    EXPECT_EQ(blocks_in(2, 1), 9u);
    EXPECT_FALSE(std::filesystem::exists(trace_file(3, 1)));
    // Run 2's row names the time it began, not that of the moment it could be written.
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF, RTRIM(SYSTEM_ID), RTRIM(RECIPE), SAV_TIME FROM VT_INFO WHERE RUN_NUM > 0"),
              "1|2|TOOL_A|ETCH|" + rows("SELECT SAV_TIME FROM VT_INFO WHERE RUN_NUM = 1") + ";2|1|TOOL_A|ETCH|" +
                  run2_began);
    const std::string read = vtest::read_with_dbfread(dir.file("VT_INFO.DBF"));
    EXPECT_NE(read.find("|TOOL_A|ETCH|"), std::string::npos) << read;
}

// The System Name command while another program holds the configuration table past the wait: the name is not
// stored, the user is told, and the title keeps the name that is stored.
TEST_F(HeldTable, ASystemNameThatCannotBeStoredLeavesTheTitleWithTheStoredName)
{
    LoadSetup();
    ASSERT_EQ(ui.title(parent_panel), "System=TOOL_A, ETCH");
    OtherHolder other(dir.file("CONFIG.DBF"));
    vsql::set_lock_waits(0.2, 0.2);
    ui.answer(1);
    ui.after_pumps(1, [&] {
        const int named = ui.find_panel("SYSNAME");
        ASSERT_GT(named, 0);
        ASSERT_TRUE(other.hold());
        ui.set(named, SYSNAME_NAME, "TOOL_B");
        ui.press(named, SYSNAME_OK);
    });
    ASSERT_TRUE(ui.pick(handle_menu, MENUBAR_CONFIGURE_SYSTEM_NAME));
    vsql::set_lock_waits(10.0, 3.0);
    other.release();
    ASSERT_FALSE(ui.popups().empty());
    EXPECT_EQ(ui.popups().back().title, "Database Error");
    EXPECT_NE(ui.popups().back().text.find("CONFIG.DBF"), std::string::npos) << ui.popups().back().text;
    EXPECT_EQ(ui.title(parent_panel), "System=TOOL_A, ETCH");
    char name[33];
    EXPECT_STREQ(get_put_char(hdbc, CFG_SETTING, CFG_SYSTEM_NAME, CONFIG_READ, name), "TOOL_A");
}

}  // namespace
