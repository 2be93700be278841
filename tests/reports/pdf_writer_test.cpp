// Tests of the PDF chart writer: exact file layout, page lines against script-made lists, real PDF tools, failures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/fault_plan.h"
#include "platform/sys/files.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "tests/support/headless.h"
#include "platform/ui/view.h"
#include "reports/launch_pdf.h"
#include "reports/pdf_chart.h"
#include "tests/support/file_op_name.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/temp_dir.h"

namespace {

// Paths are built from the source tree that VANTREL_SOURCE_DIR names, so fixtures are read in
// place and not from the build directory.
std::string fixture(const std::string& name) { return std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/reports/" + name; }

// Reads the whole file in binary mode, so CR LF pairs survive for split_crlf. A file that cannot
// be opened yields an empty string, and render relies on that to try a second file name.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a tool and returns its standard output; stderr goes to `err`, the exit code to `code`.
std::string run_tool(const std::string& command, const vtest::TempDir& dir, int* code, std::string* err = nullptr)
{
    // Standard error goes to a file in the temporary directory. The path is single-quoted so that
    // spaces survive the shell. The file is read back only when the caller asks for it.
    const std::string errFile = dir.file("tool.err");
    std::FILE* p = popen((command + " 2>'" + errFile + "'").c_str(), "r");
    std::string out;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    // pclose returns a wait status, not an exit code. It is unpacked with WIFEXITED/WEXITSTATUS,
    // and a tool ended by a signal reports -1.
    const int status = pclose(p);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (err) *err = slurp(errFile);
    return out;
}

// The value of one "Name:   value" line of pdfinfo.
std::string field(const std::string& info, const std::string& name)
{
    // The leading newline anchors the name at the start of a line, so a name inside another
    // field's value does not match. A field on the very first line is not found, because no
    // newline precedes it.
    const std::size_t at = info.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    // at points at the newline, so at + name.size() + 2 is the byte after the colon. For "\nPages:
    // 1", that is at + 7; the padding spaces are then skipped.
    std::size_t from = info.find_first_not_of(' ', at + name.size() + 2);
    // On the last line, where there is no newline, find gives npos and substr takes the rest of
    // the text.
    return info.substr(from, info.find('\n', from) - from);
}

// Splits page text on CR LF only. Empty text gives no lines, and a text ending in CR LF gives no
// trailing empty line. A final fragment without CR LF gets "<no CR LF>" appended, so a missing
// line ending fails the comparison visibly.
std::vector<std::string> split_crlf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Fixture line lists hold one page line per LF-ended line, which is why they can be compared
// directly with split_crlf of the page.
std::vector<std::string> read_lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Inflates one complete zlib stream in 4096-byte steps. Looping stops as soon as inflate returns
// anything but Z_OK. Anything other than Z_STREAM_END, or input left over after it, means the
// /Length slice did not hold exactly one stream.
std::string inflate_all(const std::string& compressed)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    z.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, 4096> buf{};
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf.data());
        // inflate counts avail_out down as it writes, so the whole buffer is offered again on each
        // pass.
        z.avail_out = buf.size();
        r = inflate(&z, Z_NO_FLUSH);
        // The bytes produced in this pass are the buffer size minus what inflate left unused.
        out.append(buf.data(), buf.size() - z.avail_out);
    } while (r == Z_OK);
    EXPECT_EQ(r, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the zlib stream";
    inflateEnd(&z);
    return out;
}

// The pieces of a written report, checked against the fixed layout on the way.
struct Parsed {
    std::string content;  // the inflated page
};

