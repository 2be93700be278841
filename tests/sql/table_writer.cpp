// The other program of the two-program tests: runs one statement on a directory's tables, or holds a table's lock.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/sql/engine.h"
#include "platform/sql/table_lock.h"
#include "platform/sql/table_version.h"

namespace {

int g_signal_fd = -1;

void tell(char what)
{
    if (g_signal_fd >= 0 && ::write(g_signal_fd, &what, 1) != 1) std::_Exit(3);
}

}  // namespace

// table_writer run <dir> <sql> [<fd>]: runs the statement; 'W' goes to fd when it waits for a lock.
// table_writer run-whole-seconds ...: the same, on file times of whole seconds.
// table_writer hold <file> <fd>: holds the file's lock exclusively, says 'L' on fd, lets go when stdin ends.
int main(int argc, char** argv)
{
    if (argc < 4) return 2;
    const std::string mode = argv[1];
    if (argc > 4 || mode == "hold") g_signal_fd = std::atoi(argv[mode == "hold" ? 3 : 4]);
    if (mode == "hold") {
        vsql::HeldLock lock;
        const int fd = ::open(argv[2], O_RDWR | O_CLOEXEC);
        if (fd < 0 || !lock.take(fd, vsql::LockKind::exclusive, 10.0)) return 1;
        tell('L');
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    if (mode == "run-whole-seconds") vsql::set_whole_second_times(true);
    else if (mode != "run") return 2;
    vsql::set_lock_wait_observer([] { tell('W'); });
    qeLibInit();
    const int hdbc = qeConnect((std::string("DSN=ZID32_Samples; DB=") + argv[2]).c_str());
    if (hdbc <= 0) return 1;
    const int hstmt = qeExecSQL(hdbc, argv[3]);
    if (hstmt <= 0) {
        std::fprintf(stderr, "%s\n", qeErrMsg());
        return 1;
    }
    qeEndSQL(hstmt);
    qeDisconnect(hdbc);
    return 0;
}
