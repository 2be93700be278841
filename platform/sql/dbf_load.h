// What loading a table file shares with writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/sql/dbf_table.h"

namespace vsql {

// A file up to this size is read whole when a statement notes it before writing: one call, not two.
constexpr std::uint64_t kWholeReadBytes = 4096;

// Of a file this process holds open: no look-up of its path.
std::optional<FileSignature> open_file_signature(int fd);

}  // namespace vsql
