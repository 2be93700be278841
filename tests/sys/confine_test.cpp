// Typed paths confined to the working, program and archive directories, and opened without following links.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/sys/atomic_file.h"
#include "platform/sys/confine.h"
#include "platform/sys/dir_handle.h"
#include "platform/sys/fault_plan.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The tests resolve relative paths against work, as the expected paths below show.
class ConfineTest : public ::testing::Test {
protected:
    ConfineTest()
    {
        // outside holds exactly this one file, so later counts of one entry show that nothing was
        // created there.
        outside.write("secret.txt", "keep");
        fs::create_directories(work.path() + "/Runs");
        // The archive directory becomes a root through this reader. The destructor clears it so
        // that no later test sees it.
        vsys::set_archive_reader([this] { return archive.path(); });
    }
    ~ConfineTest() override { vsys::set_archive_reader(nullptr); }

    vtest::TempDir work{true}, archive, outside;
};

TEST_F(ConfineTest, PathsInsideTheRootsAreTakenResolvedAndOthersRefused)
{
    auto inside = vsys::confined_path("Runs/a.txt");
    ASSERT_TRUE(inside);
    // Both the path and its root come back canonical, so any link in the temporary directory's own
    // path is resolved.
    EXPECT_EQ(inside->path, fs::canonical(work.path()).string() + "/Runs/a.txt");
    EXPECT_EQ(inside->root, fs::canonical(work.path()));
    EXPECT_TRUE(vsys::confined_path(archive.path() + "/new/b.txt"));
    EXPECT_TRUE(vsys::confined_path(vsys::project_dir() + "/x.txt"));
    fs::create_directory_symlink(outside.path(), work.path() + "/escape");
    // The refused paths are: a file outside, a relative climb, a system file, a link out of the
    // root, a climb from inside Runs, the empty string and a string with an embedded NUL (its
    // length is 3).
    for (const std::string& refused : {outside.file("secret.txt"), std::string("../x.txt"), std::string("/etc/passwd"),
                                       work.path() + "/escape/secret.txt", work.path() + "/Runs/../../x.txt",
                                       std::string(), std::string("a\0b", 3)})
        EXPECT_FALSE(vsys::confined_path(refused)) << refused;
    // Once the reader no longer gives the archive directory, paths under that directory are
    // refused.
    vsys::set_archive_reader([] { return std::string("NA"); });
    EXPECT_FALSE(vsys::confined_path(archive.path() + "/b.txt"));
}

TEST_F(ConfineTest, OpeningWalksFromTheRootAndFollowsNoLink)
{
    {
        // The inner scope closes the file, so its content is on disk before it is read back.
        auto f = vsys::open_confined("Runs/a.txt", "w");
        ASSERT_TRUE(f);
        std::fputs("run 12\n", f.get());
    }
    EXPECT_EQ(work.read("Runs/a.txt"), "run 12\n");
    auto back = vsys::open_confined(work.path() + "/Runs/a.txt", "r");
    ASSERT_TRUE(back);
    // A link in the last place, or a folder swapped for a link, leads nowhere.
    fs::create_symlink(outside.file("secret.txt"), work.path() + "/Runs/link.txt");
    // A link as the last step is refused, even though its target exists.
    EXPECT_FALSE(vsys::open_confined("Runs/link.txt", "w"));
    fs::rename(work.path() + "/Runs", work.path() + "/Runs.old");
    // Runs is swapped for a link after it was used. Because the open walks from the root, it
    // refuses to pass through the link.
    fs::create_directory_symlink(outside.path(), work.path() + "/Runs");
    EXPECT_FALSE(vsys::open_confined("Runs/secret.txt", "w"));
    // The outside file is unchanged, which shows that no refused open wrote through.
    EXPECT_EQ(outside.read("secret.txt"), "keep");
    EXPECT_FALSE(vsys::open_confined(outside.file("secret.txt"), "r"));
    // The mode "x" is refused even for a file inside the roots.
    EXPECT_FALSE(vsys::open_confined("Runs.old/a.txt", "x"));
}

}  // namespace

