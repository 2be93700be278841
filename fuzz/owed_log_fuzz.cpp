// Fuzz target: the owed-rows log as a kill, a full disk or another program may leave it, read as the programs read it.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/owed_log.h"
#include "core/owed_log_reader.h"
#include "fuzz/fuzz_support.h"

namespace {

// Rows made of the input (fields on lines: table, run, wafer, key, statement; rows apart by a 0x1E byte), sealed as
// the writer seals them, so the reader's checks of each field are reached instead of the record's check.
void sealed_rows(const std::string& input)
{
    std::string log;
    std::vector<OwedRow> kept;
    std::size_t begin = 0;
    bool mark_next = false;
    while (begin <= input.size()) {
        std::size_t end = input.find('\x1e', begin);
        if (end == std::string::npos) end = input.size();
        const std::string chunk = input.substr(begin, end - begin);
        begin = end + 1;
        std::vector<std::string> f;
        std::size_t at = 0;
        for (int i = 0; i < 4; ++i) {
            const std::size_t nl = chunk.find('\n', at);
            if (nl == std::string::npos) break;
            f.push_back(chunk.substr(at, nl - at));
            at = nl + 1;
        }
        if (f.size() != 4) continue;
        auto number = [](const std::string& text) {
            const long long n = std::strtoll(text.c_str(), nullptr, 10);
            return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
        };
        OwedRow row{f[0], number(f[1]), number(f[2]), f[3], chunk.substr(at)};
        if (!owed_row_valid(row)) continue;
        const std::size_t offset = log.size();
        log += owed_row_record(row);
        // Every other row is marked written.
        if (mark_next)
            log += written_mark_record(offset);
        else
            kept.push_back(row);
        mark_next = !mark_next;
    }
    const OwedLogContents contents = parse_owed_log(log);
    if (contents.damaged_bytes != 0 || contents.owed.size() != kept.size()) std::abort();
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!(contents.owed[i].row == kept[i])) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The whole buffer as the log file beside the tables, read as the writer of owed rows reads it.
    static const std::string dir = vfuzz::scratch();
    vfuzz::write_file("VT_OWED.LOG", data, size);
    OwedLogContents contents;
    std::string why;
    if (!read_owed_log(dir, contents, why)) std::abort();
    for (const auto& e : contents.owed)
        if (!owed_row_valid(e.row) || e.at >= size) std::abort();
    if (contents.damaged_bytes > size) std::abort();
    // Read in small pieces and small steps, as the ticks read a long log: the same rows, marks and damage.
    const OwedLogContents whole = parse_owed_log(bytes);
    OwedLogIndex index(1 + size % 61);
    for (std::size_t step = 0; step <= size + 1 && !index.complete(); ++step)
        if (!read_owed_log_index(dir, index, 1 + size % 17, why)) std::abort();
    if (!index.complete() || index.rows() != whole.rows || index.damaged_bytes() != whole.damaged_bytes ||
        index.owed() != whole.owed.size() || contents.owed.size() != whole.owed.size())
        std::abort();
    std::size_t n = 0;
    for (const auto& kept : index.kept()) {
        if (kept.written) continue;
        if (kept.at != whole.owed[n].at || !(contents.owed[n].row == whole.owed[n].row)) std::abort();
        ++n;
    }
    sealed_rows(bytes);
    return 0;
}
