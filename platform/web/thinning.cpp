// Min/max thinning of strip-chart blocks per pixel column.
#include "platform/web/thinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vweb {

// Rounded up, so a screen of points never needs more columns than pixels: 1000 points on 300
// pixels gives (1000+299)/300 = 4. A width below one, or no more points than pixels, gives 1.
int scans_per_column(int points_per_screen, int width_pixels)
{
    if (width_pixels < 1 || points_per_screen <= width_pixels) return 1;
    return (points_per_screen + width_pixels - 1) / width_pixels;
}

// Traces come as one vector each; column = scan / bucket, with a bucket below one taken as one.
// With keep above zero, only the last keep scans of the longest trace are thinned, and that same
// count is skipped at the start of every trace.
ThinnedBlock thin_block(std::int64_t first_scan, const std::vector<std::vector<double>>& traces, int bucket,
                        std::int64_t keep)
{
    ThinnedBlock out;
    bucket = std::max(bucket, 1);
    std::size_t longest = 0;
    for (const auto& t : traces) longest = std::max(longest, t.size());
    std::size_t skip = 0;
    if (keep > 0 && static_cast<std::int64_t>(longest) > keep) skip = longest - static_cast<std::size_t>(keep);
    std::int64_t start = first_scan + static_cast<std::int64_t>(skip);
    out.first_column = start / bucket;
    out.traces.resize(traces.size());
    for (std::size_t t = 0; t < traces.size(); ++t) {
        const auto& in = traces[t];
        auto& res = out.traces[t];
        std::int64_t column = -1;
        // A new column starts with its first value as both minimum and maximum, and later values
        // widen the pair: with first_scan 10 and bucket 4, scans 10 and 11 fill column 2 and scan
        // 12 opens column 3.
        for (std::size_t k = skip; k < in.size(); ++k) {
            double v = in[k];
            std::int64_t c = (first_scan + static_cast<std::int64_t>(k)) / bucket;
            if (c != column) {
                column = c;
                res.push_back(v);
                res.push_back(v);
            } else {
                res[res.size() - 2] = std::min(res[res.size() - 2], v);
                res.back() = std::max(res.back(), v);
            }
        }
    }
    return out;
}

nlohmann::json strip_block_json(std::int64_t first_scan, const std::vector<std::vector<double>>& traces, int bucket,
                                std::int64_t keep)
{
    ThinnedBlock b = thin_block(first_scan, traces, bucket, keep);
    std::size_t longest = 0;
    for (const auto& t : traces) longest = std::max(longest, t.size());
    return {{"first_scan", first_scan}, {"end_scan", first_scan + static_cast<std::int64_t>(longest)},
            {"bucket", std::max(bucket, 1)}, {"first_column", b.first_column}, {"traces", b.traces}};
}

// Values are interleaved by trace: value k sits at position first_trace + k, in trace position %
// traces and scan first_scan + position / traces. end_scan is the scan after the last one touched,
// and a partly filled scan counts: 3 traces, first_trace 1 and 7 values give end_scan = first_scan
// + 3.
std::vector<ThinnedTrace> thin_append(const vui::StripAppend& block, int bucket, std::int64_t keep, std::int64_t& end_scan)
{
    bucket = std::max(bucket, 1);
    const std::size_t traces = static_cast<std::size_t>(std::max(block.traces, 1));
    const std::size_t first_trace = static_cast<std::size_t>(std::max(block.first_trace, 0)) % traces;
    const std::size_t positions = first_trace + block.count;
    end_scan = block.first_scan + static_cast<std::int64_t>((positions + traces - 1) / traces);
    std::size_t k = 0;
    if (keep > 0 && end_scan - keep > block.first_scan) {
        // Older scans would scroll out of the screen at once.
        std::size_t from = static_cast<std::size_t>(end_scan - keep - block.first_scan) * traces;
        // from counts the positions before the first kept scan, and first_trace is taken off it.
        // With first_scan 0, end_scan 3, keep 1 and 3 traces, from is 6 and k is 5, so thinning
        // starts at trace 0 of scan 2.
        k = from > first_trace ? std::min(from - first_trace, block.count) : 0;
    }
    std::vector<ThinnedTrace> out(traces);
    std::size_t pos = first_trace + k;
    std::size_t t = pos % traces;
    std::int64_t scan = block.first_scan + static_cast<std::int64_t>(pos / traces);
    std::int64_t column = scan / bucket;
    std::int64_t next_column_scan = (column + 1) * bucket;
    std::size_t columns = static_cast<std::size_t>((end_scan - scan + bucket - 1) / bucket + 1);
    for (auto& tr : out) tr.minmax.reserve(2 * columns);
    // The column being gathered, per trace: kept apart until it is complete, so the block is read once in
    // its own order rather than pushed to and compared in the output value by value.
    std::vector<double> lo(traces), hi(traces);
    std::vector<unsigned char> seen(traces, 0);
    // Pushes the pair of each trace that had a value in this column; a trace's first pair fixes
    // its first_column. A trace with no value in the column gets no pair.
    const auto close_column = [&] {
        for (std::size_t u = 0; u < traces; ++u) {
            if (!seen[u]) continue;
            if (out[u].minmax.empty()) out[u].first_column = column;
            out[u].minmax.push_back(lo[u]);
            out[u].minmax.push_back(hi[u]);
            seen[u] = 0;
        }
    };
    for (; k < block.count; ++k) {
        const double v = block.at(k);
        if (!seen[t]) {
            lo[t] = hi[t] = v;
            seen[t] = 1;
        } else {
            lo[t] = std::min(lo[t], v);
            hi[t] = std::max(hi[t], v);
        }
        // A scan ends after its last trace and a column after bucket scans; only then are the
        // gathered pairs pushed.
        if (++t == traces) {
            t = 0;
            if (++scan == next_column_scan) {
                close_column();
                ++column;
                next_column_scan += bucket;
            }
        }
    }
    // The last column may be partial and is pushed as it stands; if a column closed on the block's
    // last value, nothing is left to push.
    close_column();
    for (std::size_t u = 0; u < traces && u < block.scale_count; ++u) out[u].scale = block.scales[u];
    return out;
}