// Objects 1 to 5 start at fixed offsets because nothing before them depends on the chart. After
// the page stream, every offset is derived from the length of the /Length digits and the stream
// length. Each step is checked with EXPECT, so one run reports every layout mismatch.
Parsed check_layout(const std::string& pdf)
{
    Parsed parsed;
    // The header is 18 bytes: "%PDF-1.6 \r\n" is 11, then the comment line of a percent sign, four
    // bytes and CR LF is 7.
    EXPECT_EQ(pdf.substr(0, 18), std::string("%PDF-1.6 \r\n%\xE2\xE3\xCF\xD3\r\n"));
    const std::size_t expected[5] = {18, 91, 144, 209, 362};
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(pdf.substr(expected[n - 1], 8), std::to_string(n) + " 0 obj\r") << "object " << n;
    const std::string head = "5 0 obj\r<<\r/Filter /FlateDecode /Length \r";
    EXPECT_EQ(pdf.substr(362, head.size()), head);
    // The head is 41 bytes, so the /Length digits start at offset 403 and run up to the ">>"
    // before "stream".
    const std::size_t lenAt = 362 + head.size();
    const std::size_t lenEnd = pdf.find(">>\rstream\r\n", lenAt);
    const std::string digits = pdf.substr(lenAt, lenEnd - lenAt);
    const std::size_t length = std::stoul(digits);
    // ">>\rstream\r\n" is 11 bytes, so the compressed data starts right after it.
    const std::size_t streamAt = lenEnd + 11;
    parsed.content = inflate_all(pdf.substr(streamAt, length));
    EXPECT_EQ(pdf.substr(streamAt + length, 28), "\rendstream\rendobj\r\n\r\n6 0 obj");
    // streamAt is 414 plus the digit count. The stream is followed by 21 bytes of
    // "\rendstream\rendobj\r\n\r\n". That gives 435 + digits + length; for example, a 1234-byte
    // stream has 4 digits, so object 6 starts at 1673.
    const std::size_t obj6 = 435 + digits.size() + length;
    EXPECT_EQ(pdf.substr(obj6, 7), "6 0 obj");
    // Object 6 takes exactly 33 bytes and object 7 exactly 116, so the xref table starts at obj6 +
    // 149.
    EXPECT_EQ(pdf.substr(obj6 + 33, 7), "7 0 obj");
    const std::size_t xref = obj6 + 33 + 116;
    EXPECT_EQ(pdf.substr(xref, 11), "xref\r\n0 8\r\n");
    EXPECT_EQ(pdf.substr(xref + 11, 20), "0000000000 65535 f\r\n");
    const std::size_t offsets[7] = {18, 91, 144, 209, 362, obj6, obj6 + 33};
    for (int i = 0; i < 7; ++i) {
        char entry[32];
        // Each xref entry is a 10-digit zero-padded offset, generation 00000, "n" and CR LF, which
        // is 20 bytes. Entry i + 1 therefore sits at xref + 31 + 20 * i.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[i]);
        EXPECT_EQ(pdf.substr(xref + 31 + 20 * i, 20), entry);
    }
    const std::string tail =
        "trailer\r\n<< /Size 8\r\n/Root 1 0 R\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n";
    // The xref header (11 bytes), the free entry (20) and seven used entries (140) come before the
    // trailer. The rest of the file must equal the tail exactly, so startxref must point at the
    // xref table and nothing may follow %%EOF.
    EXPECT_EQ(pdf.substr(xref + 31 + 140), tail);
    return parsed;
}

class PdfWriterTest : public ::testing::Test {
protected:
    // The headless UI records popups and supplies the queued answers that MessagePopup and other
    // dialogs consume.
    vui::Headless ui;
    vtest::TempDir dir;
    // Initialised from dir, which is declared before it and so is constructed first.
    std::string pdf = dir.file("report.pdf");

    // Clearing the fault plan here means no injected failure outlives a test, even one that ends
    // at a failed ASSERT.
    void TearDown() override { vsys::clear_fault_plan(); }

    // Writes one report: `setup` fills the record, `draw` draws between start and finish.
    int write(const std::function<void(SChart&)>& setup, const std::function<void(SChart&)>& draw = {})
    {
        // The record is first given defaults, then the test's changes, and only then initialised.
        // A failed schartInitialize returns 1 without calling schartFinish, and draw never runs.
        SChart chart;
        schartDefault(&chart);
        if (setup) setup(chart);
        // The second argument is the work directory; the tests find the page content file,
        // ztemp.bin, there afterwards.
        if (schartInitialize(&chart, pdf.c_str(), dir.path().c_str()) != 0) return 1;
        if (draw) draw(chart);
        return schartFinish(&chart);
    }

