// Shared set-up of the tests of commands on stored runs: the run table, a result table, the trace folder, runs' rows.
#pragma once

#include <filesystem>
#include <string>

#include "core/schema.h"
#include "panels/del_old.h"
#include "panels/s_chart.h"
#include "setup/run_deletion.h"
#include "tests/setup/setup_fixture.h"

namespace setuptest {

class RunsTest : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        std::filesystem::create_directory(dir.file("SC_DATA"));
        check_tables(&hdbc);
        create_other_table(&hdbc, 1);
    }
    // The run table's row of run `run` of process Alpha on TOOL7, saved on `date`; its trace TOOL7:<run> unless told.
    static std::string run_row(int run, int wafers, const std::string& date, const std::string& comment = "",
                               const std::string& trace = "")
    {
        return vsys::strprintf("INSERT INTO VT_INFO VALUES (%d, %d, 2, 'TOOL7', 'Alpha', '%s', 'U0000000003 02 10.0', "
                               "'%s', '09:30:00', '%s', 0, 1, 5)",
                               run, wafers, (trace.empty() ? vsys::strprintf("TOOL7:%d", run) : trace).c_str(),
                               date.c_str(), comment.c_str());
    }
    void add_run_row(int run, int wafers, const std::string& date, const std::string& comment = "",
                     const std::string& trace = "")
    {
        vtest::run(hdbc, run_row(run, wafers, date, comment, trace));
    }
    // Delete Old Runs picked and its date set, not yet confirmed: its panel (none: 0).
    int delete_old_runs_before(int year, int month, int day)
    {
        delete_old(0, MENUBAR_FILE_DELETE_OLD_RUNS, nullptr, 0);
        const int panel = ui.find_panel("DEL_OLD");
        if (panel <= 0) return 0;
        ui.set(panel, DEL_OLD_YEAR, year);
        ui.set(panel, DEL_OLD_MONTH, month);
        ui.set(panel, DEL_OLD_DAY, day);
        return panel;
    }
};

}  // namespace setuptest