namespace {

// The counts of a trace's values when every one is exactly gain * count + offset for a 16-bit count, computed
// as the page will compute it back: with the program's scale, or for a flat trace (a channel of slope 0) all 0
// with the value as the offset. `used` gets the scale they go with.
bool as_counts(const ThinnedTrace& t, std::vector<std::int16_t>& counts, vui::TraceScale& used)
{
    if (t.minmax.empty()) return false;
    const double first = t.minmax.front();
    // A flat, finite trace goes as all-zero counts with gain 1 and the value as offset, whatever
    // scale the program gave. A NaN first value fails isfinite and is judged by the scale instead.
    if (std::isfinite(first) && std::all_of(t.minmax.begin(), t.minmax.end(), [&](double v) { return v == first; })) {
        counts.assign(t.minmax.size(), 0);
        used = {1.0, first};
        return true;
    }
    const double gain = t.scale.gain, offset = t.scale.offset;
    if (gain == 0.0 || !std::isfinite(gain) || !std::isfinite(offset)) return false;
    counts.resize(t.minmax.size());
    for (std::size_t k = 0; k < t.minmax.size(); ++k) {
        const double v = t.minmax[k];
        // A value is rounded to the nearest count and kept only if that count fits in 16 bits and
        // maps back to exactly the same double: with gain 0.5 and offset 1, 2.5 gives count 3, and
        // 0.5*3+1 = 2.5. A NaN value fails the range test.
        const double c = std::nearbyint((v - offset) / gain);
        if (!(c >= -32768.0 && c <= 32767.0) || gain * c + offset != v) return false;
        counts[k] = static_cast<std::int16_t>(c);
    }
    used = t.scale;
    return true;
}

std::string frame_of(int panel, int ctrl, std::int64_t first_scan, std::int64_t end_scan, int bucket,
                     const std::vector<ThinnedTrace>& thin)
{
    // Seven values head the frame, then four per trace: first column, number of minmax values,
    // gain and offset. Gain and offset are 0 for a trace sent as values, and a counted trace's
    // gain is never 0, so the two can be told apart.
    std::vector<double> head = {2.0,
                                static_cast<double>(panel),
                                static_cast<double>(ctrl),
                                static_cast<double>(first_scan),
                                static_cast<double>(end_scan),
                                static_cast<double>(std::max(bucket, 1)),
                                static_cast<double>(thin.size())};
    std::vector<std::vector<std::int16_t>> counts(thin.size());
    std::size_t doubles = 0, shorts = 0;
    for (std::size_t t = 0; t < thin.size(); ++t) {
        vui::TraceScale used;
        const bool counted = as_counts(thin[t], counts[t], used);
        if (!counted) counts[t].clear();
        head.push_back(static_cast<double>(thin[t].first_column));
        head.push_back(static_cast<double>(thin[t].minmax.size()));
        head.push_back(counted ? used.gain : 0.0);
        head.push_back(counted ? used.offset : 0.0);
        (counted ? shorts : doubles) += thin[t].minmax.size();
    }
    // The page reads the head and the traces sent as values as one Float64Array, then the traces sent as
    // counts as one Int16Array: x86 and ARM hosts are little-endian like it.
    std::string frame((head.size() + doubles) * sizeof(double) + shorts * sizeof(std::int16_t), '\0');
    char* at = frame.data();
    std::memcpy(at, head.data(), head.size() * sizeof(double));
    at += head.size() * sizeof(double);
    for (std::size_t t = 0; t < thin.size(); ++t) {
        if (thin[t].minmax.empty() || !counts[t].empty()) continue;
        std::memcpy(at, thin[t].minmax.data(), thin[t].minmax.size() * sizeof(double));
        at += thin[t].minmax.size() * sizeof(double);
    }
    // The counted traces come last, in trace order, after every double, so the 16-bit part starts
    // on a multiple of eight bytes.
    for (const auto& c : counts) {
        if (c.empty()) continue;
        std::memcpy(at, c.data(), c.size() * sizeof(std::int16_t));
        at += c.size() * sizeof(std::int16_t);
    }
    return frame;
}

// Adds the columns of `add` to `into` (a column both hold is merged); a gap between them is left empty (NaN).
void merge_columns(ThinnedTrace& into, const ThinnedTrace& add)
{
    if (add.minmax.empty()) return;
    if (into.minmax.empty()) {
        into = add;
        return;
    }
    // Told of another scale meanwhile: the columns go as values.
    if (into.scale.gain != add.scale.gain || into.scale.offset != add.scale.offset) into.scale = {};
    // held is the number of columns into has. With into holding columns 5 and 6 and add starting
    // at 9, gap is 2: columns 7 and 8 get NaN pairs, and column 9 is then appended.
    const std::int64_t held = static_cast<std::int64_t>(into.minmax.size() / 2);
    const std::int64_t gap = add.first_column - (into.first_column + held);
    if (gap > 0) into.minmax.insert(into.minmax.end(), static_cast<std::size_t>(2 * gap), std::nan(""));
    for (std::size_t k = 0; k < add.minmax.size() / 2; ++k) {
        const std::int64_t i = add.first_column + static_cast<std::int64_t>(k) - into.first_column;
        if (i < 0) continue;
        const auto at = static_cast<std::size_t>(2 * i);
        if (at < into.minmax.size()) {
            // std::min and std::max compare with <, which is false against NaN, so a NaN left by a
            // gap would survive a comparison; it is replaced instead.
            into.minmax[at] = std::isnan(into.minmax[at]) ? add.minmax[2 * k] : std::min(into.minmax[at], add.minmax[2 * k]);
            into.minmax[at + 1] = std::isnan(into.minmax[at + 1]) ? add.minmax[2 * k + 1] : std::max(into.minmax[at + 1], add.minmax[2 * k + 1]);
        } else {
            into.minmax.push_back(add.minmax[2 * k]);
            into.minmax.push_back(add.minmax[2 * k + 1]);
        }
    }
}

}  // namespace