    // Three independent readers must accept every report. qpdf --check must exit 0. pdfinfo must
    // exit 0 with no stderr and report one page, a size of 792 x 612 points and version 1.6.
    void expect_tools_accept()
    {
        int code = 0;
        std::string err;
        run_tool("qpdf --check '" + pdf + "'", dir, &code, &err);
        EXPECT_EQ(code, 0) << err;
        const std::string info = run_tool("pdfinfo '" + pdf + "'", dir, &code, &err);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(field(info, "Pages"), "1") << info;
        // Only the first 13 characters are compared, so anything pdfinfo prints after the size is
        // ignored.
        EXPECT_EQ(field(info, "Page size").substr(0, 13), "792 x 612 pts") << info;
        EXPECT_EQ(field(info, "PDF version"), "1.6") << info;
    }

    std::string text_of_page()
    {
        int code = 0;
        std::string err;
        // The "-" output argument makes pdftotext write the page text to standard output, which
        // run_tool captures.
        std::string text = run_tool("pdftotext -layout '" + pdf + "' -", dir, &code, &err);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err, "");
        return text;
    }
};

// Describes one channel of the clipped.trace fixture: blocks of 10 scans, two channels per scan, x
// advancing 0.1 per scan. position picks the channel.
SChartTrace open_trace(std::FILE* file, int position)
{
    SChartTrace t;
    t.xStep = 0.1;
    t.xStart = 0.0;
    t.scansPerBlock = 10;
    t.channelsPerScan = 2;
    t.channelPosition = position;
    t.yOffset = 0.0;
    t.yScale = 0.01;
    t.file = file;
    return t;
}

// Each small report and the script-made list of the lines its page must hold.
struct GoldenCase {
    // Names the fixture in tests/fixtures/reports and also labels the case in failure messages.
    const char* lines;
    std::function<void(SChart&)> setup;
    std::function<void(SChart&)> draw;
};

TEST_F(PdfWriterTest, PagesMatchTheScriptMadeLineListsAndTheFileLayoutIsExact)
{
    const std::vector<GoldenCase> cases = {
        {"default_frame.lines", {}, {}},
        {"clipped_trace.lines",
         [](SChart& c) {
             vsys::format_into(c.title, sizeof c.title, "%s", "Clipped");
             c.xMax = 3.0, c.xLabelStep = 1.0, c.xGridStep = 0.5, c.yMin = 0.0, c.yMax = 10.0;
             c.options.xGrid = c.options.yGrid = 1;
         },
         [](SChart& c) {
             vsys::FilePtr f = vsys::open_file(fixture("clipped.trace"), "rb");
             ASSERT_TRUE(f);
             SChartTrace a = open_trace(f.get(), 1);
             // Besides drawing, the call moves the record's xStart along the trace; here it must
             // end at 3.0, the chart's xMax.
             EXPECT_EQ(schartBinPlot(&a, 0xFF0000, 0, &c), 1);
             EXPECT_DOUBLE_EQ(a.xStart, 3.0);
             // The second trace reuses the same open file handle as the first, reading the other
             // channel.
             SChartTrace b = open_trace(f.get(), 0);
             EXPECT_EQ(schartBinPlot(&b, 0x0000FF, 1, &c), 1);
             char first[] = "Pressure", second[] = "RF Forward Power";
             schartLegendEntry(first, 1, 0xFF0000, &c);
             schartLegendEntry(second, 2, 0x0000FF, &c);
             // The legend entry shortens the caller's buffer in place: the 16-character "RF
             // Forward Power" becomes the 11 characters "RF Forward ".
             EXPECT_STREQ(second, "RF Forward ");
         }},
        {"cursors.lines",
         [](SChart& c) {
             c.options.showCursor1 = c.options.showCursor2 = 1;
             c.cursor1X = 10.5, c.cursor1Y = 3.25, c.cursor2X = 40.0, c.cursor2Y = -1.0, c.cursorDecimals = 4;
         },
         [](SChart& c) { schartMarkCursors(&c); }},
        {"spc_chart.lines",
         [](SChart& c) {
             vsys::format_into(c.title, sizeof c.title, "%s", "SPC");
             c.xMin = -10.0, c.xMax = 0.0, c.xLabelStep = 2.0, c.xDecimals = 0, c.yMin = 0.0, c.yMax = 10.0;
             c.options.yGrid = 1;
         },
         [](SChart& c) {
             const double porY[] = {5.0, 5.5, 4.5, 5.0};
             const double testY[] = {6.0, 12.0, 7.0, 3.0, -1.0, 4.0, 10.0, 5.0, 5.0, 5.05, 6.0, 2.0};
             double x[12];
             // x runs from 0 down to -11, inside the -10..0 axis except for the last point. The
             // 4-point POR series uses only the first four values.
             for (int i = 0; i < 12; ++i) x[i] = -i;
             schartPlotLineWithCircles(x, porY, 4, 3, 0x0000FF, 0x0000FF, &c);
             schartPlotLineWithCircles(x, testY, 12, 3, 0, 0, &c);
             const int counts[] = {0, 1, 3, 2, 0};
             schartHistogram(counts, 5, 0, &c);
             // Three horizontal limit lines at 8, 5 and 2, all in red with the label "3".
             for (double y : {8.0, 5.0, 2.0}) schartMarkY(y, 0xFF0000, "3", &c);
         }},
    };
    for (const GoldenCase& g : cases) {
        SCOPED_TRACE(g.lines);
        // ASSERT stops the whole test at the first case that cannot be written, because the later
        // checks would read a stale file.
        ASSERT_EQ(write(g.setup, g.draw), 0);
        const Parsed parsed = check_layout(slurp(pdf));
        // The work file ztemp.bin is left behind, and object 5 must inflate to exactly its bytes,
        // so compression neither adds nor drops anything.
        EXPECT_EQ(parsed.content, slurp(dir.file("ztemp.bin"))) << "the page is the content file, deflated";
        EXPECT_EQ(split_crlf(parsed.content), read_lines(fixture(g.lines)));
        // No small.bin may remain in the work directory after a finished report.
        EXPECT_FALSE(vsys::file_exists(dir.file("small.bin")));
        expect_tools_accept();
    }
}

