// Reading and writing the playback list, one line per trace.
#include "playback/playback_list.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>


#include "platform/sys/file.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/sys/read_number.h"

std::string format_playback_line(const PlaybackListLine& line)
{
    return vsys::strprintf("%d\t%d\t%.4lf %d\n", line.run, line.wafer, line.x, line.style);
}

std::optional<PlaybackListLine> parse_playback_line(std::string_view text)
{
    const char* s = text.data();
    const char* end = s + text.size();
    PlaybackListLine line;
    if (!vsys::read_number(s, end, line.run) || !vsys::read_number(s, end, line.wafer) ||
        !vsys::read_number(s, end, line.x) || !vsys::read_number(s, end, line.style) || !std::isfinite(line.x))
        return std::nullopt;
    for (; s < end; ++s)
        if (*s != ' ' && *s != '\r' && *s != '\t') return std::nullopt;
    return line;
}

bool append_playback_line(const std::string& path, const PlaybackListLine& line)
{
    vsys::File file = vsys::File::open(path, "a");
    if (!file) return false;
    // Where the line starts: a failed seek or tell leaves nothing written.
    const long before = file.seek(0, SEEK_END) ? file.tell() : -1;
    if (before < 0) return false;
    bool ok = file.write(format_playback_line(line));
    ok = file.flush() && ok;
    // A half line would be read as a trace that is not there: cut it off again.
    if (!ok && before >= 0 && !file.truncate(before)) return false;
    return ok;
}

std::vector<PlaybackListLine> read_playback_list(const std::string& path)
{
    std::vector<PlaybackListLine> lines;
    vsys::FilePtr file = vsys::open_file(path, "r");
    if (!file) return lines;
    std::string text;
    int c;
    while ((c = std::fgetc(file.get())) != EOF) {
        if (c != '\n') {
            if (text.size() < 256) text.push_back(static_cast<char>(c));
            continue;
        }
        if (auto line = parse_playback_line(text)) lines.push_back(*line);
        text.clear();
    }
    if (!text.empty())
        if (auto line = parse_playback_line(text)) lines.push_back(*line);
    return lines;
}
