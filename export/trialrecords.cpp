/*
 * Turns a document's trials into output rows: CSV text built into a growing string, or dBASE
 * records set field by field through CDbfWriter. Both paths share the column layout: cell id,
 * repetition and trial number first. For the basic type these are followed by Set and Item (the
 * trial's repetition and command index), the mapped table columns and three channel and time
 * values. Spike, eye and key give one row per event. A map from reference columns to this table's
 * columns lets tables in different orders feed one output, and -1 entries give empty cells.
 * DefineDbfFields must run before the first SetDbfRows.
 */
#include "export/trialrecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/tablemodel.h"
#include "export/dbfwriter.h"
#include "export/exportfile.h"
#include "export/exportprogress.h"
#include "model/trial.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {

// CSV text is gathered in a buffer of 1 MB reserve and written once it passes 990000 bytes. The
// check is made before each trial, so a trial's rows are never split between writes, and a trial
// with many rows can grow the buffer past its reserve.
constexpr size_t kCsvBlock = 1000000;
constexpr size_t kCsvFlushAt = 990000;

// A text cell between double quotes; a quote inside is doubled, so readers keep the cell.
// Room: twice the text and two.
char* WriteQuoted(char* out, const char* text)
{
    *out++ = '"';
    // A null text writes an empty quoted cell. Example: ab"c (4 characters) becomes "ab""c", which
    // is 7 characters, within the room of 2*4+2 = 10.
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"')
            *out++ = '"';
        *out++ = *p;
    }
    *out++ = '"';
    // Returns one past the closing quote; no terminator is written.
    return out;
}


// One row of an event type, put together in place: the trial's prefix, then ",value" per
// value, then CR LF. The prefix is at most 40 characters (a cell id of 6 characters,
// repetition and trial number) and a row has at most three values.
class RowText {
public:
    explicit RowText(const std::string& prefix)
    {
        // A longer prefix is cut to kMaxPrefix characters, so the fixed buffer still holds the
        // row.
        size_t n = std::min(prefix.size(), kMaxPrefix);
        memcpy(text_, prefix.data(), n);
        end_ = text_ + n;
    }
    // Each value writes a comma and then its text into the fixed buffer, with no bounds check;
    // room is reserved for three values.
    void Int(long long v)
    {
        *end_++ = ',';
        end_ = FormatIntTo(end_, v);
    }
    void Fixed(double v, int decimals)
    {
        *end_++ = ',';
        end_ = FormatFixedTo(end_, v, decimals);
    }
    // Each call adds another CR LF, so it is called once per row.
    void AppendTo(std::string& out)
    {
        *end_++ = '\r';
        *end_++ = '\n';
        out.append(text_, static_cast<size_t>(end_ - text_));
    }

private:
    static constexpr size_t kMaxPrefix = 64;
    // Room for the prefix, three values each with a comma and FixedTextRoom(2) characters, and CR
    // LF.
    char text_[kMaxPrefix + 3 * (1 + FixedTextRoom(2)) + 2];
    char* end_;
};

double CellDouble(const CTableModel& table, int row, int col)
{
    double v = table.GetDouble(row, col);
    // A NaN cell is exported as -1; every other value passes through unchanged.
    return std::isnan(v) ? -1.0 : v;
}

} // namespace

void AppendQuoted(std::string& out, const char* text)
{
    // Sizes the string for the worst case, writes into it in place, then trims it to the written
    // length.
    std::string quoted(2 * strlen(text ? text : "") + 2, '\0');
    quoted.resize(static_cast<size_t>(WriteQuoted(quoted.data(), text) - quoted.data()));
    out += quoted;
}