namespace {

TEST_F(ConfineTest, AConfinedAtomicFileWritesThroughItsFolderOnlyInsideTheRoots)
{
    using Where = vsys::AtomicFile::Where;
    work.write("Runs/old.txt", "old");
    {
        vsys::AtomicFile f("Runs/old.txt", Where::confined);
        ASSERT_TRUE(f.is_open()) << f.error();
        ASSERT_TRUE(f.write("new"));
        ASSERT_TRUE(f.commit()) << f.error();
    }
    EXPECT_EQ(work.read("Runs/old.txt"), "new");
    fs::create_directory_symlink(outside.path(), work.path() + "/escape");
    // For both refusals the file never opens and commit still reports failure.
    for (const std::string& refused : {outside.file("report.txt"), work.path() + "/escape/report.txt"}) {
        vsys::AtomicFile f(refused, Where::confined);
        EXPECT_FALSE(f.is_open()) << refused;
        EXPECT_FALSE(f.commit()) << refused;
    }
    // Only secret.txt is outside, so no temporary was made there either.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

TEST_F(ConfineTest, AConfinedAtomicFileThatFailsLeavesTheTargetAndNoTemporary)
{
    using Where = vsys::AtomicFile::Where;
    struct Case {
        const char* label;
        vsys::FileFault fault;
    } cases[] = {
        {"disk full while writing", vsys::FileFault::disk_full_after(2)},
        {"flush fails at commit", {vsys::FileOp::flush}},
        {"no temporary", {vsys::FileOp::create}},
        {"close fails", {vsys::FileOp::close}},
        {"rename fails", {vsys::FileOp::rename}},
    };
    for (const auto& c : cases) {
        // Each case starts again from "kept", so a case that wrongly replaced the file cannot hide
        // the next one.
        work.write("Runs/kept.txt", "kept");
        {
            // The fault lasts only for this block, so the read below runs without it.
            vsys::FaultPlanScope plan(c.fault);
            vsys::AtomicFile f("Runs/kept.txt", Where::confined);
            f.write("replacement");
            EXPECT_FALSE(f.commit()) << c.label;
        }
        EXPECT_EQ(work.read("Runs/kept.txt"), "kept") << c.label;
        // Exactly one entry in Runs means the failed commit left no temporary beside the target.
        EXPECT_EQ(std::distance(fs::directory_iterator(work.path() + "/Runs"), fs::directory_iterator()), 1) << c.label;
    }
    // The folder's sync after the rename: the new content is there, the failure is told.
    {
        // This fault comes after the rename. The new content is in place, yet commit still reports
        // the failure.
        vsys::FaultPlanScope plan(vsys::FileFault(vsys::FileOp::sync_directory));
        vsys::AtomicFile f("Runs/kept.txt", Where::confined);
        f.write("synced?");
        EXPECT_FALSE(f.commit());
    }
    EXPECT_EQ(work.read("Runs/kept.txt"), "synced?");
}

}  // namespace

namespace {

// A new folder typed is made inside the roots by handle; its subfolders are made and opened there, a link refused.
TEST_F(ConfineTest, AFolderIsMadeAndHeldByHandleAndItsSubfoldersFollowNoLink)
{
    // Both share and 2026 are missing, so the call must make each intermediate folder.
    vsys::DirHandle made(vsys::make_confined_directory(archive.path() + "/share/2026"));
    ASSERT_TRUE(made) << std::strerror(errno);
    EXPECT_TRUE(fs::is_directory(archive.path() + "/share/2026"));
    // named_paths is expected to turn the handle's path, as it appears in running text, into the
    // folder's canonical path.
    EXPECT_EQ(vsys::named_paths("in " + made.path() + "/x.DBF"), "in " + fs::canonical(archive.path()).string() + "/share/2026/x.DBF");
    EXPECT_FALSE(vsys::DirHandle(vsys::make_confined_directory(outside.path() + "/new")));
    // The refusal sets errno to EACCES and creates nothing outside.
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(fs::exists(outside.path() + "/new"));

    fs::create_directory(archive.path() + "/share/2026/sc_data");
    std::string name;
    // "SC_DATA" matches the existing "sc_data", and the name actually found is handed back through
    // the out parameter.
    vsys::DirHandle traces = made.subdirectory("SC_DATA", &name);
    ASSERT_TRUE(traces);
    EXPECT_EQ(name, "sc_data") << "the folder there in another case is taken";
    // A subfolder that is missing is created.
    EXPECT_TRUE(made.subdirectory("clean"));
    EXPECT_TRUE(fs::is_directory(archive.path() + "/share/2026/clean"));
    fs::create_directory_symlink(outside.path(), archive.path() + "/share/2026/trees");
    EXPECT_FALSE(made.subdirectory("trees"));
    // An empty name, a parent step and a name with a slash are all refused.
    for (const char* refused : {"", "..", "a/b"}) EXPECT_FALSE(made.subdirectory(refused)) << refused;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    // Text in the /proc/self/fd form that does not name a handle is expected to stay as it is.
    EXPECT_EQ(vsys::named_paths("/proc/self/fd/x and /proc/self/fd/"), "/proc/self/fd/x and /proc/self/fd/");
}

}  // namespace

namespace {

// The installation's own files and folders, as the build lays them out, in `where`.
void install_into(const vtest::TempDir& where)
{
    for (const char* f : {"web/index.html", "panels/sc_sel.uir", "qlx4usb.hex", "VANTREL.INI", "Vantrel.chm",
                          "libTarvex.so", "Vantrel", "tool"}) {
        fs::create_directories(fs::path(where.file(f)).parent_path());
        where.write(f, "installed");
    }
    // The execute permission is added so that the installed set includes an executable file.
    fs::permissions(where.file("tool"), fs::perms::owner_exec, fs::perm_options::add);
}

// Typed targets reach no installation file, whether the working directory is apart from the program
// directory or is the program directory; reading there stays allowed, and the working data stays writable.
TEST_F(ConfineTest, NoTypedTargetReplacesOrCreatesAFileOfTheInstallation)
{
    using Where = vsys::AtomicFile::Where;
    vtest::TempDir program;
    // Each check runs twice: once with a separate program directory, and once with the working
    // directory as the program directory.
    for (const bool same : {false, true}) {
        SCOPED_TRACE(same ? "working directory is the program directory" : "separate working directory");
        const vtest::TempDir& installed = same ? work : program;
        install_into(installed);
        vsys::set_project_dir_override(installed.path());
        // The names include a different letter case of the web folder and a new file under it, and
        // both must be refused as well.
        for (const char* name : {"web/index.html", "WEB/index.html", "web/new/page.html", "panels/sc_sel.uir",
                                 "qlx4usb.hex", "VANTREL.INI", "Vantrel.chm", "libTarvex.so", "Vantrel", "tool"}) {
            const std::string target = installed.file(name);
            SCOPED_TRACE(target);
            EXPECT_FALSE(vsys::confined_path(target, vsys::Access::write));
            EXPECT_FALSE(vsys::open_confined(target, "w"));
            EXPECT_FALSE(vsys::open_confined(target, "r+"));
            vsys::AtomicFile f(target, Where::confined);
            EXPECT_FALSE(f.is_open());
            EXPECT_FALSE(f.commit());
        }
        EXPECT_FALSE(vsys::DirHandle(vsys::make_confined_directory(installed.file("web/new"))));
        EXPECT_FALSE(vsys::DirHandle(vsys::open_confined_directory(installed.file("web"), vsys::Access::write)));
        EXPECT_FALSE(fs::exists(installed.file("web/new")));
        for (const char* name : {"web/index.html", "qlx4usb.hex", "VANTREL.INI", "Vantrel"})
            EXPECT_EQ(installed.read(name), "installed") << name;
        EXPECT_TRUE(vsys::open_confined(installed.file("web/index.html"), "r"));
        // Beside the installation: a place to write only when it is the working directory.
        EXPECT_EQ(static_cast<bool>(vsys::confined_path(installed.file("report.txt"), vsys::Access::write)), same);
        EXPECT_TRUE(vsys::confined_path(installed.file("report.txt"), vsys::Access::read));
        // A new data folder beside the installation can be made only when that place is the
        // working directory.
        EXPECT_EQ(static_cast<bool>(vsys::DirHandle(vsys::make_confined_directory(installed.file("Runs/2026")))), same);
    }
    // The override is cleared so that later tests see the real program directory.
    vsys::set_project_dir_override("");
}

}  // namespace

namespace {

// A second name of an installation file in the working directory (a hard link) is no way to write it: the
// target is refused before it is emptied. A hard-linked data file of the user's stays writable.
TEST_F(ConfineTest, AHardLinkInTheWorkingDirectoryDoesNotReachAnInstallationFile)
{
    vtest::TempDir program;
    install_into(program);
    vsys::set_project_dir_override(program.path());
    for (const char* installed : {"web/index.html", "qlx4usb.hex", "VANTREL.INI"}) {
        SCOPED_TRACE(installed);
        const std::string link = work.file("report.pdf");
        fs::remove(link);
        // The old link is removed first because create_hard_link fails on an existing name.
        fs::create_hard_link(program.file(installed), link);
        // The "wb+" open would truncate the file, so it must be refused before that happens. The
        // unchanged content read below shows it was.
        EXPECT_FALSE(vsys::open_confined(link, "wb+"));
        EXPECT_EQ(errno, EACCES);
        EXPECT_FALSE(vsys::open_confined(link, "r+"));
        EXPECT_EQ(program.read(installed), "installed");
        EXPECT_TRUE(vsys::open_confined(link, "r")) << "reading stays allowed";
    }
    work.write("data.txt", "mine");
    fs::create_hard_link(work.file("data.txt"), work.file("data-too.txt"));
    EXPECT_TRUE(vsys::open_confined(work.file("data-too.txt"), "w"));
    // The user's own hard link opens for writing, and "w" truncates the shared file, so data.txt
    // reads back empty.
    EXPECT_EQ(work.read("data.txt"), "");
    vsys::set_project_dir_override("");
}

}  // namespace
