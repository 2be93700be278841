// The words that say a table file is damaged, and the check of a header against the size of its file.
#include "platform/sql/table_damage.h"

namespace vsql {

namespace {

// The lead shared by every damage message; damage_named_in recognises only messages that begin
// with it.
constexpr const char* kLead = "The table file ";

}  // namespace

std::string damaged_table_message(const std::string& path, const std::string& what)
{
    return kLead + path + " " + what;
}

std::optional<TableDamage> damage_named_in(const std::string& message)
{
    const std::string lead = kLead;
    if (message.compare(0, lead.size(), lead) != 0) return std::nullopt;
    for (const char* what : {kFewerRecords, kCutInHeader, kNoDbaseTable, kIsDirectory}) {
        const std::string tail = std::string(" ") + what;
        // A matching tail must still leave at least one byte of path between lead and tail, or
        // this kind is skipped.
        if (message.size() <= lead.size() + tail.size() ||
            message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        // The path is whatever lies between lead and tail: "The table file a.dbf is a directory"
        // gives "a.dbf" with kIsDirectory.
        return TableDamage{message.substr(lead.size(), message.size() - lead.size() - tail.size()), what};
    }
    return std::nullopt;
}

std::string table_file_damage(const unsigned char* head, std::size_t head_bytes, std::uint64_t size)
{
    if (size == 0 || head_bytes == 0) return kCutInHeader;
    // Checked before the 32-byte minimum, so a short file with a wrong first byte is reported as
    // no dBase table rather than cut short.
    if ((head[0] & 0x07) != 0x03) return kNoDbaseTable;
    if (size < 32 || head_bytes < 32) return kCutInHeader;
    auto byte = [&](int at) { return static_cast<std::uint64_t>(head[at]); };
    // Little-endian fields: record count in bytes 4–7, header length in 8–9, record length in
    // 10–11.
    const std::uint64_t records = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
    const std::uint64_t header_length = byte(8) | byte(9) << 8;
    const std::uint64_t record_length = byte(10) | byte(11) << 8;
    if (header_length > size) return kCutInHeader;
    // With a header of 65 bytes and 10 records of 20 bytes, 265 bytes are needed, so a 250-byte
    // file is reported as holding fewer records.
    if (header_length + records * record_length > size) return kFewerRecords;
    return {};
}

}  // namespace vsql
