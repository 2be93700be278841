// The configuration stores (CONFIG, NUMBER_T and the per-process TAGS and NUMB tables) and the process setup globals.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/channel_kinds.h"

// --- setup globals (arrays indexed by channel 1..32 or timer 1..16) -----------
extern signed char channel_type[33];
extern double channel_slope[33];
extern double channel_inter[33];
extern std::uint32_t VantrelChannelStatusBits;
extern std::uint8_t channels;
extern std::uint8_t saved_channels;
extern int sample_rate_index;
extern int sample_rate;
extern short trigger;
extern short trig_type;
extern short trig_ch, trig_2_ch;
extern short trig_log, trig_2_log;
extern double trig_val, trig_2_val;
extern short process_trig_channel;
extern double process_trig_low, process_trig_high;
extern int delay;
extern int minimum_trig_width;
extern int precoat_minimum;
extern int timer_status_bit, timer_start_logic_bit, timer_end_logic_bit;
extern std::uint8_t timer_start_channel[17], timer_end_channel[17];
extern double timer_start_val[17], timer_end_val[17];
extern int timer_start_gun[17], timer_end_gun[17];
extern signed char step_set_channel[33];
extern signed char steps_per_process[33];

// Operation codes of the stores.
enum : short {
    NUMB_READ = 6,
    NUMB_WRITE = 7,
    LOAD_CHANNEL_GROUP = 8,
    SAVE_CHANNEL_GROUP = 9,
    LOAD_STEP_GROUP = 10,
    SAVE_STEP_GROUP = 11,
    LOAD_TIMER_GROUP = 12,
    NUMBER_T_WRITE = 13,
    NUMBER_T_READ = 14,
    SAVE_TIMER_GROUP = 26,
};
enum : short {
    TAGS_READ = 6,
    TAGS_WRITE = 7,
    CONFIG_WRITE = 13,
    CONFIG_READ = 14,
    CONFIG_DELETE = 15,
    LIST_PROCESSES = 16,
    FIRST_FREE_PROCESS = 19,
    EXPORT_PROCESSES = 28,
};

// Keys of CONFIG: PARAM, and the INDEX of the PARAM 0 rows.
enum : int {
    CFG_SETTING = 0,       // system-wide texts, INDEX below
    CFG_PROCESS_NAME = 1,  // INDEX = process number
    CFG_ARCHIVE_DIR = 2,   // INDEX = archive sub-directory entry
};
enum : int {
    CFG_SYSTEM_NAME = 0,
    CFG_SPARE_TEXT = 1,
    CFG_CURRENT_PROCESS = 5,
    CFG_REALTIME_TESTING = 8,
    CFG_ARCHIVE_ENTRY = 13,
    CFG_LAST_START = 21,
};
// Keys of "%.4dTAGS": PARAM; INDEX is the channel or timer.
enum : int {
    TAG_CHANNEL_NAME = 28,
    TAG_TIMER_NAME = 29,
};
// Keys of NUMBER_T (display settings): PARAM, and the INDEX of the y-axis rows.
enum : short {
    DISPLAY_Y_MIN = 0,
    DISPLAY_Y_MAX = 1,
    DISPLAY_X_GRID = 2,
    DISPLAY_Y_GRID = 3,
    DISPLAY_TRACE_COLOUR = 4,  // INDEX = channel
    DISPLAY_RUN_LIST_ENTRY = 6,
    DISPLAY_STRIP_SPAN = 10,
};
enum : short {
    AXIS_OF_STRIP_CHART = 0,
    AXIS_OF_PLAYBACK = 1,
};
// Keys of "%.4dNUMB" (process setup): PARAM; INDEX is the channel, the timer, or 0..2 for the trigger rows.
enum : short {
    SETUP_CHANNEL_TYPE = 0,
    SETUP_CHANNEL_SLOPE = 1,
    SETUP_CHANNEL_INTER = 2,
    SETUP_FIXED_TEN = 3,  // written as 10.0, never loaded
    SETUP_SAMPLE_RATE = 4,
    SETUP_CHANNELS = 5,
    SETUP_TRIG_TYPE = 6,
    SETUP_TRIGGER = 7,
    SETUP_TRIG_CHANNEL = 8,  // INDEX 0, 1: conditions; 2: process trigger
    SETUP_TRIG_LOGIC = 9,
    SETUP_TRIG_LEVEL = 10,   // INDEX 2: process trigger low
    SETUP_PROCESS_TRIG_HIGH = 11,
    SETUP_DELAY = 12,
    SETUP_PRECOAT_MINIMUM = 13,
    SETUP_CHANNEL_ON = 15,
    SETUP_TIMER_DEFINED = 16,
    SETUP_TIMER_START_CHANNEL = 17,
    SETUP_TIMER_END_CHANNEL = 18,
    SETUP_TIMER_START_LOGIC = 19,
    SETUP_TIMER_END_LOGIC = 20,
    SETUP_TIMER_START_LEVEL = 21,
    SETUP_TIMER_END_LEVEL = 22,
    SETUP_TIMER_START_GUN = 23,
    SETUP_TIMER_END_GUN = 24,
    SETUP_STEP_SET_CHANNEL = 25,
    SETUP_STEP_COUNT = 26,
    SETUP_MIN_TRIG_WIDTH = 27,
};

