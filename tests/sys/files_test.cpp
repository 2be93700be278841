// File operations: atomic replacement under write failures, copies, case-insensitive lookup, paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "platform/sys/atomic_file.h"
#include "platform/sys/fault_plan.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "tests/support/file_op_name.h"
#include "tests/support/temp_dir.h"

namespace {

using vsys::FileFault;
using vsys::FileOp;

// Shorthand for a plan in which the disk fills after `bytes` bytes.
FileFault full_after(std::uint64_t bytes) { return FileFault::disk_full_after(bytes); }

}  // namespace

TEST(AtomicFile, CommitReplacesTheTargetWhole)
{
    vtest::TempDir dir;
    dir.write("VANTREL.INI", "old\n");
    ASSERT_TRUE(vsys::write_file_atomic(dir.file("VANTREL.INI"), "new content\n"));
    EXPECT_EQ(dir.read("VANTREL.INI"), "new content\n");
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    struct Case {
        const char* name;
        FileFault fault;
    };
    // Three ways a replacement can fail: no byte fits, 5 of the 16 bytes fit, or the flush during
    // commit fails.
    const Case cases[] = {
        {"disk full before anything", full_after(0)},
        {"short write in the middle", full_after(5)},
        {"failure when committing", {FileOp::flush}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vtest::TempDir dir;
        dir.write("data.bin", "precious");
        {
            vsys::FaultPlanScope plan(c.fault);
            vsys::Result r = vsys::write_file_atomic(dir.file("data.bin"), "replacement text");
            EXPECT_FALSE(r.ok);
            // The error carries the target's name.
            EXPECT_NE(r.error.find("data.bin"), std::string::npos) << r.error;
        }
        EXPECT_EQ(dir.read("data.bin"), "precious");
        // Counts the directory's entries; only data.bin may remain.
        auto entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1) << "a temporary file was left behind";
    }
}

// A full disk at any byte, or a failing create, flush to disk, close or rename:
// the target keeps its old bytes, nothing temporary stays, the error names the file.
TEST(AtomicFile, AFailureAtEveryPointLeavesTheOldFile)
{
    const std::string content = "replacement text, written in three pieces";
    std::vector<FileFault> faults;
    // This builds 41 disk-full faults, one per byte count from 0 to 40. Then it adds each of five
    // steps failing at its call 1, 2 or 3, for 56 plans in all.
    for (std::uint64_t n = 0; n < content.size(); ++n) faults.push_back(full_after(n));
    for (auto op : {FileOp::create, FileOp::write, FileOp::flush, FileOp::close, FileOp::rename})
        for (int nth = 1; nth <= 3; ++nth) faults.push_back({op, nth});
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.bytes ? vsys::strprintf("disk full after %d bytes", static_cast<int>(*fault.bytes))
                                 : vsys::strprintf("%s, call %d", vtest::file_op_name(fault.op), fault.nth));
        vtest::TempDir dir;
        dir.write("data.bin", "precious");
        {
            vsys::FaultPlanScope plan(fault);
            vsys::AtomicFile f(dir.file("data.bin"));
            // The && stops at the first failed write, so later pieces are not written, but commit
            // is still called. The pieces are bytes 0-9, 10-29 and 30-40.
            bool written = f.write(content.substr(0, 10)) && f.write(content.substr(10, 20)) && f.write(content.substr(30));
            vsys::Result r = f.commit();
            // With no strike the target holds the new content, so the checks of the old bytes
            // below are skipped.
            if (vsys::fault_plan_strikes() == 0) {
                EXPECT_TRUE(written && r.ok);  // the file's life has no such call: it is replaced
                continue;
            }
            EXPECT_FALSE(written && r.ok);
            // Where the failure is reported depends on when it came: commit's Result once every
            // write succeeded, otherwise the writer's own error.
            if (written) {
                EXPECT_FALSE(r.ok);
                EXPECT_NE(r.error.find("data.bin"), std::string::npos) << r.error;
            } else {
                EXPECT_NE(f.error().find("data.bin"), std::string::npos) << f.error();
            }
        }
        EXPECT_EQ(dir.read("data.bin"), "precious");
        int entries = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1) << "a temporary file was left behind";
    }
}

