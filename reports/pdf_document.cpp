// The PDF file itself: fixed objects, the line writer, the deflated content stream, cross-references and trailer.
#include <zlib.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/sys/confine.h"
#include "platform/sys/file.h"
#include "platform/sys/format.h"
#include "platform/ui/userint.h"
#include "reports/pdf_chart.h"

// Entry i is the byte offset of object i+1, taken by tell just before that object is written;
// schartFinish lists all seven, in object order, after the free entry of the cross-reference
// table.
std::int32_t obj_offset[7] = {};

void schartDrawFrame(SChart* chart);   // chart_frame.cpp
void schartComputeLayout(SChart* chart);  // chart_frame.cpp

namespace reports {

std::string pdf_number(double value, int decimals)
{
    // Infinite and NaN values become 0, so the page never receives "inf" or "nan", which are not
    // PDF numbers.
    if (!std::isfinite(value)) value = 0.0;
    // Decimals are held to 0..17 places.
    if (decimals < 0) decimals = 0;
    if (decimals > 17) decimals = 17;
    // The largest double in fixed form has 309 integer digits; with a sign, a point and 17
    // decimals that is 328 characters, which fits in 400.
    std::array<char, 400> buffer{};
    // std::to_chars ignores the locale, so the decimal separator is always '.'; for example,
    // pdf_number(792.0, 0) gives "792".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                   decimals);
    if (ec != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

}  // namespace reports

namespace {

void fail(SChart* chart, const std::string& why)
{
    // Only the first failure is kept, so the popup names the cause rather than a later consequence
    // of it.
    if (chart->failure.empty()) chart->failure = why;
}

std::string describe(const char* what, int error)
{
    // An error code of 0 reads as "failed" instead of a strerror text.
    return vsys::strprintf("%s: %s", what, error ? std::strerror(error) : "failed");
}

bool put(SChart* chart, vsys::File& file, const void* data, std::size_t size, const char* what)
{
    // Once a failure is recorded, every later write is skipped, so callers can issue a run of
    // writes unchecked and only the first error counts.
    if (!chart->failure.empty()) return false;
    if (size && !file.write(data, size)) {
        // A failed write that left errno at 0 is reported as EIO.
        fail(chart, describe(what, errno ? errno : EIO));
        return false;
    }
    return true;
}

bool put_text(SChart* chart, vsys::File& file, const std::string& text, const char* what)
{
    return put(chart, file, text.data(), text.size(), what);
}

bool flush(SChart* chart, vsys::File& file, const char* what)
{
    if (!chart->failure.empty()) return false;
    // errno is cleared so that a stale value from an earlier call cannot name this failure.
    errno = 0;
    if (!file.flush()) {
        fail(chart, describe(what, errno ? errno : EIO));
        return false;
    }
    return true;
}

// The position of the file, as a 32-bit offset for the cross-reference table.
bool tell(SChart* chart, vsys::File& file, std::int32_t* offset)
{
    if (!chart->failure.empty()) return false;
    const long at = file.tell();
    // The offset must fit an int32 and the 10-digit cross-reference field; a negative position is
    // reported as EIO and one that is too large as EFBIG.
    if (at < 0 || at > 9999999999L || at > INT32_MAX) {
        fail(chart, describe("finding the position in the report", at < 0 ? EIO : EFBIG));
        return false;
    }
    *offset = static_cast<std::int32_t>(at);
    return true;
}

bool rewind_file(SChart* chart, vsys::File& file, const char* what)
{
    if (!chart->failure.empty()) return false;
    if (!file.seek(0)) {
        fail(chart, describe(what, EIO));
        return false;
    }
    return true;
}

// Closes with the result checked: a close is where buffered data meets the disk.
bool close_checked(SChart* chart, vsys::File& file, const char* what)
{
    // A file that is not open counts as closed successfully.
    if (!file) return true;
    if (!chart->failure.empty()) {
        // After an earlier failure the file is dropped unchecked, because the document already
        // counts as failed.
        file.reset();
        return false;
    }
    errno = 0;
    if (!file.close()) {
        fail(chart, describe(what, errno ? errno : EIO));
        return false;
    }
    return true;
}

void write_lines(SChart* chart, std::initializer_list<const char*> lines)
{
    // Each line gets CRLF from bwrite, and goes to the content file while that is open, otherwise
    // to the PDF file.
    for (const char* line : lines) bwrite(line, chart);
}

// A leftover temporary or partial report that cannot be removed changes nothing about what is reported.
void remove_quietly(const std::string& path) { (void)vsys::delete_file_if_present(path); }

// The compressed page stream is staged in "small.bin" in the temporary directory.
std::string small_path(const SChart* chart) { return vsys::path_join(chart->tempDir, "small.bin"); }

// Adds what the stream produced to "small.bin"; false on any failure.
bool drain(SChart* chart, z_stream& stream, int flushMode, vsys::File& small, unsigned* length)
{
    std::array<unsigned char, 2000> out{};
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        int result = small.deflate(stream, flushMode);
        const std::size_t produced = out.size() - stream.avail_out;
        // Z_BUF_ERROR with no output means deflate had nothing more to give for this flush, which
        // counts as done, not as an error.
        if (result == Z_BUF_ERROR && produced == 0) return true;  // nothing was left to flush
        if (result != Z_OK && result != Z_STREAM_END) {
            fail(chart, vsys::strprintf("compressing the page: zlib error %d", result));
            return false;
        }
        if (produced && !put(chart, small, out.data(), produced, "writing the compressed page")) return false;
        *length += static_cast<unsigned>(produced);
        // With Z_FINISH the loop runs until Z_STREAM_END. Otherwise a round that left space in the
        // 2000-byte buffer has emitted everything; a full buffer may mean more is pending, so the
        // loop goes round again.
        if (flushMode == Z_FINISH) {
            if (result == Z_STREAM_END) return true;
        } else if (stream.avail_out != 0) {
            return true;
        }
    }
}

// ready is set only after deflateInit succeeds, so deflateEnd never runs on a stream that was not
// started.
struct Deflater {
    z_stream stream{};
    bool ready = false;
    ~Deflater()
    {
        if (ready) deflateEnd(&stream);
    }
};

}  // namespace

const double MinimumPdfDelta = 0.1;
const double SmallPdfNumber = 1e-20;

// Returns 0 only when neither file is open; otherwise it returns 2 even if a write failed, since
// the failure is recorded on the chart instead.
int bwrite(const char* text, SChart* chart)
{
    vsys::File& file = chart->contentFile ? chart->contentFile : chart->pdfFile;
    if (!file) return 0;
    put(chart, file, text, std::strlen(text), "writing the report");
    put(chart, file, "\r\n", 2, "writing the report");
    return 2;
}

int schartInitialize(SChart* chart, const char* pdfPath, const char* tempDir)
{
    // Clearing the failure keeps an earlier document's error from blocking every write of this
    // one.
    chart->failure.clear();
    // "wb+" truncates any existing document; a typed name is opened through open_confined.
    vsys::File pdf = chart->typedPath ? vsys::File::open_confined(pdfPath, "wb+") : vsys::File::open(pdfPath, "wb+");
    if (!pdf) {
        MessagePopup("PDF Error", vsys::strprintf("Could not open %s.  Please make sure all other applications close "
                                                  "this file before attempting to write to this file.",
                                                  pdfPath)
                                      .c_str());
        return 1;
    }
    chart->pdfPath = pdfPath;
    chart->tempDir = tempDir;
    chart->pdfFile = std::move(pdf);
    // The layout is computed before the frame is drawn at the end of this function.
    schartComputeLayout(chart);

    vsys::File& f = chart->pdfFile;
    // Four bytes above 127 in a comment line after the header is the usual way a PDF marks itself
    // as holding binary data.
    static const unsigned char marker[4] = {0xE2, 0xE3, 0xCF, 0xD3};
    put_text(chart, f, "%PDF-1.6 \r\n%", "writing the report");
    put(chart, f, marker, sizeof marker, "writing the report");
    put_text(chart, f, "\r\n", "writing the report");
    tell(chart, f, &obj_offset[0]);
    write_lines(chart, {"1 0 obj", "<< /Type /Catalog", "/Outlines 2 0 R", "/Pages 3 0 R", ">>", "endobj", ""});
    tell(chart, f, &obj_offset[1]);
    write_lines(chart, {"2 0 obj", "<< /Type /Outlines", "/Count 0", ">>", "endobj", ""});
    tell(chart, f, &obj_offset[2]);
    write_lines(chart, {"3 0 obj", "<< /Type /Pages", "/Kids [4 0 R]", "/Count 1", ">>", "endobj", ""});
    tell(chart, f, &obj_offset[3]);
    // 792 by 612 points is an 11 by 8.5 inch landscape page at 72 points per inch.
    const std::string box = "/MediaBox [0 0 " + reports::pdf_number(792.0, 0) + " " + reports::pdf_number(612.0, 0) + "]";
    // The page refers to objects 5, 6 and 7, which schartFinish writes later.
    write_lines(chart, {"4 0 obj", "<< /Type /Page", "/Parent 3 0 R", box.c_str(), "/Contents 5 0 R",
                        "/Resources << /ProcSet 6 0 R", "/Font << /F1 7 0 R >>", ">>", ">>", "endobj", ""});

    const std::string contentPath = vsys::path_join(tempDir, "ztemp.bin");
    // From here on bwrite sends the page's drawing operators, uncompressed, to ztemp.bin instead
    // of the PDF file.
    chart->contentFile = vsys::File::open(contentPath, "wb+");
    if (!chart->contentFile) fail(chart, describe(("creating " + contentPath).c_str(), errno));
    // This catches the first failure of any header write above, as well as a failure to open the
    // content file.
    if (!chart->failure.empty()) {
        // A report that cannot be written is abandoned at once, never left half made.
        const std::string why = chart->failure;
        chart->contentFile.reset();
        chart->pdfFile.reset();
        remove_quietly(chart->pdfPath);
        MessagePopup("PDF Error", vsys::strprintf("Could not write %s (%s).", pdfPath, why.c_str()).c_str());
        return 1;
    }
    // The frame is drawn only once both files are ready, and its operators go to the content file.
    schartDrawFrame(chart);
    return 0;
}

void CompressContent(SChart* chart)
{
    // Without a content file there is nothing to compress; schartFinish has already recorded that
    // as a failure.
    if (!chart->contentFile) return;
    vsys::File& pdf = chart->pdfFile;
    const std::string smallName = small_path(chart);
    vsys::File small = vsys::File::open(smallName, "wb+");
    if (!small) {
        fail(chart, describe("creating small.bin", errno));
        return;
    }
    Deflater z;
    if (deflateInit(&z.stream, Z_DEFAULT_COMPRESSION) != Z_OK) {
        fail(chart, "compressing the page: zlib could not start");
        return;
    }
    z.ready = true;
    unsigned length = 0;
    vsys::File& content = chart->contentFile;
    // Buffered writes are flushed and the file rewound, so the whole content is read back from its
    // first byte.
    if (flush(chart, content, "writing the page content") && rewind_file(chart, content, "reading the page content")) {
        std::array<unsigned char, 2000> in{};
        for (;;) {
            // Content is read in blocks of 2000 bytes, and each block is deflated with
            // Z_SYNC_FLUSH.
            const std::size_t got = content.read(in.data(), 1, in.size());
            if (got == 0) {
                // A read of 0 bytes means either end of file or an error; ferror tells them apart.
                if (std::ferror(content.get())) fail(chart, describe("reading the page content", EIO));
                break;
            }
            z.stream.next_in = in.data();
            z.stream.avail_in = static_cast<uInt>(got);
            if (!drain(chart, z.stream, Z_SYNC_FLUSH, small, &length)) break;
        }
        // Z_FINISH emits the end of the zlib stream, even when the content was empty.
        if (chart->failure.empty()) drain(chart, z.stream, Z_FINISH, small, &length);
    }
    // Closing the content file makes the objects that schartFinish writes next go straight to the
    // PDF file.
    close_checked(chart, chart->contentFile, "writing the page content");
    if (!chart->failure.empty()) {
        small.reset();
        remove_quietly(smallName);
        return;
    }
    tell(chart, pdf, &obj_offset[4]);
    // The dictionary gives the compressed length, and the stream keyword is followed by CRLF
    // before the data.
    put_text(chart, pdf,
             "5 0 obj\r<<\r/Filter /FlateDecode /Length \r" + std::to_string(length) + ">>\rstream\r\n",
             "writing the report");
    // The close is checked so the compressed bytes are on disk before the file is reopened for
    // reading.
    close_checked(chart, small, "writing small.bin");
    small = vsys::File::open(smallName, "rb");
    if (!small) fail(chart, describe("reading small.bin", errno));
    if (chart->failure.empty() && rewind_file(chart, small, "reading small.bin")) {
        std::array<unsigned char, 2000> buffer{};
        std::size_t copied = 0;
        for (;;) {
            const std::size_t got = small.read(buffer.data(), 1, buffer.size());
            if (got == 0) break;
            if (!put(chart, pdf, buffer.data(), got, "writing the report")) break;
            copied += got;
        }
        // A copy that differs from /Length would make the stream disagree with its dictionary, so
        // it counts as a failure.
        if (copied != length) fail(chart, describe("reading small.bin", EIO));
    }
    put_text(chart, pdf, "\rendstream\r", "writing the report");
    put_text(chart, pdf, "endobj\r\n", "writing the report");
    put_text(chart, pdf, "\r\n", "writing the report");
    small.reset();
    remove_quietly(smallName);
}

int schartFinish(SChart* chart)
{
    // With no document open, this returns 1 and shows no popup.
    if (!chart->pdfFile) return 1;
    vsys::File& pdf = chart->pdfFile;
    // A missing content file makes the page unusable, so the whole document is abandoned.
    if (!chart->contentFile) fail(chart, "the page content was not written");
    CompressContent(chart);
    tell(chart, pdf, &obj_offset[5]);
    write_lines(chart, {"6 0 obj", "[/PDF /Text]", "endobj", ""});
    tell(chart, pdf, &obj_offset[6]);
    write_lines(chart, {"7 0 obj", "<< /Type /Font", "/Subtype /Type1", "/Name /F1", "/BaseFont /Courier",
                        "/Encoding /MacRomanEncoding", ">>", "endobj", ""});
    std::int32_t xref = 0;
    tell(chart, pdf, &xref);
    // Eight entries: the free entry 0 plus objects 1 to 7.
    write_lines(chart, {"xref", "0 8"});
    // Each entry is the fixed 20 bytes: 10 digits, a space, 5 digits, a space, f or n, and CRLF.
    put_text(chart, pdf, vsys::strprintf("%010d 65535 f\r\n", 0), "writing the report");
    for (std::int32_t offset : obj_offset)
        put_text(chart, pdf, vsys::strprintf("%010ld 00000 n\r\n", static_cast<long>(offset)), "writing the report");
    write_lines(chart, {"trailer", "<< /Size 8", "/Root 1 0 R", ">>", "startxref"});
    // startxref gives the byte offset of the "xref" line taken above.
    put_text(chart, pdf, vsys::strprintf("%ld\r\n", static_cast<long>(xref)), "writing the report");
    bwrite("%%EOF", chart);
    // The checked close is where the last buffered bytes of the document meet the disk.
    close_checked(chart, chart->pdfFile, "writing the report");
    if (chart->failure.empty()) return 0;
    // On failure the temporary and the partial document are removed before the reason is shown.
    chart->contentFile.reset();
    remove_quietly(small_path(chart));
    remove_quietly(chart->pdfPath);
    MessagePopup("PDF Error",
                 vsys::strprintf("Could not write %s (%s).", chart->pdfPath.c_str(), chart->failure.c_str()).c_str());
    return 1;
}
