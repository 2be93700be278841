// Widths of texts at the browser view's smallest size, from the advance widths of DejaVu Sans.
#include "core/text_width.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vcore {

namespace {

// Advance widths of ' ' to '~' in thousandths of an em. DejaVu Sans is the Debian browser's own sans-serif and as wide
// as any common one, so room taken from it fits the text in the others too.
constexpr std::array<short, 95> kAdvance = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636, 636, 636, 636, 636, 636,
    636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
    603, 787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635,
    634, 278, 278, 579, 278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};
// Any other character (a degree sign, a symbol) counts a whole em: too much room rather than a cut text.
constexpr int kOtherAdvance = 1000;

double line_width(std::string_view line)
{
    double ems = 0;
    for (const unsigned char c : line) {
        if (c >= 0x20 && c < 0x7f) ems += kAdvance[c - 0x20];
        else if ((c & 0xc0) != 0x80) ems += kOtherAdvance;  // one per character of UTF-8, not per byte
    }
    return ems / 1000.0 * kSmallestTextPx;
}

std::vector<std::string_view> split(std::string_view text, char at)
{
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == at) {
            parts.push_back(text.substr(from, i - from));
            from = i + 1;
        }
    return parts;
}

// How many lines the words take, each line no wider than `width`, as the browser breaks them.
int lines_at(const std::vector<std::string_view>& words, double width, double space)
{
    int lines = 1;
    double used = -space;
    for (std::string_view w : words) {
        const double ww = line_width(w);
        if (used >= 0 && used + space + ww > width) {
            ++lines;
            used = ww;
        } else {
            used += space + ww;
        }
    }
    return lines;
}

}  // namespace

double text_width(std::string_view text)
{
    double widest = 0;
    for (std::string_view line : split(text, '\n')) widest = std::max(widest, line_width(line));
    return widest;
}

double wrapped_width(std::string_view text, int lines)
{
    const double whole = text_width(text);
    if (lines <= 1 || text.find('\n') != std::string_view::npos) return whole;
    const std::vector<std::string_view> words = split(text, ' ');
    double lo = 0;
    for (std::string_view w : words) lo = std::max(lo, line_width(w));
    double hi = whole;
    const double space = line_width(" ");
    while (hi - lo > 0.5) {
        const double mid = (lo + hi) / 2;
        (lines_at(words, mid, space) <= lines ? hi : lo) = mid;
    }
    return hi;
}

}  // namespace vcore
