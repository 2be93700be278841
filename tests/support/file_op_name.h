// The fault plan's file operations by name, so a table-driven test's failure says which one failed.
#pragma once

#include "platform/sys/fault_plan.h"

namespace vtest {

inline const char* file_op_name(vsys::FileOp op)
{
    switch (op) {
    case vsys::FileOp::create: return "create";
    case vsys::FileOp::read: return "read";
    case vsys::FileOp::write: return "write";
    case vsys::FileOp::flush: return "flush";
    case vsys::FileOp::seek: return "seek";
    case vsys::FileOp::close: return "close";
    case vsys::FileOp::rename: return "rename";
    case vsys::FileOp::sync_directory: return "sync_directory";
    case vsys::FileOp::compress: return "compress";
    case vsys::FileOp::remove: return "remove";
    }
    return "unknown";
}

}  // namespace vtest
