// The programs' wiring, for the edition this suite is built as: every panel file loads with the registered callbacks, and every seam is filled but those whose far side is not built yet.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/sql/engine.h"
#include "platform/sql/table_lock.h"
#include "platform/ui/ui_loop.h"
#include "platform/ui/view.h"
#include "programs/wiring.h"
#include "spc/chart_titles.h"
#include "spc/spc_seams.h"
#include "tests/support/seams.h"
#include "tests/support/temp_dir.h"

namespace {

// Names of the filled and the missing seams of the subsystems that have them.
struct SeamCensus {
    std::set<std::string> filled, missing;
    int total = 0;
    template <typename Seams>
    void count(const Seams& seams)
    {
        seams.for_each([this](const auto& seam) {
            ++total;
            (seam.filled() ? filled : missing).insert(seam.name());
        });
    }
};

SeamCensus census()
{
    SeamCensus c;
    c.count(core_seams());
    c.count(setup_seams());
    c.count(testing_seams());
    c.count(acquisition_seams());
    c.count(spc_seams());
    return c;
}

TEST(Wiring, EveryPanelFileLoadsWithTheProgramsCallbacks)
{
    wire_subsystems();
    auto faults = vui::check_panel_folder(vtest::bin_dir() + "/panels");
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

TEST(Wiring, EverySeamIsFilledButThoseNotBuiltYet)
{
    provide_core_seams({});
    provide_setup_seams({});
    provide_testing_seams({});
    provide_acquisition_seams({});
    provide_spc_seams({});
    ASSERT_EQ(census().filled, std::set<std::string>{});

    wire_subsystems();
    const SeamCensus c = census();
    EXPECT_EQ(c.missing, unbuilt_seams());
    EXPECT_GT(c.total, static_cast<int>(unbuilt_seams().size()));
}

TEST(Wiring, TraceTestingGetsTheChartTitlesOwnText)
{
    wire_subsystems();
    char direct[80] = "", through[80] = "";
    form_chart_title(direct, 3, 1, 0, 2);
    testing_seams().form_chart_title(through, 3, 1, 0, 2);
    EXPECT_STRNE(direct, "");
    EXPECT_STREQ(through, direct);
}

// A statement waiting for a table the other program holds tells the user why the program stands still, in the
// status line the page shows, and takes the note away when the wait ends.
TEST(Wiring, AWaitForATableTheOtherProgramHoldsIsToldInTheStatusLine)
{
    wire_subsystems();
    vtest::TempDir dir;
    qeLibInit();
    const int h = qeConnect(("DSN=ZID32_Samples; DB=" + dir.path()).c_str());
    ASSERT_GT(h, 0);
    const int made = qeExecSQL(h, "CREATE TABLE VT_INFO (RUN_NUM NUMERIC(9,0), COMMENT CHAR(64))");
    ASSERT_GT(made, 0) << qeErrMsg();
    qeEndSQL(made);
    // The other program's statement, through a descriptor of its own.
    const int other = ::open(dir.file("VT_INFO.DBF").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vsql::lock_table_file(other, vsql::LockKind::exclusive, 0.0));
    std::vector<std::string> notes;
    const int view = vui::subscribe([&](const nlohmann::json& m) {
        if (m.value("type", "") == "status_line")
            notes.push_back(m.value("text", "") + (m.value("held", false) ? " (held)" : ""));
    });
    vsql::set_lock_waits(0.2, 0.2);
    vsql::set_lock_notice_delay(0.0);
    const int written = qeExecSQL(h, "INSERT INTO VT_INFO VALUES (1, 'x')");
    vsql::set_lock_notice_delay(0.3);
    vsql::set_lock_waits(10.0, 3.0);
    vui::unsubscribe(view);
    ::close(other);
    EXPECT_EQ(written, 0);
    // The notice outlasts the page's few seconds for a note: a wait can last longer.
    EXPECT_EQ(notes, (std::vector<std::string>{"Waiting for VT_INFO.DBF (used by another program)... (held)", ""}));
    qeDisconnect(h);
}

}  // namespace