TEST_F(PdfWriterTest, PopplerFindsTitleTicksLegendAndCursorReadOutsWithEscapedAndUtf8Text)
{
    ASSERT_EQ(write(
                  [](SChart& c) {
                      // Backslashes and parentheses must be escaped inside a PDF string,
                      // unbalanced ones included. pdftotext must give the title back unchanged.
                      vsys::format_into(c.title, sizeof c.title, "%s", "Ratio (a\\b) ((x");
                      vsys::format_into(c.xLabel, sizeof c.xLabel, "%s", "Time (s)");
                      // The unit carries a two-byte UTF-8 sequence, which the writer must map to
                      // the font and not copy as raw bytes.
                      vsys::format_into(c.yLabel, sizeof c.yLabel, "%s", "Temp \xC2\xB0" "C");
                      c.options.showCursor1 = 1;
                      c.cursor1X = 12.5, c.cursor1Y = 2.0, c.cursorDecimals = 4;
                  },
                  [](SChart& c) {
                      char name[] = "\xC2\xB5Wave (\xE2\x82\xAC)";  // µWave (€): the font has µ, not €
                      schartLegendEntry(name, 1, 0x00FF00, &c);
                      char other[] = "\xE4\xB8\xAD" "Chamber\\";  // a character the font lacks
                      schartLegendEntry(other, 2, 0x00FF00, &c);
                      schartMarkCursors(&c);
                  }),
              0);
    expect_tools_accept();
    const std::string text = text_of_page();
    // The cursor read-out is written with a sign and cursorDecimals (4) places. Characters the
    // font lacks come back from pdftotext as "?".
    for (const char* expected : {"Ratio (a\\b) ((x", "Time (s)", "11.0", "-1.0", "50.0", "\xC2\xB5Wave (?)",
                                 "?Chamber\\", "X1=+12.5000", "Y1=+2.0000"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Reads a binary PPM (P6) made by pdftoppm at 72 dpi: one pixel per point.
struct Image {
    // rgb holds rows from the top of the page down, 3 bytes per pixel.
    int width = 0, height = 0;
    std::string rgb;
    bool red(int x, int y) const
    {
        // The index is computed in size_t: 3 * (y * width + x).
        const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (static_cast<std::size_t>(y) * width + x);
        // With anti-aliasing off, only nearly pure red counts: red above 200, green and blue below
        // 80.
        return p[0] > 200 && p[1] < 80 && p[2] < 80;
    }
};

Image render(const std::string& pdf, const vtest::TempDir& dir)
{
    int code = 0;
    // At 72 dpi one pixel is one PDF point, so the 792 x 612 page renders as 792 x 612 pixels.
    // Anti-aliasing is turned off so lines keep their exact colour.
    run_tool("pdftoppm -r 72 -aa no -aaVector no '" + pdf + "' '" + dir.file("page") + "'", dir, &code);
    EXPECT_EQ(code, 0);
    std::string file = slurp(dir.file("page-1.ppm"));
    // The page number in the output name may be zero-padded, so both names are tried. slurp gives
    // empty for the one that does not exist.
    if (file.empty()) file = slurp(dir.file("page-01.ppm"));
    Image img;
    std::istringstream in(file);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    img.rgb = file.substr(static_cast<std::size_t>(in.tellg()));
    EXPECT_EQ(magic, "P6");
    return img;
}

TEST_F(PdfWriterTest, RenderedPageShowsTheRedLimitRowAndNoTracePixelsOutsideThePlotBox)
{
    // The chart lives inside write(), so the plot box is copied out from within draw for the
    // checks after rendering.
    SChart kept;
    ASSERT_EQ(write(
                  [](SChart& c) {
                      c.xMax = 3.0, c.xLabelStep = 1.0, c.yMin = 0.0, c.yMax = 10.0;
                      c.legendWidth = 0;  // nothing red but the trace and the limit in the picture
                  },
                  [&](SChart& c) {
                      vsys::FilePtr f = vsys::open_file(fixture("clipped.trace"), "rb");
                      ASSERT_TRUE(f);
                      SChartTrace a = open_trace(f.get(), 1);
                      schartBinPlot(&a, 0xFF0000, 0, &c);
                      // On the 0..10 axis, the limit at 4.0 sits 40% of the plot height above the
                      // plot bottom.
                      schartMarkY(4.0, 0xFF0000, "", &c);
                      kept.plotLeft = c.plotLeft, kept.plotBottom = c.plotBottom;
                      kept.plotWidth = c.plotWidth, kept.plotHeight = c.plotHeight;
                  }),
              0);
    const Image img = render(pdf, dir);
    ASSERT_EQ(img.width, 792);
    ASSERT_EQ(img.height, 612);
    // PDF y grows upward and image rows grow downward, hence 612 minus the height. For example,
    // plotBottom 72 and plotHeight 400 give row 612 - 232 = 380.
    const int limitRow = static_cast<int>(612 - (kept.plotBottom + 0.4 * kept.plotHeight));
    int redInRow = 0;
    // Two points are skipped at each end, and a pixel one row above or below also counts, to allow
    // for rounding. More than 90% of the plot width must be red.
    for (int x = static_cast<int>(kept.plotLeft) + 2; x < kept.plotLeft + kept.plotWidth - 2; ++x)
        redInRow += img.red(x, limitRow) || img.red(x, limitRow - 1) || img.red(x, limitRow + 1);
    EXPECT_GT(redInRow, kept.plotWidth * 0.9);
    // The plot box's top and bottom rows, with 2 pixels of slack. Only rows are tested, so red is
    // bounded vertically only.
    const int top = static_cast<int>(612 - (kept.plotBottom + kept.plotHeight)) - 2;
    const int bottom = static_cast<int>(612 - kept.plotBottom) + 2;
    int outside = 0, inside = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.red(x, y)) ++(y < top || y > bottom ? outside : inside);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0);
}

TEST_F(PdfWriterTest, AReportThatCannotBeOpenedShowsThePdfErrorAndWritesNothing)
{
    // The parent directory does not exist, so opening the report fails.
    pdf = dir.file("missing/report.pdf");
    // Queues the answer that the error popup consumes.
    ui.answer(1);
    EXPECT_EQ(write({}), 1);
    ASSERT_EQ(ui.popups().size(), 1u);
    EXPECT_EQ(ui.popups()[0].title, "PDF Error");
    EXPECT_EQ(ui.popups()[0].text, "Could not open " + pdf +
                                          ".  Please make sure all other applications close this file before "
                                          "attempting to write to this file.");
    // The open failure is reported before any content file is created.
    EXPECT_FALSE(vsys::file_exists(dir.file("ztemp.bin")));
}

TEST_F(PdfWriterTest, EveryInjectedWriteFlushSeekAndDeflateFailureRemovesThePartialReportAndSaysWhy)
{
    auto draw = [](SChart& c) {
        vsys::FilePtr f = vsys::open_file(fixture("clipped.trace"), "rb");
        SChartTrace a = open_trace(f.get(), 1);
        schartBinPlot(&a, 0xFF0000, 0, &c);
        c.options.showCursor1 = 1;
        schartMarkCursors(&c);
    };
    // Each file operation is failed in turn, at every call position the sweep tries. From that
    // call on, each further call fails too.
    for (vsys::FileOp op : {vsys::FileOp::write, vsys::FileOp::flush, vsys::FileOp::seek, vsys::FileOp::compress}) {
        // hit tells the sweep whether failing call nth made the write fail. At least one position
        // must fail each operation, or the sweep tested nothing.
        const int failures = vtest::sweep_file_op(op, [&](int nth, bool& hit) {
            const std::size_t before = ui.popups().size();
            ui.answer(1);
            vsys::set_fault_plan({op, nth, true});  // as a full disk: that call and every later one fail
            const int result = write({}, draw);
            vsys::clear_fault_plan();
            EXPECT_FALSE(vsys::file_exists(dir.file("small.bin")));
            hit = result != 0;
            // A result of 0 means the write finished before call nth was reached. The queued
            // answer is still unused, so a dummy popup consumes it and keeps the queue empty for
            // the next round.
            if (result == 0) {
                ASSERT_EQ(ui.answers_left(), 1u);
                MessagePopup("done", "done");  // uses up the answer no failure needed
                expect_tools_accept();
                return;
            }
            // Each failure shows exactly one popup, naming the report and giving a reason in
            // parentheses.
            ASSERT_EQ(ui.popups().size(), before + 1);
            EXPECT_EQ(ui.popups().back().title, "PDF Error");
            EXPECT_NE(ui.popups().back().text.find("Could not write " + pdf + " ("), std::string::npos)
                << ui.popups().back().text;
            // The partly written report must be deleted.
            EXPECT_FALSE(vsys::file_exists(pdf));
        });
        EXPECT_GT(failures, 0);
    }
}

TEST_F(PdfWriterTest, BrokenAxesAreRepairedAndEveryAxisLoopEnds)
{
    struct Axis {
        double lo, hi, grid, label;
    };
    // The cases are: an empty range, a reversed range, zero and negative steps, a step so small
    // against the range that 1e21 grid lines would be due, NaN steps and bounds, and an infinite
    // bound. All six must still give a valid page.
    const std::vector<Axis> cases = {
        {5.0, 5.0, 1.0, 1.0},       {10.0, 0.0, 1.0, 2.0},      {0.0, 10.0, 0.0, -1.0},
        {0.0, 1e12, 1e-9, 1e-12},   {NAN, 3.0, NAN, INFINITY}, {0.0, INFINITY, 1.0, 1.0},
    };
    for (const Axis& a : cases) {
        SCOPED_TRACE(testing::Message() << "from " << a.lo << " to " << a.hi << ", grid " << a.grid << ", labels " << a.label);
        ASSERT_EQ(write([&](SChart& c) {
                      c.xMin = c.yMin = a.lo, c.xMax = c.yMax = a.hi;
                      c.xGridStep = c.yGridStep = a.grid, c.xLabelStep = c.yLabelStep = a.label;
                      c.options.xGrid = c.options.yGrid = 1;
                  }),
                  0);
        const std::vector<std::string> lines = split_crlf(check_layout(slurp(pdf)).content);
        // A bound on the page size, which proves every tick and grid loop stops.
        EXPECT_LT(lines.size(), 40000u);
        // printf writes NaN as "nan" or "-nan", and this one search catches both.
        for (const std::string& l : lines) EXPECT_EQ(l.find("nan"), std::string::npos) << l;
        expect_tools_accept();
    }
}

TEST_F(PdfWriterTest, TracePlotEdgeCases)
{
    // A trace entirely above the box writes its colour alone; a start beyond the range reads no block;
    // a start far along a long high-rate span keeps its place in 64 bits.
    vsys::FilePtr f = vsys::open_file(fixture("clipped.trace"), "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(write([](SChart& c) { c.xMax = 3.0, c.yMin = -100.0, c.yMax = -50.0; },
                    [&](SChart& c) {
                        SChartTrace above = open_trace(f.get(), 1);
                        // The y range -100..-50 puts the trace above the box. The call returns 0,
                        // yet still writes its colour and, with the flag set, a dash set and
                        // reset.
                        EXPECT_EQ(schartBinPlot(&above, 0x00FF00, 1, &c), 0);
                        SChartTrace late = open_trace(f.get(), 1);
                        late.xStart = 7.0;
                        EXPECT_EQ(schartBinPlot(&late, 0x00FF00, 0, &c), 0);
                        // When no block is read, xStart stays where it was.
                        EXPECT_DOUBLE_EQ(late.xStart, 7.0);
                        SChartTrace far = open_trace(f.get(), 1);
                        far.xStep = 1e-6;
                        far.xStart = 5e4;  // scan 5e10, past 32 bits
                        EXPECT_EQ(schartBinPlot(&far, 0x00FF00, 0, &c), 0);
                        EXPECT_DOUBLE_EQ(far.xStart, 5e4);
                    }),
              0);
    // The content file is read directly. Its last five lines come from the three calls: the first
    // writes a colour, a dash and a dash reset; the other two write only a colour.
    const std::vector<std::string> lines = split_crlf(slurp(dir.file("ztemp.bin")));
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"0.000 1.000 0.000 RG", "[3] 0 d", "[] 0 d", "0.000 1.000 0.000 RG",
                                              "0.000 1.000 0.000 RG"}));
}

