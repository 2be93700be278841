// A strip frame read back as the page reads it: the float64 head, the traces sent as values, the traces sent as counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace vtest {

// Header doubles: 1 is panel, 2 is id, 3 is first_scan, 4 is end_scan, 5 is bucket and 6 is the
// trace count; double 0 must equal 2.
struct StripFrame {
    int panel = 0, id = 0, bucket = 0;
    std::int64_t first_scan = 0, end_scan = 0;
    // One per trace, taken from the first double of that trace's 4-double entry.
    std::vector<std::int64_t> first_columns;
    std::vector<std::vector<double>> traces;  // values, counts turned back into values
    // True where the trace's gain is non-zero, meaning it was sent as int16 counts.
    std::vector<bool> as_counts;
    std::size_t bytes = 0;
};

// Nothing when the frame is not whole and exact.
inline std::optional<StripFrame> read_strip_frame(std::string_view data)
{
    // memcpy reads the i-th double whatever the alignment of `data`; there is no bounds check, so
    // callers check sizes first.
    auto at_double = [&](std::size_t i) {
        double d = 0;
        std::memcpy(&d, data.data() + i * sizeof(double), sizeof d);
        return d;
    };
    const std::size_t doubles = data.size() / sizeof(double);
    if (doubles < 7 || at_double(0) != 2) return std::nullopt;
    StripFrame f;
    f.bytes = data.size();
    f.panel = static_cast<int>(at_double(1));
    f.id = static_cast<int>(at_double(2));
    f.first_scan = static_cast<std::int64_t>(at_double(3));
    f.end_scan = static_cast<std::int64_t>(at_double(4));
    f.bucket = static_cast<int>(at_double(5));
    const std::size_t traces = static_cast<std::size_t>(at_double(6));
    // The table of 4 doubles per trace (first column, count, gain, offset) must fit after the
    // 7-double header.
    if (doubles < 7 + 4 * traces) return std::nullopt;
    // First pass: the values of every gain-0 trace come before any count, so the counts start
    // after all of them. For example, with 2 traces the table ends at double 15, and a value trace
    // of 4 puts the counts at byte (15+4)*8 = 152.
    std::size_t value_at = 7 + 4 * traces, counts = 0;
    for (std::size_t t = 0; t < traces; ++t)
        if (at_double(9 + 4 * t) == 0) value_at += static_cast<std::size_t>(at_double(8 + 4 * t));
    std::size_t count_byte = value_at * sizeof(double);
    // Second pass starts again at the first value double.
    value_at = 7 + 4 * traces;
    for (std::size_t t = 0; t < traces; ++t) {
        const std::size_t n = static_cast<std::size_t>(at_double(8 + 4 * t));
        const double gain = at_double(9 + 4 * t), offset = at_double(10 + 4 * t);
        f.first_columns.push_back(static_cast<std::int64_t>(at_double(7 + 4 * t)));
        std::vector<double> values(n);
        if (gain == 0) {
            if ((value_at + n) * sizeof(double) > data.size()) return std::nullopt;
            for (std::size_t k = 0; k < n; ++k) values[k] = at_double(value_at + k);
            value_at += n;
        } else {
            if (count_byte + n * sizeof(std::int16_t) > data.size()) return std::nullopt;
            for (std::size_t k = 0; k < n; ++k) {
                std::int16_t c = 0;
                std::memcpy(&c, data.data() + count_byte + k * sizeof c, sizeof c);
                // A count becomes gain*count + offset, so a count of 3 with gain 0.5 and offset 0
                // gives 1.5.
                values[k] = gain * c + offset;
            }
            count_byte += n * sizeof(std::int16_t);
            counts += n;
        }
        f.traces.push_back(std::move(values));
        f.as_counts.push_back(gain != 0);
    }
    // The last count must end exactly at the frame's end, so trailing bytes refuse the frame as
    // well.
    if (count_byte != data.size()) return std::nullopt;
    return f;
}

}  // namespace vtest
