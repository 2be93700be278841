// Requests read from raw bytes: heads in any pieces, requests one after another, and every body refused by its head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/web/request_reader.h"

namespace {

using State = vweb::RequestReader::State;

// Feeds `bytes` in pieces of `piece` bytes (the first of `first`, when given) until the reader decides: its state
// then (status for a refusal).
struct Read {
    // Stays more when the bytes run out before the reader decides, as in the half-head case.
    State state = State::more;
    // Non-zero only for a refusal, taken from the reader's refusal.
    int status = 0;
    // Filled only when the request is whole; empty otherwise.
    std::string target;
};

// `at` survives between calls, so a second call goes on from where the first stopped in the same
// bytes. `first` sizes only the read made while `at` is still 0, so a later call on the same
// stream never uses it.
Read read(vweb::RequestReader& reader, const std::string& bytes, std::size_t piece, std::size_t& at, std::size_t first = 0)
{
    // Parses before feeding anything, so bytes the reader already holds, such as a second request
    // that arrived with the first, can be decided with no new read.
    State state = reader.parse();
    while (state == State::more && at < bytes.size()) {
        auto room = reader.room();
        // The piece is the smallest of the wanted size, the room the reader offers and the bytes
        // left. For example, with pieces of 7, room of 3 and 10 bytes left, 3 bytes go in, so the
        // reader's room also bounds how far `at` can run.
        const std::size_t n = std::min({at == 0 && first ? first : piece, room.size(), bytes.size() - at});
        std::memcpy(room.data(), bytes.data() + at, n);
        at += n;
        // Each commit returns the reader's state, and the loop ends as soon as it is no longer
        // more.
        state = reader.commit(n);
    }
    // The refusal's status is read only in the refused state; every other state leaves status 0.
    Read r{state, state == State::refused ? reader.refusal().status : 0, ""};
    if (state == State::whole) {
        // The target is copied into a std::string through its data and size, so `r` holds its own
        // characters after the request is gone.
        const auto request = reader.take();
        r.target.assign(request.target().data(), request.target().size());
    }
    return r;
}

TEST(RequestReaderTest, AHeadIsReadInAnyPiecesAndABodyIsRefusedByIt)
{
    const std::string get = "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string chunked = "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n";
    struct Case {
        const char* label;
        std::string bytes;
        State state;
        int status;
    } cases[] = {
        {"a page's request", get, State::whole, 0},
        {"an empty body said", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", State::whole, 0},
        {"a chunked body, its trailer of 70,000 bytes", chunked + "X: " + std::string(70000, 'v') + "\r\n\r\n",
         State::refused, 411},
        {"a chunked body, a trailer name of 70,000 bytes", chunked + std::string(70000, 'n') + ": v\r\n\r\n", State::refused, 411},
        {"a chunk extension of 1 MB",
         "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(1 << 20, 'e'), State::refused, 411},
        {"another transfer coding", "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", State::refused, 411},
        {"a body of one byte", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n\r\nx", State::refused, 413},
        {"a body of 1 GB said", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1073741824\r\n\r\n", State::refused, 413},
        {"a head over the bound", "GET / HTTP/1.1\r\nX: " + std::string(vweb::kMaxRequestHead, 'h') + "\r\n\r\n",
         State::refused, 431},
        {"a head without end", "GET / HTTP/1.1\r\n" + std::string(1 << 20, 'h'), State::refused, 431},
        {"not HTTP", "\x01\x02\x03 nonsense\r\n\r\n", State::refused, 400},
        {"half a head", "GET / HTTP/1.1\r\nHost: 12", State::more, 0},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
            // Byte-by-byte feeding is skipped for the inputs over 100,000 bytes; pieces of 7 and
            // of 1 MiB still cover them.
            if (piece == 1 && c.bytes.size() > 100000) continue;
            vweb::RequestReader reader;
            std::size_t at = 0;
            const Read r = read(reader, c.bytes, piece, at);
            EXPECT_EQ(r.state, c.state) << c.label << ", pieces of " << piece;
            EXPECT_EQ(r.status, c.status) << c.label << ", pieces of " << piece;
            // Decided within the bound: the rest is never read.
            EXPECT_LE(at, c.bytes.size()) << c.label;
            // A large refused input must be refused before 100,000 bytes are handed over, for
            // example the chunk extension of 1 MB.
            if (c.state == State::refused && c.bytes.size() > 100000) {
                EXPECT_LT(at, 100000u) << c.label;
            }
        }
    }
}

TEST(RequestReaderTest, AHeadOfShortLinesIsRefusedBeforeItPassesTheBoundHoweverItsBytesArrive)
{
    // Pieces of 1 GiB, so each read is capped only by the room the reader offers.
    constexpr std::size_t whole_room = std::size_t(1) << 30;
    // Lines of 4 to 7 bytes. No blank line ever follows them, so the head never ends and only the
    // bound can decide it.
    for (const std::string line : {"a:\r\n", "ab:\r\n", "abc:\r\n", "abcd:\r\n"}) {
        const std::string start = "GET / HTTP/1.1\r\nHost: a\r\n";
        std::string head = start;
        while (head.size() < (std::size_t(1) << 20)) head += line;
        // Whole rooms as the server reads, single bytes, and reads that each end two bytes into a line: the first
        // ends two bytes into the first short line, each after it brings whole lines.
        struct Feed {
            std::size_t first, piece;
        };
        // The last three feeds start two bytes into a short line and then bring 1, 3 or 50 whole
        // lines per read, so every later read ends at the same place inside a line.
        const Feed feeds[] = {{0, whole_room}, {0, 1}, {start.size() + 2, line.size()},
                              {start.size() + 2, 3 * line.size()}, {start.size() + line.size() + 2, 50 * line.size()}};
        for (const Feed feed : feeds) {
            vweb::RequestReader reader;
            std::size_t at = 0;
            const Read r = read(reader, head, feed.piece, at, feed.first);
            const std::string how = std::to_string(line.size()) + "-byte lines, a first read of " +
                                    std::to_string(feed.first) + ", then pieces of " + std::to_string(feed.piece);
            EXPECT_EQ(r.state, State::refused) << how;
            EXPECT_EQ(r.status, 431) << how;
            // The reader never offers room past the bound.
            EXPECT_LE(at, vweb::kMaxRequestHead) << how;
        }
    }
}

TEST(RequestReaderTest, RequestsThatCameTogetherAreReadOneAfterAnother)
{
    // Two whole requests in one buffer, read with a single `at`.
    const std::string both = "GET /a HTTP/1.1\r\nHost: h\r\n\r\nGET /b HTTP/1.1\r\nHost: h\r\n\r\n";
    for (std::size_t piece : {std::size_t(1), std::size_t(5), both.size()}) {
        vweb::RequestReader reader;
        std::size_t at = 0;
        // With pieces as large as the buffer, this first read hands over the second request too,
        // and `at` reaches the end.
        EXPECT_EQ(read(reader, both, piece, at).target, "/a") << piece;
        // next() comes before the second read; the read's opening parse() then decides "/b" from
        // bytes already held, even when there is nothing left to feed.
        reader.next();
        EXPECT_EQ(read(reader, both, piece, at).target, "/b") << piece;
    }
}

}  // namespace