// Example: basic with an int column Size and a text column Label gives
// CellID$,Rep,TrialNum,Set,Item,Size,Label$,ActiveCh,MainCh,FigOnTime. An unknown event type gives
// only the three leading names.
std::string CsvHeader(int eventType, const ExportColumns& columns)
{
    std::string h = "CellID$,Rep,TrialNum";
    switch (eventType) {
    case EXPORT_BASIC:
        h += ",Set,Item";
        for (size_t k = 0; k < columns.names.size(); ++k) {
            h += ',' + columns.names[k];
            if (columns.types[k] == TABLE_TEXT)
                h += '$';
        }
        h += ",ActiveCh,MainCh,FigOnTime";
        break;
    case EXPORT_SPIKE: h += ",SpikeEvent,SpikeTime"; break;
    case EXPORT_EYE: h += ",FPX,FPY,FPTime"; break;
    case EXPORT_KEY: h += ",KeyAction,KeyTime"; break;
    default: break;
    }
    return h + "\r\n";
}

void AppendCsvRows(std::string& out, const CTrialData& data, int trial, int eventType, const std::vector<int>& map)
{
    const CTrial& t = data.Trial(trial);
    // f is the trial's time base; it is passed to or subtracted from each time value below.
    const float f = data.TimeBase(trial);
    std::string prefix;
    AppendQuoted(prefix, data.Name().cellId.c_str());
    prefix += ',';
    AppendInt(prefix, data.Name().repetition);
    prefix += ',';
    // The trial number written is the 0-based index passed in.
    AppendInt(prefix, trial);

    switch (eventType) {
    case EXPORT_BASIC: {
        // The row is written in place into room reserved for its longest form.
        const CTableModel& table = data.Table();
        // A table with fewer rows than there are trials leaves those trials' table cells empty.
        const bool hasRow = trial < table.GetRowCount();
        // The room holds the prefix, 60 characters for the fixed integers and their commas, the
        // FigOnTime number and CR LF. Each column adds 32 for a number, or twice the text plus
        // three for a text cell (its comma and two quotes). Example: text "a" takes 3 + 2 = 5.
        size_t room = prefix.size() + 5 * 12 + 1 + FixedTextRoom(1) + 2;
        for (int col : map) {
            int type = col >= 0 && hasRow ? table.GetColumnType(col) : -1;
            room += type == TABLE_TEXT ? 3 + 2 * strlen(table.GetText(trial, col)) : 32;
        }
        const size_t start = out.size();
        // The string is grown to the room, written through a raw pointer, then shrunk to what was
        // actually written.
        out.resize(start + room);
        char* p = &out[start];
        p = std::copy(prefix.begin(), prefix.end(), p);
        *p++ = ',';
        p = FormatIntTo(p, t.repetition);
        *p++ = ',';
        p = FormatIntTo(p, t.commandIndex);
        for (int col : map) {
            *p++ = ',';
            // A -1 column, a missing row or an unknown type leaves the cell empty, just its comma.
            int type = col >= 0 && hasRow ? table.GetColumnType(col) : -1;
            if (type == TABLE_TEXT)
                p = WriteQuoted(p, table.GetText(trial, col));
            else if (type == TABLE_INT)
                p = FormatIntTo(p, table.GetInt(trial, col));
            else if (type == TABLE_DOUBLE)
                p = FormatGTo(p, CellDouble(table, trial, col));
        }
        *p++ = ',';
        p = FormatIntTo(p, t.activeChannels);
        *p++ = ',';
        p = FormatIntTo(p, data.MainChannel());
        *p++ = ',';
        p = FormatFixedTo(p, data.FigOnTime(trial, f), 1);
        *p++ = '\r';
        *p++ = '\n';
        out.resize(static_cast<size_t>(p - out.data()));
        break;
    }
    case EXPORT_SPIKE:
        // One row per spike with its mask and time, then a closing row with event -1 and the
        // trial's end time, so even a trial with no spikes gives one row.
        for (size_t k = 0, n = CTrialData::SpikeCount(t); k < n; ++k) {
            RowText row(prefix);
            row.Int(t.spikeMasks[k]);
            row.Fixed(CTrialData::SpikeTime(t, k, f), 1);
            row.AppendTo(out);
        }
        {
            RowText row(prefix);
            row.Int(-1);
            row.Fixed(CTrialData::EndTime(t, f), 1);
            row.AppendTo(out);
        }
        break;
    case EXPORT_EYE:
        for (size_t j = 0, n = CTrialData::EyeSampleCount(t); j < n; ++j) {
            RowText row(prefix);
            row.Fixed(CTrialData::EyeX(t, j), 2);
            row.Fixed(CTrialData::EyeY(t, j), 2);
            // The time comes from the sample index and the time base.
            row.Fixed(data.EyeTime(j, f), 1);
            row.AppendTo(out);
        }
        break;
    case EXPORT_KEY:
        for (size_t k = 0, n = CTrialData::KeyEventCount(t); k < n; ++k) {
            RowText row(prefix);
            // Key codes are read as signed 16-bit values, so 65535 is written as -1.
            row.Int(static_cast<int16_t>(t.keyCodes[k]));
            row.Fixed(t.keyTimes[k] - static_cast<double>(f), 1);
            row.AppendTo(out);
        }
        break;
    default: break;
    }
}