TEST(PdfNumbers, AreWrittenTheSameWhateverTheLocale)
{
    // The string setlocale returns may be overwritten by the next call, so it is copied before
    // LC_NUMERIC is changed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string keep = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where it exists, printf would write commas
    EXPECT_EQ(reports::pdf_number(589.2, 3), "589.200");
    // The exact tie -0.125 must come out as -0.12.
    EXPECT_EQ(reports::pdf_number(-0.125, 2), "-0.12");
    EXPECT_EQ(reports::pdf_number(792.0, 0), "792");
    // The previous locale is restored so later tests are unaffected.
    std::setlocale(LC_NUMERIC, keep.c_str());
}

}  // namespace

namespace {

TEST(LaunchPdfView, OpensTheReportInANewTabOnlyWhenAPageIsConnectedAndLeavesThePathAlone)
{
    vui::Headless ui;
    vtest::TempDir dir(true);
    char path[64] = "chart report.pdf";
    // With no page subscribed, LaunchPdfView opens nothing and returns 0.
    EXPECT_EQ(LaunchPdfView(path), 0);  // no page: no viewer
    EXPECT_TRUE(ui.documents().empty());
    // Any subscriber counts as a connected page; the returned id is used to unsubscribe.
    const int page = vui::subscribe([](const nlohmann::json&) {});
    EXPECT_EQ(LaunchPdfView(path), 1);
    vui::unsubscribe(page);
    // The caller's buffer is left unchanged, while the opened document is the full path with the
    // space kept.
    EXPECT_STREQ(path, "chart report.pdf");
    EXPECT_EQ(ui.documents(), std::vector<std::string>{dir.file("chart report.pdf")});
}

}  // namespace
