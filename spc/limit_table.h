// The control-limit table "<process>LIMI": LCL, target and UCL per chart, seeded with the timer limits.
#pragma once

// LIMITS_READ and LIMITS_WRITE.
#include "core/chart_record.h"

// limits: LCL, TARGET, UCL. A read returns 1 when the chart has limits (a set point always has); a write returns 1;
// a call that had to create the table, or could not read it (told, the limits left as they were), returns 0.
short step_specs(short operation, short type, short subtype, short channel, short step, double limits[3]);
// The same on the limit table of the given process.
short step_specs_of(int process, short operation, short type, short subtype, short channel, short step,
                    double limits[3]);
