// The fault plan: which call of which step fails, on which file, once or from then on.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/sys/fault_plan.h"
#include "platform/sys/file.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;

// The calls (1-based) among `calls` that fail under the plan.
std::vector<int> failing_calls(FileOp op, const char* path, int calls)
{
    // Asks the plan once per call in order, so a fault that keeps failing shows as a run of
    // numbers: {flush, 2, true} over four calls gives {2, 3, 4}.
    std::vector<int> failed;
    for (int i = 1; i <= calls; ++i)
        if (vsys::file_fault(op, path)) failed.push_back(i);
    return failed;
}

TEST(FaultPlan, TheNthCallOfItsStepFailsOnceOrFromThenOn)
{
    struct Case {
        const char* name;
        FileFault fault;
        FileOp asked;
        const char* path;
        std::vector<int> failing;
    };
    // Each row gives the planned fault, the step and path asked about, and which of four calls
    // fail. A fault with a name strikes only its file: "VT_INFO" fails "/w/VT_INFO.DBF", but
    // neither "/w/VT_TAGS.DBF" nor an empty path.
    const Case cases[] = {
        {"the next call", {FileOp::write}, FileOp::write, "a.dbf", {1}},
        {"the third call", {FileOp::seek, 3}, FileOp::seek, "a.dbf", {3}},
        {"a full disk stays full", {FileOp::flush, 2, true}, FileOp::flush, "a.dbf", {2, 3, 4}},
        {"another step is not counted", {FileOp::write, 1}, FileOp::flush, "a.dbf", {}},
        {"the named file", {FileOp::write, 2, false, "VT_INFO"}, FileOp::write, "/w/VT_INFO.DBF", {2}},
        {"another file", {FileOp::write, 1, false, "VT_INFO"}, FileOp::write, "/w/VT_TAGS.DBF", {}},
        {"a writer that cannot name its file", {FileOp::write, 1, false, "VT_INFO"}, FileOp::write, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh scope, so no row's call count carries into the next.
        vsys::FaultPlanScope plan(c.fault);
        EXPECT_EQ(failing_calls(c.asked, c.path, 4), c.failing);
        // Strikes count the calls failed under the current plan: three for the full-disk row, none
        // for the rows that never match.
        EXPECT_EQ(vsys::fault_plan_strikes(), static_cast<int>(c.failing.size()));
    }
    EXPECT_TRUE(failing_calls(FileOp::write, "a.dbf", 4).empty()) << "the plan ends with its scope";
}

TEST(FaultPlan, EachFaultOfAPlanIsCountedOnItsOwn)
{
    vsys::FaultPlanScope plan(std::vector<FileFault> {{FileOp::write, 2}, {FileOp::seek, 1}});
    EXPECT_FALSE(vsys::file_fault(FileOp::write, "t"));
    // Seek's first call fails although write was asked once already, because each fault keeps its
    // own count.
    EXPECT_TRUE(vsys::file_fault(FileOp::seek, "t"));
    EXPECT_TRUE(vsys::file_fault(FileOp::write, "t"));
    EXPECT_FALSE(vsys::file_fault(FileOp::seek, "t"));
    EXPECT_EQ(vsys::fault_plan_strikes(), 2);
}

TEST(FaultPlan, ADiskThatFillsUpTakesWhatFitsThenNothing)
{
    // A 10-byte disk: the first 6-byte write fits, the second gets the remaining 4 and sets
    // failed, and the third gets 0.
    vsys::FaultPlanScope plan(FileFault::disk_full_after(10));
    bool failed = false;
    EXPECT_EQ(vsys::file_write_allowance(6, "f", &failed), 6u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(vsys::file_write_allowance(6, "f", &failed), 4u);
    EXPECT_TRUE(failed);
    EXPECT_EQ(vsys::file_write_allowance(6, "f", &failed), 0u);
    EXPECT_TRUE(failed);
    // Writers that fail a write whole see the full disk as well.
    EXPECT_TRUE(vsys::file_fault(FileOp::write, "f"));
}

// A failed call leaves the errno the plan chose (a want of descriptors, say), else what a full disk would.
TEST(FaultPlan, AFailedCallLeavesTheErrnoThePlanChose)
{
    const std::string path = ::testing::TempDir() + "fault_plan_errno.bin";
    for (const int chosen : {0, EMFILE, ENFILE}) {
        // The exclusive create at the end of each round leaves the file behind. Removing it lets
        // the next round's planned create be the one that fails.
        std::remove(path.c_str());
        FileFault fault(FileOp::create, 1, false, "fault_plan_errno");
        fault.error = chosen;
        vsys::FaultPlanScope plan(fault);
        errno = 0;
        EXPECT_FALSE(vsys::File::create_new(path)) << chosen;
        // A chosen errno of 0 means none was chosen, so the full disk's ENOSPC is expected.
        EXPECT_EQ(errno, chosen != 0 ? chosen : ENOSPC) << chosen;
        int told = -1;
        EXPECT_FALSE(vsys::file_fault(FileOp::create, "fault_plan_errno", &told)) << "struck once only";
        // file_fault writes its third argument even when it does not strike, so the -1 becomes 0.
        EXPECT_EQ(told, 0);
        EXPECT_TRUE(vsys::File::create_new(path)) << chosen;
    }
    std::remove(path.c_str());
}

}  // namespace
