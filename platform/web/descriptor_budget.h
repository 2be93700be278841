// The descriptors the browser view may take, from the process's limit, and the bounds that keep its clients within them.
//
// The recording's tables, traces, logs and the board need descriptors of their own whenever they need them: a
// reserve of the limit is never taken by clients of the page, however many or slow. The server stops accepting
// when its own connections and answers reach its share, and its bounds (young strangers, waiting connections,
// answers going out, pages) are sized to fit in it.
#pragma once

namespace vweb {

struct ServerSizes {
    int connections = 0;                 // the server's HTTP connections and answers' files, at most
    int young = 0;                       // young strangers held
    int unfinished = 0;                  // other waiting connections held, in all
    int unfinished_per_address = 0;
    int answers = 0;                     // answers going out, in all
    int answers_per_address = 0;
};

// The process's descriptor limit now (its soft limit; a large default when it cannot be read or has none).
long descriptor_limit();
// What never goes to the server's clients of `limit`: a quarter, at least 256.
long descriptor_reserve(long limit);
ServerSizes server_sizes(long limit);

}  // namespace vweb
