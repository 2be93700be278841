// The batch-selection dialog of a chart: opening it from a preset, reading its checks, and its OK.
#pragma once

#include "core/batch_selection.h"
#include "core/chart_record.h"

// The batch selection of the chart the window shows or showed last: from the comparison's POR or TEST button, that
// batch of the comparison; otherwise the batches of the open window.
int wafers_in_chart(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
// The batch selection of a chart, starting from the preset with its recipe set to the current process (none for
// endpoint data); its OK shows the chart in the window.
void open_batch_selection(const ChartRecord& chart, BatchSelection preset);
// The batches a batch-selection dialog's checks choose: a list whose "Select All" is checked, or that has nothing
// checked, restricts nothing.
BatchSelection read_batch_dialog(int dialog);
// The chart a batch selection panel was opened for (the window's when the panel is not one).
ChartRecord batch_chart(int panel);
int new_chart(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
