#!/usr/bin/python3
# Reads every dBase table of a working directory with an independent reader (python3-dbfread) and checks that each is whole.
# With --recorded, also that every trace in SC_DATA is counted by its run's row in VT_INFO (NUM_WAF at least its wafer)
# and that no result or alarm table holds a wafer's row twice.
# Usage: check_tables.py DIRECTORY [--recorded]; prints one line per fault and exits 1 when there is one.
import os
import struct
import sys

import dbfread


def check(path):
    size = os.path.getsize(path)
    with open(path, 'rb') as f:
        head = f.read(32)
    if len(head) < 32:
        return 'shorter than a header'
    count, header_length, record_length = struct.unpack('<IHH', head[4:12])
    if header_length < 33 or record_length < 1 or header_length > size:
        return 'header length %d, record length %d' % (header_length, record_length)
    if header_length + count * record_length > size:
        return '%d records declared, the file holds %d' % (count, (size - header_length) // record_length)
    table = dbfread.DBF(path, load=True, char_decode_errors='strict')
    fields = sum(f.length for f in table.fields)
    if fields + 1 != record_length:
        return 'record length %d, fields %d' % (record_length, fields)
    if len(table.records) + len(table.deleted) != count:
        return 'read %d of %d records' % (len(table.records) + len(table.deleted), count)
    return None


# The key of a row each wafer's test stores once: the alarm table's names the chart and rule too.
ALARM_KEY = ('RUN', 'WAFER', 'CHANNEL', 'TYPE', 'SUB_TYPE', 'INDEX', 'RULE')
RESULT_PREFIXES = ('STEP', 'STPM', 'OTHER_', 'TIMER_', 'AREA_')


def table_path(directory, name):
    for entry in os.listdir(directory):
        if entry.upper() == name:
            return os.path.join(directory, entry)
    return None


def uncounted_traces(directory):
    faults = []
    traces = os.path.join(directory, 'SC_DATA')
    names = sorted(os.listdir(traces)) if os.path.isdir(traces) else []
    runs = {}
    info = table_path(directory, 'VT_INFO.DBF')
    if info:
        for record in dbfread.DBF(info, load=True, char_decode_errors='strict'):
            run = record['RUN_NUM']
            runs[run] = max(runs.get(run, 0), record['NUM_WAF'] or 0)
    for name in names:
        stem, dot, ext = name.partition('.')
        if not (dot and stem.isdigit() and ext.isdigit()):
            continue
        run, wafer = int(stem), int(ext)
        if run not in runs:
            faults.append('SC_DATA/%s: no row of run %d in VT_INFO' % (name, run))
        elif runs[run] < wafer:
            faults.append('SC_DATA/%s: run %d counts %d wafers' % (name, run, runs[run]))
    return faults


def rows_stored_twice(directory):
    faults = []
    for name in sorted(os.listdir(directory)):
        upper = name.upper()
        if not upper.endswith('.DBF'):
            continue
        table = upper[:-4]
        if table == 'OOC_ALRM':
            key = ALARM_KEY
        elif table.startswith(RESULT_PREFIXES):
            key = ('RUN', 'WAFER')
        else:
            continue
        seen = {}
        for record in dbfread.DBF(os.path.join(directory, name), load=True, char_decode_errors='strict'):
            row = tuple(record[k] for k in key)
            seen[row] = seen.get(row, 0) + 1
        for row, times in sorted(seen.items(), key=lambda item: str(item[0])):
            if times > 1:
                faults.append('%s: the row of %s stored %d times' % (name, ', '.join(
                    '%s %s' % (k, v) for k, v in zip(key, row)), times))
    return faults


def main():
    directory = sys.argv[1]
    recorded = '--recorded' in sys.argv[2:]
    bad = 0
    tables = 0
    for name in sorted(os.listdir(directory)):
        if not name.upper().endswith('.DBF'):
            continue
        tables += 1
        try:
            problem = check(os.path.join(directory, name))
        except Exception as e:  # any failure of the reader is a damaged table
            problem = 'unreadable: %s' % e
        if problem:
            bad += 1
            print('%s: %s' % (name, problem))
    print('%d tables read, %d damaged' % (tables, bad))
    if recorded and not bad:
        faults = uncounted_traces(directory) + rows_stored_twice(directory)
        for fault in faults:
            print(fault)
        print('%d faults in what the recordings stored' % len(faults))
        if faults:
            return 1
    return 1 if bad else 0


sys.exit(main())