void WriteCsvRows(CExportFile& file, const CTrialData& data, int eventType, const std::vector<int>& map,
                  IExportProgress& progress)
{
    std::string buffer;
    buffer.reserve(kCsvBlock);
    const int n = data.TrialCount();
    // Stops between trials once progress stops running; what has been gathered is still written.
    for (int i = 0; i < n && progress.IsRunning(); ++i) {
        // The flush comes before a trial's rows are added, so a trial is never split across two
        // writes.
        if (buffer.size() > kCsvFlushAt) {
            file.WriteText(buffer);
            buffer.clear();
        }
        AppendCsvRows(buffer, data, i, eventType, map);
        progress.OnTrial(i + 1);
    }
    // The last block is written even when it is empty.
    file.WriteText(buffer);
}

bool DefineDbfFields(CDbfWriter& writer, int eventType, const ExportColumns& columns)
{
    // Widths: the cell id takes 6 characters, text columns 12, integers 6, and doubles 9 with 2
    // decimals. The first AddField that returns false ends the chain, and the failure is reported
    // as too many columns.
    bool ok = writer.AddField("CellID", 'C', 6, 0) && writer.AddField("Rep", 'N', 2, 0)
        && writer.AddField("TrialNum", 'N', 6, 0);
    switch (eventType) {
    case EXPORT_BASIC:
        ok = ok && writer.AddField("Set", 'N', 6, 0) && writer.AddField("Item", 'N', 6, 0);
        for (size_t k = 0; ok && k < columns.names.size(); ++k) {
            const char* name = columns.names[k].c_str();
            switch (columns.types[k]) {
            // Column types other than text, int and double get no field; SetDbfRows mirrors this
            // by skipping them.
            case TABLE_TEXT: ok = writer.AddField(name, 'C', 12, 0); break;
            case TABLE_INT: ok = writer.AddField(name, 'N', 6, 0); break;
            case TABLE_DOUBLE: ok = writer.AddField(name, 'N', 9, 2); break;
            default: break;
            }
        }
        ok = ok && writer.AddField("ActiveCh", 'N', 4, 0) && writer.AddField("MainCh", 'N', 2, 0)
            && writer.AddField("FigOnTime", 'N', 9, 1);
        break;
    case EXPORT_SPIKE: ok = ok && writer.AddField("SpikeEvent", 'N', 6, 0) && writer.AddField("SpikeTime", 'N', 9, 1); break;
    case EXPORT_EYE:
        ok = ok && writer.AddField("FPX", 'N', 9, 2) && writer.AddField("FPY", 'N', 9, 2)
            && writer.AddField("FPTime", 'N', 9, 1);
        break;
    case EXPORT_KEY: ok = ok && writer.AddField("KeyAction", 'N', 6, 0) && writer.AddField("KeyTime", 'N', 9, 1); break;
    default: break;
    }
    if (!ok) {
        MessageBox(Format("The trial-parameter table has too many columns (%zu) for a dBASE table.",
                          columns.names.size()));
        return false;
    }
    // The header is written only after every field has been accepted.
    writer.WriteHeader();
    return true;
}

