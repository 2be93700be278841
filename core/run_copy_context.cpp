// The context of a run copy taken from the current run's globals.
#include "core/run_copy_context.h"

#include "core/config_store.h"
#include "core/globals.h"
#include "core/run_table.h"

RunCopyContext current_run_copy_context()
{
    RunCopyContext c;
    c.run = run_num;
    c.wafers = num_of_wafers;
    c.process = recipe_num;
    c.channels.adc_bits = ADCBits;
    c.channels.mask = VantrelChannelStatusBits;
    c.channels.saved = saved_channels;
    c.channels.channels = channels;
    c.setup = current_process_setup();
    return c;
}
