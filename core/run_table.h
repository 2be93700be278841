// The run table accessor (insert, look up, POR header rows, trace deletion, archive), run numbering and run deletion.
#pragma once

#include <string>

// Select codes of info_table: what one request does to the run table (VT_INFO).
enum : int {
    INFO_NEW_RUN = 1,            // inserts the current run's row
    INFO_DELETE_OLD_TRACES = 2,  // deletes the traces of runs saved before save_date; answers the next run
    INFO_READ_RUN = 3,           // the row of a run number becomes the current run
    INFO_READ_TRACE_ID = 4,      // the row of a trace id becomes the current run
    INFO_FREE_SPACE = 5,         // deletes the oldest traces until a number of megabytes is freed
    INFO_DELETE_BELOW = 6,       // deletes the traces of the runs below a run number
    INFO_POR_HEADER = -1,        // writes the process-of-record header row of a process
    INFO_ARCHIVE = 20,           // copies the runs from the current one on to the archive
    INFO_THRESHOLD = -10,        // the run number a tenth of the way from the oldest run to the newest
};

// The request info_table takes by value: nine words.
struct run_info_request {
    int hdbc;          // connection the statement runs on
    int select;        // select code
    int run;           // run number (INFO_READ_RUN, INFO_DELETE_BELOW), process (INFO_POR_HEADER);
                       // megabytes (INFO_FREE_SPACE); archive connection (INFO_ARCHIVE)
    char* system_id;   // 17 bytes
    char* recipe;      // 33 bytes (INFO_POR_HEADER: stored in TRACE_ID)
    char* trace_id;    // 33 bytes (INFO_POR_HEADER: stored in RECIPE)
    char* comment;     // 65 bytes
    short* complete;
    short* cassette;
};

// Converter scale of the current run's raw counts: 0 = 10 V per 16384 counts, 1 = 10 V per 4095.
extern int ADCBits;
extern const double BinaryToVoltage[2];
extern const double VoltageToBinary[2];

int info_table(run_info_request request);

struct RunRecord;
// The row of a run read as INFO_READ_RUN reads it (a missing run table is created), into a record of the caller's:
// the current run's globals stay as they are. A negative run is the process-of-record header of that process.
RunRecord info_table_record(int connection, int run);
// Writes the process-of-record header row of a process (INFO_POR_HEADER) from a record instead of the current run:
// its system, trace id, recipe, wafers, rate code, date, time, channel mask and cassette. Returns -1 as INFO_POR_HEADER does.
int write_por_header(int connection, int process, const RunRecord& header);
// The layout a new run's row names: the channels and rate it is recorded with.
struct RecordedChannels {
    std::uint32_t mask = 0;
    int saved = 0;
    int rate_index = 0;
};
// The CHANNELS text of a new run's row recorded with `layout`.
std::string recorded_channel_text(const RecordedChannels& layout);
// Inserts the row of a new run (INFO_NEW_RUN) naming `layout` instead of the setup's channels and rate, which stay as
// they are. Returns -1 as INFO_NEW_RUN does.
int insert_new_run(run_info_request request, const RecordedChannels& layout);
// The run after the highest of the endpoint and run tables. False when a table that is there could not be read: `*run`
// is then no free number; with `tell` the failure is told and the other table is not read.
bool determine_run(int connection, int* run, bool tell = false);
// operator '<' or '='; flags 1 pack, 2 only tables of the current setup, 4 also endpoint and run tables.
// Every table is read and had before the first DELETE (RunRowsDeletion). 0 when every DELETE was made or, on the
// working directory, kept to be made in order; 1 when the user cancelled (nothing deleted); 2 when a table could not
// be read or had (nothing deleted) or a DELETE could be neither made nor kept (the run row stays): `failure` (when
// given) receives why.
int delete_db_records(int connection, int run, char op, short flags, short wafer, std::string* failure = nullptr);
int get_db_size(const char* directory, int* megabytes);
int free_disk_bytes(short* drive, int* megabytes);
// Sets ADCBits, VantrelChannelStatusBits, channels and saved_channels from a CHANNELS text.
void read_channel_text(const char* text);