// Fields are set in exactly the order DefineDbfFields defined them for each event type; spike, eye
// and key set their five or six fields once per event.
void SetDbfRows(CDbfWriter& w, const CTrialData& data, int trial, int eventType, const ExportColumns& reference,
                const std::vector<int>& map)
{
    const CTrial& t = data.Trial(trial);
    const float f = data.TimeBase(trial);
    const char* cellId = data.Name().cellId.c_str();
    const int rep = data.Name().repetition;
    switch (eventType) {
    case EXPORT_BASIC: {
        w.SetField(cellId);
        w.SetField(rep);
        w.SetField(trial);
        w.SetField(t.repetition);
        w.SetField(t.commandIndex);
        const CTableModel& table = data.Table();
        const bool hasRow = trial < table.GetRowCount();
        // Types come from the reference and values from this table. A reference field with no
        // mapped column, or a trial with no row, gets an empty value.
        for (size_t k = 0; k < map.size() && k < reference.types.size(); ++k) {
            int fieldType = reference.types[k];
            // Skipping here keeps the values aligned with DefineDbfFields, which added no field
            // for these types.
            if (fieldType != TABLE_TEXT && fieldType != TABLE_INT && fieldType != TABLE_DOUBLE)
                continue; // no field
            int col = map[k];
            switch (col >= 0 && hasRow ? table.GetColumnType(col) : -1) {
            case TABLE_TEXT: w.SetField(table.GetText(trial, col)); break;
            case TABLE_INT: w.SetField(table.GetInt(trial, col)); break;
            case TABLE_DOUBLE: w.SetField(CellDouble(table, trial, col)); break;
            default: w.SetField(""); break;
            }
        }
        w.SetField(static_cast<int>(t.activeChannels));
        w.SetField(static_cast<int>(data.MainChannel()));
        w.SetField(data.FigOnTime(trial, f));
        break;
    }
    case EXPORT_SPIKE:
        for (size_t k = 0, n = CTrialData::SpikeCount(t); k < n; ++k) {
            w.SetField(cellId);
            w.SetField(rep);
            w.SetField(trial);
            w.SetField(static_cast<int>(t.spikeMasks[k]));
            w.SetField(CTrialData::SpikeTime(t, k, f));
        }
        w.SetField(cellId);
        w.SetField(rep);
        w.SetField(trial);
        w.SetField(-1);
        w.SetField(CTrialData::EndTime(t, f));
        break;
    case EXPORT_EYE:
        for (size_t j = 0, n = CTrialData::EyeSampleCount(t); j < n; ++j) {
            w.SetField(cellId);
            w.SetField(rep);
            w.SetField(trial);
            w.SetField(CTrialData::EyeX(t, j));
            w.SetField(CTrialData::EyeY(t, j));
            w.SetField(data.EyeTime(j, f));
        }
        break;
    case EXPORT_KEY:
        for (size_t k = 0, n = CTrialData::KeyEventCount(t); k < n; ++k) {
            w.SetField(cellId);
            w.SetField(rep);
            w.SetField(trial);
            w.SetField(static_cast<int>(static_cast<int16_t>(t.keyCodes[k])));
            w.SetField(t.keyTimes[k] - static_cast<double>(f));
        }
        break;
    default: break;
    }
}

bool WriteDbfRows(CDbfWriter& writer, const CTrialData& data, int eventType, const ExportColumns& reference,
                  const std::vector<int>& map, IExportProgress& progress)
{
    const int n = data.TrialCount();
    for (int i = 0; i < n && progress.IsRunning(); ++i) {
        try {
            SetDbfRows(writer, data, i, eventType, reference, map);
        } catch (const CDbfWriter::Cancelled& c) {
            MessageBox(Format("Data error at trial \"%d\", field \"%d\". Exporting stopped!", i + 1, c.field + 1));
            // The pending record is flushed before returning, just as on normal completion.
            writer.FlushRecord();
            return false;
        }
        progress.OnTrial(i + 1);
    }
    writer.FlushRecord();
    return true;
}

} // namespace orvix