// Numbers: NUMBER_T (global) and "%.4dNUMB" of recipe_num, always on hdbc.
double get_put_number(short param, short index, short operation, double value);
// Loads the channel, step and timer groups of recipe_num into the setup globals; false (the setup in force stays
// whole, the failure told) when its table is there but could not be read.
bool load_process_groups();
// Loads the given groups of `process` into the setup globals; false as load_process_groups.
bool load_groups(std::initializer_list<short> ops, int process);
// The condition on PARAM that picks the slots of one load or save group from "%.4dNUMB".
std::string setup_group_where(short op);
// Texts of at most 32 characters: CONFIG and "%.4dTAGS". value holds at least 33 bytes.
char* get_put_char(int connection, int param, int index, short operation, char* value);
// What TAGS_READ reads, from the "%.4dTAGS" of any process: the current process stays as it is.
char* read_process_tag(int connection, int process, int param, int index, char* value);
// What TAGS_READ reads, but false (the failure told, `value` not to be used) when the table is there and could not be
// read: for what would be written back.
bool read_tag(int param, int index, char* value);
double get_default_color(short channel);
// Makes the process named in CONFIG (0,5) current with its setup; false (process and setup in use stay, the
// failure told once) when CONFIG or the process's setup table could not be read.
bool LoadSetup();
// CONFIG_READ that tells a failed read apart: false (the failure shown) when the table is there but could not be read.
bool read_config(int param, int index, char* value);

// The process CONFIG (0,5) names. `read` is false when CONFIG could not be read (the failure shown); `number` is then
// the process last read (-1 before any), so a failed read never makes up a process.
struct StoredProcess {
    int number;
    bool read;
};
StoredProcess stored_process();
// Makes the stored process and its setup current again (after another process's were looked at); when CONFIG cannot
// be read that is the process last read. False when it was not read, and recipe_num and the setup stay when
// neither can be: Start then loads them again, and records nothing until it can.
bool return_to_stored_process();
// The number of the process of that name; kNoProcess when there is none, kProcessUnread when CONFIG could not be read
// (shown when `tell`).
constexpr int kNoProcess = -1;
constexpr int kProcessUnread = -2;
int process_number_by_name(int connection, const char* name, bool tell);
// Makes `process` current with its setup; false (recipe_num and the setup in force stay, the failure told) when its
// setup table could not be read.
bool switch_to_process(int process);
// The main window's title, "System=NAME, PROCESS", from CONFIG; when CONFIG cannot be read (told) it stays as it is.
void show_main_title();
// The system name and the current process's name a run is recorded under (each of at least 33 bytes); empty when
// both were read, otherwise why (CONFIG could not be read) and the two are left as they were.
std::string run_names_problem(char* system, char* process);
// At start: the real-time testing switch, the tables and the setup, told once when CONFIG or the setup cannot be read.
bool load_stored_settings();
// Empty when the setup is in force; otherwise why recording cannot start (reading it once more first).
std::string stored_setup_problem();
// While one exists (the program's start, or one command), a configuration or setup table that could not be read is
// told once, not once per read, and is not waited for again: the start goes on, and Start reads it again.
class StartNotices {
public:
    StartNotices();
    ~StartNotices();
    StartNotices(const StartNotices&) = delete;
    StartNotices& operator=(const StartNotices&) = delete;
};
// Forgets the process last read (a new session).
void forget_stored_process();
// 1 when the current process may be edited (and marks changes pending), 0 when write-protected.
int GotoEditMode();
