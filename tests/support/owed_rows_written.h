// Every kept row written, batch after batch, as the program's ticks write them.
#pragma once

#include "core/owed_rows.h"

namespace vtest {

// True once none is kept; a table that keeps refusing them ends it false after `batches` tries.
inline bool write_all_owed_rows(int batches = 10000)
{
    for (int i = 0; i < batches; ++i)
        if (write_owed_rows()) return true;
    return false;
}

}  // namespace vtest
