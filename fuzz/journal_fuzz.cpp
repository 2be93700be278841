// Fuzz target: a rollback journal as a crash, a damaged disk or another version may leave it, read and fitted to its table.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/sql/table_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A two-row table beside the journal: what a whole journal is fitted to, never written by this target.
    static const std::string table = [] {
        const std::string path = vfuzz::scratch() + "/KEYS.DBF";
        std::string bytes("\x03\x7e\x03\x0e\x02\x00\x00\x00\x41\x00\x0b\x00", 12);
        bytes.resize(32, '\0');
        for (const char* field : {"NAME\0\0\0\0\0\0\0C\0\0\0\0\x06", "VALUE\0\0\0\0\0\0N\0\0\0\0\x04"}) {
            std::string descriptor(field, 17);
            descriptor.resize(32, '\0');
            bytes += descriptor;
        }
        bytes += "\r A        1 B        2\x1a";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }();
    // Sealed with the FNV-1a check the table code writes last, so changed bytes reach the reader's fields. This
    // version's journal ends in two bound slots after that check: an input's last 80 bytes, the second slot sealed as
    // the table code seals it (each names the check before it), the first left as it comes.
    const auto fnv = [](const std::string& bytes) {
        std::uint64_t check = 1469598103934665603ull;
        for (unsigned char c : bytes) check = (check ^ c) * 1099511628211ull;
        return check;
    };
    const auto put = [](std::string& out, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string journal_bytes(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t kSlots = 80;
    const bool bounded = journal_bytes.compare(0, 8, "VTRJNL4\n") == 0 && journal_bytes.size() >= 8 + kSlots;
    std::string slots;
    if (bounded) {
        slots = journal_bytes.substr(journal_bytes.size() - kSlots);
        journal_bytes.resize(journal_bytes.size() - kSlots);
    }
    const std::uint64_t check = fnv(journal_bytes);
    put(journal_bytes, check);
    if (bounded) {
        std::string named;
        put(named, check);
        named += slots.substr(40, 32);
        std::string sealed;
        put(sealed, fnv(named));
        slots.replace(72, 8, sealed);
        journal_bytes += slots;
    }
    std::ofstream(vsql::journal_path(table), std::ios::binary | std::ios::trunc)
        .write(journal_bytes.data(), static_cast<std::streamsize>(journal_bytes.size()));
    vsql::Journal journal;
    if (vsql::read_journal(table, journal) != vsql::JournalRead::whole) return 0;
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    (void)vsql::journal_fit(fd, table, journal);
    ::close(fd);
    return 0;
}
