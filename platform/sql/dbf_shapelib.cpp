// Every access to shapelib's DBFInfo fields that its public functions do not offer (see dbf_shapelib.h).
#include "platform/sql/dbf_shapelib.h"

#include <cstdio>

namespace vsql {

// Each reads the DBFInfo field at the moment of the call, so the value follows any later change
// shapelib makes to the handle.
SAFile dbf_file(DBFHandle h) { return h->fp; }
int record_length_of(DBFHandle h) { return h->nRecordLength; }
int header_length_of(DBFHandle h) { return h->nHeaderLength; }
int field_offset_of(DBFHandle h, int field) { return h->panFieldOffset[field]; }

bool write_through(DBFHandle h, SAOffset at, const void* data, SAOffset n)
{
    // The write counts only when FWrite returns all `n` one-byte items; a short write is reported
    // as failure.
    return h->sHooks.FSeek(h->fp, at, SEEK_SET) == 0 && h->sHooks.FWrite(const_cast<void*>(data), 1, n, h->fp) == n;
}

int flush_through(DBFHandle h) { return h->sHooks.FFlush(h->fp); }

bool write_last_record(DBFHandle h)
{
    // Nothing is written here unless the pending record is the last one and shapelib would follow
    // it with an end-of-file mark.
    if (h->bNoHeader || !h->bCurrentRecordModified || h->nCurrentRecord < 0 || h->nCurrentRecord != h->nRecords - 1 ||
        !h->bWriteEndOfFileChar)
        return true;
    // Cleared before writing, so shapelib does not write this record a second time.
    h->bCurrentRecordModified = 0;
    std::string bytes(h->pszCurrentRecord, static_cast<std::size_t>(h->nRecordLength));
    bytes.push_back('\x1A');
    // E.g. header 97, record length 20, record 4: 97 + 20 × 4 = 177.
    const SAOffset at = static_cast<SAOffset>(h->nRecordLength) * static_cast<SAOffset>(h->nCurrentRecord) +
                        static_cast<SAOffset>(h->nHeaderLength);
    const SAOffset n = static_cast<SAOffset>(bytes.size());
    return h->sHooks.FSeek(h->fp, at, SEEK_SET) == 0 && h->sHooks.FWrite(bytes.data(), 1, n, h->fp) == n;
}

void forget_current_record(DBFHandle h)
{
    h->nCurrentRecord = -1;
    h->bCurrentRecordModified = 0;
}

void skip_header_rewrite(DBFHandle h) { h->bUpdated = 0; }

bool rewritten_header(DBFHandle h, std::string& head)
{
    if (h->bNoHeader || h->bCurrentRecordModified || head.size() != 32) return false;
    head[1] = static_cast<char>(h->nUpdateYearSince1900);
    head[2] = static_cast<char>(h->nUpdateMonth);
    head[3] = static_cast<char>(h->nUpdateDay);
    // Bytes 4–7 hold the record count low byte first: 300 gives 0x2C, 0x01, 0, 0.
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((static_cast<unsigned>(h->nRecords) >> (8 * i)) & 0xFF);
    return true;
}

}  // namespace vsql
