// Fuzz target: a client's raw bytes into the server's request reader with its own bounds, in pieces as reads bring them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/web/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // The first byte: how many bytes each read brings.
    const std::size_t piece = 1 + data[0];
    const std::uint8_t* at = data + 1;
    const std::uint8_t* end = data + size;
    vweb::RequestReader reader;
    auto state = reader.parse();
    while (state != vweb::RequestReader::State::refused) {
        if (state == vweb::RequestReader::State::whole) {
            const auto request = reader.take();
            (void)vweb::target_path(std::string_view(request.target().data(), request.target().size()));
            reader.next();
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
        state = reader.commit(n);
    }
    if (state == vweb::RequestReader::State::refused) {
        const int status = reader.refusal().status;
        if (status != 400 && status != 411 && status != 413 && status != 431) std::abort();
    }
    return 0;
}
