// The fault-checked file's deflate: compressing on the way into a file is asked of the plan as its other calls are.
#include "platform/sys/file.h"

#include <zlib.h>

#include "platform/sys/fault_plan.h"

namespace vsys {

int File::deflate(z_stream_s& stream, int flush)
{
    if (file_fault(FileOp::compress, path_)) return Z_STREAM_ERROR;
    return ::deflate(&stream, flush);
}

}  // namespace vsys