// One block is thinned and framed at once, without pacing; the frame's first_scan is the block's
// own, even when keep skipped part of it.
std::string strip_frame(const vui::StripAppend& block, int bucket, std::int64_t keep)
{
    std::int64_t end_scan = 0;
    auto thin = thin_append(block, bucket, keep, end_scan);
    return frame_of(block.panel, block.ctrl, block.first_scan, end_scan, bucket, thin);
}

// Holds thinned blocks per chart, keyed by panel and ctrl, until take() turns each chart into a
// single frame. Further blocks for a held chart are merged column by column.
void StripPacer::add(int panel, int ctrl, std::int64_t first_scan, std::int64_t end_scan, int bucket, std::int64_t keep,
                     const std::vector<ThinnedTrace>& traces)
{
    bucket = std::max(bucket, 1);
    auto it = std::find_if(charts_.begin(), charts_.end(), [&](const Chart& c) { return c.panel == panel && c.ctrl == ctrl; });
    // A first_scan earlier than the held one also starts over, so merged columns never go
    // backwards.
    if (it == charts_.end() || it->bucket != bucket || first_scan < it->first_scan) {
        // New, or drawn at another scale (the page starts over then): what was held is of no use.
        if (it != charts_.end()) charts_.erase(it);
        charts_.push_back(Chart{panel, ctrl, first_scan, end_scan, keep, bucket, traces});
        return;
    }
    Chart& c = *it;
    c.end_scan = std::max(c.end_scan, end_scan);
    c.keep = keep;
    if (c.traces.size() < traces.size()) c.traces.resize(traces.size());
    for (std::size_t t = 0; t < traces.size(); ++t) merge_columns(c.traces[t], traces[t]);
    // Only the columns still on the screen (and one before, for the join) are worth sending.
    const std::int64_t first_kept = std::max<std::int64_t>(0, c.end_scan - keep) / bucket - 1;
    for (auto& tr : c.traces) {
        const std::int64_t drop = first_kept - tr.first_column;
        if (drop <= 0 || tr.minmax.empty()) continue;
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(2 * drop), tr.minmax.size());
        tr.minmax.erase(tr.minmax.begin(), tr.minmax.begin() + static_cast<std::ptrdiff_t>(n));
        tr.first_column += static_cast<std::int64_t>(n / 2);
    }
    c.first_scan = std::max(c.first_scan, first_kept * bucket);
}

std::vector<std::string> StripPacer::take()
{
    std::vector<std::string> frames;
    // One frame for each held chart, in the order the charts were first held or last started over;
    // nothing is held afterwards.
    for (const Chart& c : charts_) frames.push_back(frame_of(c.panel, c.ctrl, c.first_scan, c.end_scan, c.bucket, c.traces));
    charts_.clear();
    return frames;
}

void StripPacer::forget(int panel, int ctrl)
{
    // A negative panel forgets every chart, and a negative ctrl forgets every chart of that panel.
    charts_.erase(std::remove_if(charts_.begin(), charts_.end(),
                                 [&](const Chart& c) { return panel < 0 || (c.panel == panel && (ctrl < 0 || c.ctrl == ctrl)); }),
                  charts_.end());
}

}  // namespace vweb
