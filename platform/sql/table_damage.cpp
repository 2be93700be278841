// The words that say a table file is damaged, and the check of a header against the size of its file.
#include "platform/sql/table_damage.h"

namespace vsql {

namespace {

constexpr const char* kLead = "The table file ";

}  // namespace

std::string damaged_table_message(const std::string& path, const std::string& what) { return kLead + path + " " + what; }

std::optional<TableDamage> damage_named_in(const std::string& message)
{
    const std::string lead = kLead;
    if (message.compare(0, lead.size(), lead) != 0) return std::nullopt;
    for (const char* what : {kFewerRecords, kCutInHeader, kNoDbaseTable, kIsDirectory}) {
        const std::string tail = std::string(" ") + what;
        if (message.size() <= lead.size() + tail.size() || message.compare(message.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        return TableDamage{message.substr(lead.size(), message.size() - lead.size() - tail.size()), what};
    }
    return std::nullopt;
}

std::string table_file_damage(const unsigned char* head, std::size_t head_bytes, std::uint64_t size)
{
    if (size == 0 || head_bytes == 0) return kCutInHeader;
    if ((head[0] & 0x07) != 0x03) return kNoDbaseTable;
    if (size < 32 || head_bytes < 32) return kCutInHeader;
    const std::uint64_t records = static_cast<std::uint64_t>(head[4]) | static_cast<std::uint64_t>(head[5]) << 8 |
                                  static_cast<std::uint64_t>(head[6]) << 16 | static_cast<std::uint64_t>(head[7]) << 24;
    const std::uint64_t header_length = static_cast<std::uint64_t>(head[8]) | static_cast<std::uint64_t>(head[9]) << 8;
    const std::uint64_t record_length = static_cast<std::uint64_t>(head[10]) | static_cast<std::uint64_t>(head[11]) << 8;
    if (header_length > size) return kCutInHeader;
    if (header_length + records * record_length > size) return kFewerRecords;
    return {};
}

}  // namespace vsql
