// Numbers and texts in dBase fields, as the table's files read and write them.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "platform/sql/dbf_table.h"

namespace vsql {

// An empty or unreadable number field.
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// Formats a number into exactly `width` characters, right-aligned, with as
// many of `decimals` as fit; nothing when even the integer part does not fit.
std::optional<std::string> format_number(double v, int width, int decimals);
std::optional<double> parse_number(const char* p, int width);
double field_number(const char* rec, const DbfField& f);
// Empty fields first, as SQLite orders NULL.
bool number_before(double a, double b);
std::string text_key(const char* rec, const DbfField& f);

}  // namespace vsql
