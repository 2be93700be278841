// Numbers and texts in dBase fields: parsed, formatted, compared and encoded into records.
#include "platform/sql/dbf_table.h"

#include "platform/sql/dbf_numbers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

#include "platform/sys/atomic_file.h"
#include "platform/sys/clock.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"

namespace vsql {

// Formats a number into exactly `width` characters, right-aligned, with as
// many of `decimals` as fit; nothing when even the integer part does not fit.
std::optional<std::string> format_number(double v, int width, int decimals)
{
    if (!std::isfinite(v)) return std::nullopt;
    // Fewer decimals are tried until the text fits: 3.14159 at width 4 with 3 decimals gives
    // "3.142" (5 characters), then "3.14". 12345.6 at width 4 prints "12346" even with none, so
    // nothing is returned. Infinities and NaN are refused before.
    for (int d = decimals; d >= 0; --d) {
        std::string text = vsys::strprintf("%.*f", d, v);
        // A negative value that rounds to zero, as -0.001 to "-0.00", is written as "0.00".
        if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
        if (static_cast<int>(text.size()) <= width) return std::string(width - text.size(), ' ') + text;
    }
    return std::nullopt;
}

// Reads a number from width bytes, with blanks and NULs as padding; nothing for an empty or
// unparseable field. Fast paths serve plain integers and plain decimals; anything else goes
// through strtod.
std::optional<double> parse_number(const char* p, int width)
{
    // Most fields hold plain integers: read those without strtod.
    {
        int i = 0;
        while (i < width && (p[i] == ' ' || p[i] == '\0')) ++i;
        bool negative = i < width && p[i] == '-';
        if (negative || (i < width && p[i] == '+')) ++i;
        int digits = 0;
        std::int64_t v = 0;
        // At most 18 digits keep v within std::int64_t; a longer run stops here and the field
        // reaches strtod.
        while (i < width && p[i] >= '0' && p[i] <= '9' && digits < 18) {
            v = v * 10 + (p[i] - '0');
            ++i;
            ++digits;
        }
        int j = i;
        while (j < width && (p[j] == ' ' || p[j] == '\0')) ++j;
        // Only padding may follow the digits: " -42 " gives -42, while "12.5" goes on to the
        // decimal path.
        if (digits > 0 && j == width && (i == width || p[i] == ' ' || p[i] == '\0'))
            return static_cast<double>(negative ? -v : v);
        // A plain decimal of at most 15 digits: both the digits and the power of ten are exact doubles,
        // so one division rounds as strtod does.
        if (i < width && p[i] == '.') {
            // The 15-digit limit counts the digits before the point as well: "12.50" gives v =
            // 1250 with 2 decimals, so 12.5.
            int k = i + 1, decimals = 0;
            while (k < width && p[k] >= '0' && p[k] <= '9' && digits < 15) {
                v = v * 10 + (p[k] - '0');
                ++k;
                ++digits;
                ++decimals;
            }
            j = k;
            while (j < width && (p[j] == ' ' || p[j] == '\0')) ++j;
            if (digits > 0 && digits < 16 && j == width && (k == width || p[k] == ' ' || p[k] == '\0')) {
                static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
                const double d = static_cast<double>(v) / kTens[decimals];
                return negative ? -d : d;
            }
        }
    }
    // Every blank and NUL is dropped; the rest, at most 63 characters, must be read wholly by
    // strtod as a finite number: "1e3" gives 1000, "12abc" nothing.
    char buf[64];
    int n = 0;
    for (int i = 0; i < width; ++i)
        if (p[i] != ' ' && p[i] != '\0') {
            if (n >= 63) return std::nullopt;
            buf[n++] = p[i];
        }
    if (n == 0) return std::nullopt;
    buf[n] = '\0';
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(buf, &end);
    if (end == buf || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

double field_number(const char* rec, const DbfField& f)
{
    auto v = parse_number(rec + f.offset, f.width);
    return v ? *v : kNoNumber;
}

// Empty fields first, as SQLite orders NULL.
bool number_before(double a, double b) { return std::isnan(a) ? !std::isnan(b) : (!std::isnan(b) && a < b); }

// NULs read as blanks, then trailing blanks dropped: the key by which lookup_text indexes rows.
std::string text_key(const char* rec, const DbfField& f)
{
    std::string text(rec + f.offset, f.width);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return rtrim_blanks(text);
}

std::string rtrim_blanks(const std::string& text)
{
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Numeric fields give null when empty or unreadable, an integer when the field has no decimals and
// the value is whole and below 9e15 in size, which a double holds exactly, and a double otherwise.
// Text comes whole, width bytes with NULs as blanks and trailing blanks kept.
Value DbfTable::value(int row, int field) const
{
    const DbfField& f = fields_[field];
    const char* p = record(row) + f.offset;
    if (f.numeric()) {
        auto v = parse_number(p, f.width);
        if (!v) return {};
        if (f.decimals == 0 && *v == std::floor(*v) && std::fabs(*v) < 9.0e15)
            return static_cast<std::int64_t>(*v);
        return *v;
    }
    std::string text(p, f.width);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

std::string DbfTable::blank_record() const { return std::string(record_length_, ' '); }

// Writes value into the field's bytes of rec, which must be record_length_ long, as blank_record
// gives it. A numeric field takes null or a blank string as blanks and a string only when it
// parses; a number that does not fit is out_of_range, with the field left as it was.
EncodeStatus DbfTable::encode(std::string& rec, int field, const Value& value) const
{
    const DbfField& f = fields_[field];
    char* out = rec.data() + f.offset;
    if (f.numeric()) {
        double v = 0;
        if (is_null(value)) {
            std::memset(out, ' ', f.width);
            return EncodeStatus::ok;
        }
        if (auto* i = std::get_if<std::int64_t>(&value)) v = static_cast<double>(*i);
        else if (auto* d = std::get_if<double>(&value)) v = *d;
        else {
            const std::string& s = std::get<std::string>(value);
            auto parsed = parse_number(s.c_str(), static_cast<int>(s.size()));
            if (!parsed) {
                if (rtrim_blanks(s).empty()) {
                    std::memset(out, ' ', f.width);
                    return EncodeStatus::ok;
                }
                return EncodeStatus::out_of_range;
            }
            v = *parsed;
        }
        auto text = format_number(v, f.width, f.decimals);
        if (!text) return EncodeStatus::out_of_range;
        std::memcpy(out, text->data(), f.width);
        return EncodeStatus::ok;
    }
    std::string text;
    // Integers are written in decimal, doubles with 15 significant digits and strings as they are;
    // null leaves the field blank.
    if (auto* i = std::get_if<std::int64_t>(&value)) text = vsys::strprintf("%lld", static_cast<long long>(*i));
    else if (auto* d = std::get_if<double>(&value)) text = vsys::strprintf("%.15g", *d);
    else if (auto* s = std::get_if<std::string>(&value)) text = *s;
    std::memset(out, ' ', f.width);
    std::size_t n = std::min<std::size_t>(text.size(), f.width);
    std::memcpy(out, text.data(), n);
    // Only cut non-blank text counts as truncated: at width 3, "ab   " is ok, while "abcd" is
    // written as "abc" and reported truncated.
    return rtrim_blanks(text).size() > static_cast<std::size_t>(f.width) ? EncodeStatus::truncated : EncodeStatus::ok;
}

double DbfTable::number_in(const char* record, const DbfField& field) { return field_number(record, field); }

}  // namespace vsql