TEST(AtomicFile, PreparedFilesChangeNothingUntilCommitted)
{
    vtest::TempDir dir;
    dir.write("a.txt", "old a");
    vsys::AtomicFile a(dir.file("a.txt"));
    ASSERT_TRUE(a.write("new a"));
    // prepare writes the temporary out but leaves the target alone until commit.
    ASSERT_TRUE(a.prepare());
    EXPECT_EQ(dir.read("a.txt"), "old a");
    ASSERT_FALSE(a.temp_path().empty());
    // The temporary lives in the target's directory, since it is read there by its file name
    // alone.
    EXPECT_EQ(dir.read(std::filesystem::path(a.temp_path()).filename().string()), "new a");
    ASSERT_TRUE(a.commit());
    EXPECT_EQ(dir.read("a.txt"), "new a");
    // Committing turns the temporary into the target, so no temporary path is kept.
    EXPECT_TRUE(a.temp_path().empty());
}

// The new content is in place but may not survive a power cut: the caller must hear of it.
TEST(AtomicFile, FailedDirectorySyncIsReported)
{
    vtest::TempDir dir;
    dir.write("data.bin", "precious");
    // Only the directory sync fails. The rename has already happened, so the new bytes are read
    // below even though the Result is a failure.
    vsys::FaultPlanScope plan(FileFault {FileOp::sync_directory});
    vsys::Result r = vsys::write_file_atomic(dir.file("data.bin"), "replacement text");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("data.bin"), std::string::npos) << r.error;
    EXPECT_EQ(dir.read("data.bin"), "replacement text");
}

TEST(AtomicFile, UncommittedWriterLeavesTargetAlone)
{
    vtest::TempDir dir;
    dir.write("t.txt", "keep");
    {
        // The writer is destroyed uncommitted at the end of this block.
        vsys::AtomicFile f(dir.file("t.txt"));
        ASSERT_TRUE(f.write("half"));
    }
    EXPECT_EQ(dir.read("t.txt"), "keep");
}

TEST(AtomicFile, MissingDirectoryIsAClearError)
{
    vtest::TempDir dir;
    // A target under directories that do not exist fails, and the error names the file.
    vsys::Result r = vsys::write_file_atomic(dir.file("no/such/dir/file.txt"), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("file.txt"), std::string::npos);
}

TEST(Files, CopyFailureKeepsTheDestination)
{
    vtest::TempDir dir;
    dir.write("src.DBF", std::string(200000, 'a'));
    dir.write("dst.DBF", "old");
    {
        // The disk fills at 70000 of the 200000 bytes, so the copy fails part way.
        vsys::FaultPlanScope plan(full_after(70000));
        EXPECT_FALSE(vsys::copy_file(dir.file("src.DBF"), dir.file("dst.DBF")).ok);
    }
    EXPECT_EQ(dir.read("dst.DBF"), "old");
    // Without the plan, the same copy replaces all of "old".
    ASSERT_TRUE(vsys::copy_file(dir.file("src.DBF"), dir.file("dst.DBF")));
    EXPECT_EQ(dir.read("dst.DBF"), std::string(200000, 'a'));
    // A missing source fails too.
    EXPECT_FALSE(vsys::copy_file(dir.file("missing"), dir.file("dst.DBF")).ok);
}

TEST(Files, FindFileIgnoringCase)
{
    vtest::TempDir dir;
    // Mixed.Dbf and mixed.dbf differ only in case, so a lookup spelled any other way matches both.
    dir.write("VT_INFO.DBF", "");
    dir.write("0003tags.dbf", "");
    dir.write("Mixed.Dbf", "");
    dir.write("mixed.dbf", "");
    struct Case {
        const char* wanted;
        const char* found;  // nullptr: not found
    };
    const Case cases[] = {
        {"VT_INFO.DBF", "VT_INFO.DBF"}, {"vt_info.dbf", "VT_INFO.DBF"}, {"0003TAGS.DBF", "0003tags.dbf"},
        {"mixed.dbf", "mixed.dbf"},  // the exact spelling wins over another case
        {"MIXED.DBF", nullptr},      // either of the two is acceptable: checked below
        {"OOC_ALRM.DBF", nullptr},   {"VT_INFO", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        auto found = vsys::find_file_nocase(dir.path(), c.wanted);
        if (std::string(c.wanted) == "MIXED.DBF") {
            ASSERT_TRUE(found.has_value());
            EXPECT_TRUE(*found == dir.file("Mixed.Dbf") || *found == dir.file("mixed.dbf"));
        } else if (c.found) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, dir.file(c.found));
        } else {
            EXPECT_FALSE(found.has_value());
        }
    }
    // Searching a directory that does not exist finds nothing.
    EXPECT_FALSE(vsys::find_file_nocase(dir.file("nowhere"), "x").has_value());
}

