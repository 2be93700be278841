// The fault-checked file: each operation fails alone when planned, and nothing of a failed call reaches the disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/sys/fault_plan.h"
#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "tests/support/file_op_name.h"
#include "tests/support/temp_dir.h"

namespace {

using vsys::FileOp;

// Writes "one", flushes, seeks to the end, writes "two" and closes; each step's result in order.
std::string steps(vsys::File& f)
{
    // One character per step: its letter on success, '-' on failure. A failed flush gives "w-swc".
    std::string results;
    results += f.write(std::string_view("one")) ? 'w' : '-';
    results += f.flush() ? 'f' : '-';
    results += f.seek(0, SEEK_END) ? 's' : '-';
    results += f.write(std::string_view("two")) ? 'w' : '-';
    results += f.close() ? 'c' : '-';
    return results;
}

TEST(File, EachPlannedFailureFailsItsOwnCallOnly)
{
    struct Case {
        FileOp op;
        const char* results;
        const char* content;
    };
    // Only a failed write loses bytes. Its "one" never reaches the file, so the content is "two".
    // A failed flush, seek or close still leaves "onetwo".
    const Case cases[] = {
        {FileOp::write, "-fswc", "two"},
        {FileOp::flush, "w-swc", "onetwo"},
        {FileOp::seek, "wf-wc", "onetwo"},
        {FileOp::close, "wfsw-", "onetwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vtest::file_op_name(c.op));
        vtest::TempDir dir;
        vsys::File f = vsys::File::open(dir.file("a.txt"), "w");
        ASSERT_TRUE(f);
        // The plan starts after the open, so the open is not one of the counted calls.
        vsys::FaultPlanScope plan {vsys::FileFault(c.op, 1, false, "a.txt")};
        EXPECT_EQ(steps(f), c.results);
        EXPECT_EQ(vsys::fault_plan_strikes(), 1);
        EXPECT_EQ(dir.read("a.txt"), c.content);
    }
}

TEST(File, AFullDiskTakesWhatFitsAndAPlannedCreateOrRenameChangesNothing)
{
    vtest::TempDir dir;
    {
        // Four bytes fit. "one" takes 3, and "two" gets only its "t" before failing with ENOSPC,
        // which leaves "onet".
        vsys::FaultPlanScope plan {vsys::FileFault::disk_full_after(4)};
        vsys::File f = vsys::File::open(dir.file("a.txt"), "w");
        EXPECT_TRUE(f.write(std::string_view("one")));
        errno = 0;
        EXPECT_FALSE(f.write(std::string_view("two")));
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_TRUE(f.close()) << "the write failed, not the close";
    }
    EXPECT_EQ(dir.read("a.txt"), "onet");
    {
        // The true third field keeps every create failing, so both the open for writing and the
        // exclusive create fail.
        vsys::FaultPlanScope plan {vsys::FileFault(FileOp::create, 1, true)};
        EXPECT_FALSE(vsys::File::open(dir.file("b.txt"), "w"));
        EXPECT_FALSE(vsys::File::create_new(dir.file("b.txt")));
        EXPECT_TRUE(vsys::File::open(dir.file("a.txt"), "r")) << "a read asks no create";
    }
    EXPECT_FALSE(vsys::file_exists(dir.file("b.txt")));
    {
        vsys::FaultPlanScope plan {vsys::FileFault(FileOp::rename)};
        // A planned rename fails before anything moves: a.txt keeps its bytes and c.txt never
        // appears.
        EXPECT_FALSE(vsys::rename_file(dir.file("a.txt"), dir.file("c.txt")));
    }
    EXPECT_EQ(dir.read("a.txt"), "onet");
    EXPECT_FALSE(vsys::file_exists(dir.file("c.txt")));
    // A name taken already is never opened again by an exclusive create.
    errno = 0;
    EXPECT_FALSE(vsys::File::create_new(dir.file("a.txt")));
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
