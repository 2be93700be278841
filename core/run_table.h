// The run table accessor (insert, look up, POR header rows, trace deletion, archive), run numbering and run deletion.
#pragma once

// The request info_table takes by value: nine words.
struct run_info_request {
    int hdbc;          // connection the statement runs on
    int select;        // select code
    int run;           // run number (3, -1, 6); megabytes (5); archive connection (20)
    char* system_id;   // 17 bytes
    char* recipe;      // 33 bytes (code -1: stored in TRACE_ID)
    char* trace_id;    // 33 bytes (code -1: stored in RECIPE)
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
// The row of a run read as select code 3 reads it (a missing run table is created), into a record of the caller's:
// the current run's globals stay as they are. A negative run is the process-of-record header of that process.
RunRecord info_table_record(int connection, int run);
// Writes the process-of-record header row of a process (select code -1) from a record instead of the current run:
// its system, trace id, recipe, wafers, rate code, date, time, channel mask and cassette. Returns -1 as code -1 does.
int write_por_header(int connection, int process, const RunRecord& header);
void determine_run(int connection, int* run);
// operator '<' or '='; flags 1 pack, 2 only tables of the current setup, 4 also endpoint and run tables.
int delete_db_records(int connection, int run, char op, short flags, short wafer);
int get_db_size(const char* directory, int* megabytes);
int free_disk_bytes(short* drive, int* megabytes);
// Sets ADCBits, VantrelChannelStatusBits, channels and saved_channels from a CHANNELS text.
void read_channel_text(const char* text);
