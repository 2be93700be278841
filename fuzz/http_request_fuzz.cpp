// Fuzz target: a client's raw bytes into the server's request reader with its own bounds, in pieces as reads bring them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/web/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte: how many bytes each read brings, or the whole room offered, as the server reads.
    const std::size_t piece = data[0] < 0xc0 ? std::size_t(1) + data[0] : vweb::kMaxRequestHead;
    const std::uint8_t* at = data + 1;
    const std::uint8_t* end = data + size;
    vweb::RequestReader reader;
    auto state = reader.parse();
    // The bytes read while one request was being read: never more than the head's bound, however they came.
    std::size_t read_for_request = 0;
    while (state != vweb::RequestReader::State::refused) {
        if (state == vweb::RequestReader::State::whole) {
            const auto request = reader.take();
            (void)vweb::target_path(std::string_view(request.target().data(), request.target().size()));
            reader.next();
            read_for_request = 0;
            state = reader.parse();
            continue;
        }
        if (at == end) break;
        auto room = reader.room();
        // Never a room beyond the head's bound, never none while more is wanted.
        if (room.size() == 0 || room.size() > vweb::kMaxRequestHead) std::abort();
        const std::size_t n = std::min({piece, room.size(), static_cast<std::size_t>(end - at)});
        std::memcpy(room.data(), at, n);
        at += n;
        read_for_request += n;
        if (read_for_request > vweb::kMaxRequestHead) std::abort();
        state = reader.commit(n);
    }
    if (state == vweb::RequestReader::State::refused) {
        const int status = reader.refusal().status;
        if (status != 400 && status != 411 && status != 413 && status != 431) std::abort();
    }
    return 0;
}
