// The SPC chart window: choosing a chart, drawing with limits, rules, histogram and capability, the point read-out
// with comments, and closing.
#pragma once

#include <vector>

#include "core/batch_selection.h"
#include "core/chart_record.h"

// Handle of the plot of the TEST points and the number of points marked by the last plot.
extern int spc_data_plot;
extern int rule_breakers;

// The chart the window shows, or showed last. Its dialogs keep copies of their own.
ChartRecord& shown_chart();
// The values of the POR batch shown beside a comparison, newest first.
std::vector<double>& shown_por_values();
// The batches the open window loaded its chart under; none when the window is closed.
const BatchSelection& window_batches();
// Lets go of the window's chart, batches and POR values (the window itself is closed by its caller).
void forget_shown_chart();
// True while the window is open on this chart of this process.
bool window_shows(const ChartRecord& chart);

void show_chart(int menuBar, int item, void* callbackData, int panel);
// Opens or clears the window and shows the chart (its identity, process and settings) loaded under the batches;
// beside a comparison, with the comparison's POR batch too. The window keeps copies of both.
void display_new_chart(const ChartRecord& chart, const BatchSelection& batches);
void plot_limit_lines();
// Draws the window's chart; with a run range, also records its rule alarms for those runs.
void display_capability(int firstRun, int lastRun);
int toggle_natural(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int toggle_spec(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int exclude_defects(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int move_cursor(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void show_point_info(int position);
int snap_cursor(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int put_com(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
int discard_chart(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
void get_rule_n_popup_text(int panel, char* trees, char* popupText);
