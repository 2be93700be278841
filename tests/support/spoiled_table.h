// Test helper: a table file that cannot be read while the helper lives, damaged or held by another program.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/sql/table_lock.h"
#include "tests/support/other_holder.h"

namespace vtest {

// damaged: the header counts records beyond the end of the file; held: another program holds the table past a
// short statement wait.
enum class Spoil { damaged, held };

inline const char* spoil_name(Spoil how) { return how == Spoil::damaged ? "damaged" : "held"; }

// Spoils the table at `path` as `how` says; as it was again once this ends. `seen` is the file as it lies while
// spoiled, to compare with what is there after a command: nothing is to be written into it.
class SpoiledTable {
public:
    SpoiledTable(const std::string& path, Spoil how) : path_(path), whole_(bytes_of(path))
    {
        if (how == Spoil::damaged) {
            ok_ = whole_.size() > 8;
            if (ok_) {
                std::string bytes = whole_;
                std::uint32_t count = 0;
                for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(bytes[4 + i]);
                count += 1000u;
                for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
                write(bytes);
            }
        } else {
            holder_.emplace(path);
            ok_ = holder_->hold();
            vsql::set_lock_waits(0.2, 0.2);
        }
        seen = bytes_of(path);
    }
    ~SpoiledTable()
    {
        if (holder_) {
            vsql::set_lock_waits(10.0, 3.0);
            holder_->release();
        } else if (ok_) {
            write(whole_);
        }
    }
    SpoiledTable(const SpoiledTable&) = delete;
    SpoiledTable& operator=(const SpoiledTable&) = delete;
    bool ok() const { return ok_; }
    std::string seen;

private:
    static std::string bytes_of(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void write(const std::string& bytes)
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string path_, whole_;
    std::optional<OtherHolder> holder_;
    bool ok_ = false;
};

}  // namespace vtest
