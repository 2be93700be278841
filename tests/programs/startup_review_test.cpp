// The review build's start: its version popup comes first, before anything is opened.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "core/config_store.h"
#include "core/ini_file.h"
#include "platform/ui/userint.h"
#include "programs/program_shell.h"
#include "tests/core/core_fixture.h"
#include "tests/sql/sql_fixture.h"

namespace {

using coretest::CoreTest;

TEST_F(CoreTest, ReviewBuildShowsItsVersionFirst)
{
    DBDisconnect(hdbc);
    hdbc = -1;
    vtest::TempDir keep_cwd(true);
    char value[kIniValueSize];
    std::strcpy(value, "C:\\OLD");  // start-up fails at once, after the version popup
    read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "DIR", value);
    ui.answer(1);
    ui.answer(1);
    char* argv[] = {nullptr};
    EXPECT_EQ(vantrel_main(0, argv, nullptr), -1);
    ASSERT_EQ(ui.popups().size(), 2u);
    EXPECT_EQ(ui.popups()[0].title, "Vantrel Review");
    EXPECT_EQ(ui.popups()[0].text, "Version 6.96");
    EXPECT_EQ(ui.popups()[1].text, "Invalid working directory.");
}

// The review program's start after a recording killed while it wrote a wafer: the wafer is counted by its run and kept
// in the list of untested wafers, for the recording program's real-time testing, as a Stop would have left it.
TEST_F(CoreTest, ReviewStartKeepsTheWaferAKilledRecordingWasWritingForItsTest)
{
    DBDisconnect(hdbc);
    hdbc = -1;
    vtest::TempDir keep_cwd(true);
    const std::string work = dir.path() + "/plant/work";
    char value[kIniValueSize];
    std::strcpy(value, work.c_str());
    read_rite_ini("VANTREL.INI", 1, "[VANTREL]", "DIR", value);
    const auto main_window = [] {
        QuitUserInterface(0);
        return 0;
    };
    char* argv[] = {nullptr};
    ui.answer(1);
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);  // the working directory and its tables
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    char on[33] = "0 1";
    get_put_char(hdbc, CFG_SETTING, CFG_REALTIME_TESTING, CONFIG_WRITE, on);
    ASSERT_EQ(vtest::run(hdbc, "INSERT INTO VT_INFO (RUN_NUM, NUM_WAF, RATE, RECIPE, CHANNELS, COMPLETE) VALUES "
                               "(3, 1, 10, 'ETCH', 'U0000000007 03 10.0', 1)"),
              0);
    DBDisconnect(hdbc);
    hdbc = -1;
    // Two blocks of three channels at ten samples a second each.
    const std::string blocks(2 * (3 * 10 * 2 + 20), '\0');
    for (const char* trace : {"00000003.001", "00000003.002"})
        std::ofstream(work + "/SC_DATA/" + trace, std::ios::binary) << "09.30.00 2026/03/14\n" << blocks;
    ui.answer(1);
    ASSERT_EQ(vantrel_main(0, argv, main_window), 0);
    hdbc = DBConnect(("DSN=ZID32_Samples; DB=" + work).c_str());
    ASSERT_GT(hdbc, 0);
    EXPECT_EQ(rows("SELECT RUN_NUM, NUM_WAF FROM VT_INFO WHERE RUN_NUM > 0"), "3|2");
    std::ifstream list(work + "/UNTESTED.TXT");
    std::string line;
    ASSERT_TRUE(std::getline(list, line));
    // The layout as the run row gives it when the run is read back (a board of eight channels, three recorded).
    EXPECT_EQ(line, "3 2 0 8 7 3 10 10 0 ETCH");
}

}  // namespace