TEST(Files, RenameReplacesAndDirectoriesAndSizes)
{
    vtest::TempDir dir;
    dir.write("a", "12345");
    dir.write("b", "x");
    // rename_replace overwrites an existing target: b takes a's 5 bytes and a is gone.
    ASSERT_TRUE(vsys::rename_replace(dir.file("a"), dir.file("b")));
    EXPECT_FALSE(vsys::file_exists(dir.file("a")));
    EXPECT_EQ(vsys::file_size(dir.file("b")), 5u);
    EXPECT_FALSE(vsys::file_size(dir.file("a")).has_value());
    // With a already moved, a second rename has no source and fails.
    EXPECT_FALSE(vsys::rename_replace(dir.file("a"), dir.file("c")).ok);

    // MakeDir returns 0 when it creates the directory, -9 when the directory exists already and -1
    // when its parent is missing.
    EXPECT_EQ(MakeDir(dir.file("SC_DATA").c_str()), 0);
    EXPECT_EQ(MakeDir(dir.file("SC_DATA").c_str()), -9);
    EXPECT_EQ(MakeDir(dir.file("x/y").c_str()), -1);
    EXPECT_TRUE(vsys::directory_exists(dir.file("SC_DATA")));
    EXPECT_FALSE(vsys::file_exists(dir.file("SC_DATA")));

    // Free space is reported for an existing directory and absent for a missing path.
    ASSERT_TRUE(vsys::free_disk_space(dir.path()).has_value());
    EXPECT_GT(*vsys::free_disk_space(dir.path()), 0u);
    EXPECT_FALSE(vsys::free_disk_space(dir.file("missing")).has_value());

    EXPECT_TRUE(vsys::delete_file(dir.file("b")));
    // Deleting a file that is already gone fails.
    EXPECT_FALSE(vsys::delete_file(dir.file("b")).ok);
}

TEST(Files, PathHelpers)
{
    EXPECT_EQ(vsys::path_join("/data/work", "SC_DATA"), "/data/work/SC_DATA");
    // Slashes at the join are merged: one trailing and one leading give a single separator.
    EXPECT_EQ(vsys::path_join("/data/work/", "/SC_DATA"), "/data/work/SC_DATA");
    EXPECT_EQ(vsys::path_join("", "x"), "x");
    // A dot in a directory name is not an extension.
    EXPECT_EQ(vsys::path_directory("/data/v1.2/recipe"), "/data/v1.2");
    EXPECT_EQ(vsys::path_filename("/data/v1.2/recipe"), "recipe");
    // A file at the root keeps "/" as its directory; a bare name has an empty one.
    EXPECT_EQ(vsys::path_directory("/x"), "/");
    EXPECT_EQ(vsys::path_directory("x"), "");
}

TEST(Files, ProjectDirIsTheExecutableDirectoryUnchanged)
{
    char buffer[4096];
    ASSERT_EQ(GetProjectDir(buffer, sizeof buffer), 0);
    // The expected directory is the executable's path from /proc/self/exe up to its last slash,
    // with its case as on disk.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(std::string(buffer), exe.substr(0, exe.find_last_of('/')));
    char tiny[2];
    // A 2-byte buffer cannot hold the directory: the result is -1 and the buffer is left an empty
    // string.
    EXPECT_EQ(GetProjectDir(tiny, sizeof tiny), -1);
    EXPECT_EQ(tiny[0], '\0');
    // An override is returned as given, mixed case included. The test sets it empty again before
    // ending.
    vsys::set_project_dir_override("/opt/Some/Mixed/Case");
    EXPECT_EQ(vsys::project_dir(), "/opt/Some/Mixed/Case");
    vsys::set_project_dir_override("");
}

TEST(Format, BoundedFormattingNeverOverruns)
{
    char buffer[13];
    // "00000042.007" is 12 characters, so with its terminator it fills the 13-byte buffer exactly
    // and succeeds.
    EXPECT_TRUE(vsys::format_into(buffer, sizeof buffer, "%.8d.%.3d", 42, 7));
    EXPECT_STREQ(buffer, "00000042.007");
    // The 27-character result does not fit, so the call returns false and the buffer holds the
    // first 12 characters and its terminator.
    EXPECT_FALSE(vsys::format_into(buffer, sizeof buffer, "%s/SC_DATA", "/a/long/working/dir"));
    EXPECT_EQ(std::string(buffer).size(), 12u);
    // strprintf has no bound: the three-decimal number takes 5 characters, the bar 1 and the
    // string 300, for 306 in all.
    EXPECT_EQ(vsys::strprintf("%.3lf|%s", 2.0005, std::string(300, 'x').c_str()).size(), 306u);
}
