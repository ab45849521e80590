/*
 * Exports one document's trials into a database table chosen by its test name and event type.
 * ExportDocument checks the table and column names, has the table check make the table ready, then
 * stores the file through StoreFile, whose insert step is InsertRows. ColumnsFor, DefineParams and
 * InsertStatement list the same columns in the same order, so the Nth column, bound parameter and
 * value marker line up; a change to one needs the same change in all three. Rows gather in a
 * parameter block and go out as multi-row INSERTs sized to the data source's parameter limit.
 */
#include "export/odbctrialexport.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "analysis/tablemodel.h"
#include "document/orvixdoc.h"
#include "export/exportprogress.h"
#include "export/odbcnames.h"
#include "export/paramblock.h"
#include "export/trialdata.h"
#include "model/trial.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {

// Parameters of one multi-row INSERT at most. SQLite's builds before 3.32 take 999; other
// data sources get a count that their limits leave room for. PostgreSQL's server takes
// 65535, but libpq drops the connection ("lost synchronization with server") when the
// server's description of the parameters, 6 bytes + 4 per parameter, passes 30000 bytes:
// 7498 parameters go through, 7499 do not. 6000 keeps a fifth of that in hand (a message
// of 24006 bytes) and still lets the spike, eye and key tables (5 or 6 columns) take
// their 1000-row blocks.
constexpr size_t kPostgresMaxParams = 6000;
size_t MaxBlockParams(const COdbcConnection& db)
{
    // Every other name, SQLite's included, gets 999; the DBMS name must match exactly.
    return db.DbmsName() == "PostgreSQL" ? kPostgresMaxParams : 999;
}
// Width of a text trial parameter: the bound buffer here and the varchar(12) of ColumnsFor.
constexpr size_t kTextCell = 12;

// The trial-parameter columns that a basic row carries, by index; other type codes have
// no column.
std::vector<int> BasicSourceColumns(const CTableModel& table)
{
    std::vector<int> cols;
    ExportColumns exported = ExportedColumns(table);
    for (size_t k = 0; k < exported.types.size(); ++k) {
        int type = exported.types[k];
        // ColumnsFor, DefineParams and InsertRows all take their columns from here, which keeps
        // the basic tables' columns and parameters in step.
        if (type == TABLE_TEXT || type == TABLE_INT || type == TABLE_DOUBLE)
            cols.push_back(static_cast<int>(k));
    }
    return cols;
}

// A decimal column's value: its text in the column's decimals, as the file exports write
// it (the data sources round a double each their own way; SQLite would keep all of it).
void Number(CParamBlock& block, size_t digits, int decimals)
{
    block.Add(OdbcC::Char, OdbcSql::Numeric, digits, decimals, CParamBlock::kNumberText - 1);
}

// The parameters of a row, in the order of the table's columns; the values come from
// RowWriter below.
void DefineParams(CParamBlock& block, const CTrialData& data, int eventType)
{
    // For a basic table with two trial parameters the eight parameters run: cell id, repetition,
    // trial number, the two parameters, ActiveCh, MainCh, FigOnTime, matching ColumnsFor.
    block.Add(OdbcC::WChar, OdbcSql::Varchar, 6, 0, 6);    // cell id
    block.Add(OdbcC::SLong, OdbcSql::Numeric, 2, 0);       // repetition
    block.Add(OdbcC::SLong, OdbcSql::Numeric, 6, 0);       // trial number
    switch (eventType) {
    case EXPORT_BASIC:
        for (int col : BasicSourceColumns(data.Table())) {
            int type = data.Table().GetColumnType(col);
            if (type == TABLE_TEXT)
                block.Add(OdbcC::WChar, OdbcSql::Varchar, kTextCell, 0, kTextCell);
            else if (type == TABLE_INT)
                block.Add(OdbcC::SLong, OdbcSql::Numeric, 6, 0);
            else
                Number(block, 9, 2);
        }
        // ActiveCh and MainCh come from unsigned bytes, into decimal(4) and decimal(2) columns.
        block.Add(OdbcC::UTinyInt, OdbcSql::Numeric, 4, 0);
        block.Add(OdbcC::UTinyInt, OdbcSql::Numeric, 2, 0);
        Number(block, 9, 1);
        break;
    case EXPORT_SPIKE:
        block.Add(OdbcC::UShort, OdbcSql::Numeric, 6, 0);
        Number(block, 9, 1);
        break;
    case EXPORT_EYE:
        Number(block, 9, 2);
        Number(block, 9, 2);
        Number(block, 9, 1);
        break;
    case EXPORT_KEY:
        block.Add(OdbcC::SShort, OdbcSql::Numeric, 6, 0);
        Number(block, 9, 1);
        break;
    default: break;
    }
}

// Gathers rows into the block and sends each full block through `flush`.
class RowWriter {
public:
    template <class Flush>
    RowWriter(CParamBlock& block, Flush&& flush) : block_(block), flush_(std::forward<Flush>(flush))
    {
    }
    // Starts a row; the fixed parameters (cell id, repetition) are set once per slot.
    size_t Row()
    {
        // The block is sent only when a new row needs a slot, so it always goes full: with three
        // slots the calls return 0, 1 and 2, and the fourth sends three rows and returns 0.
        if (row_ == block_.Rows()) {
            flush_(row_);
            row_ = 0;
        }
        // Slots are never cleared, so values written once into a slot stay for every later row in
        // it.
        return row_++;
    }
    size_t Pending() const { return row_; }

private:
    CParamBlock& block_;
    std::function<void(size_t)> flush_;
    size_t row_ = 0;
};

} // namespace

COdbcTrialExport::COdbcTrialExport(COdbcConnection& db, const OdbcOptions& options)
    : db_(db), options_(options), check_(db, options)
{
}

void COdbcTrialExport::Begin()
{
    // Each run starts with no failure and lets a GRANT refusal be reported again.
    failed_ = false;
    check_.NewRun();
}

TableColumns COdbcTrialExport::ColumnsFor(const CTrialData& data, int eventType)
{
    TableColumns c;
    c.Add("CELLID", "char(6)");
    c.Add("REP", "decimal(2)");
    c.Add("TRIALNUM", "decimal(6)");
    switch (eventType) {
    case EXPORT_BASIC:
        for (int col : BasicSourceColumns(data.Table())) {
            int type = data.Table().GetColumnType(col);
            // The type text here must agree with DefineParams: text as varchar(12), integer as
            // decimal(6), the rest as decimal(9,2).
            c.Add(TrialColumnName(data.Table().GetColumnName(col)),
                  type == TABLE_TEXT ? "varchar(12)" : type == TABLE_INT ? "decimal(6)" : "decimal(9,2)");
        }
        c.Add("ACTIVECH", "decimal(4)");
        c.Add("MAINCH", "decimal(2)");
        c.Add("FIGONTIME", "decimal(9,1)");
        break;
    case EXPORT_SPIKE:
        c.Add("SPIKEEVENT", "decimal(6)");
        c.Add("SPIKETIME", "decimal(9,1)");
        break;
    case EXPORT_EYE:
        c.Add("FPX", "decimal(9,2)");
        c.Add("FPY", "decimal(9,2)");
        c.Add("FPTIME", "decimal(9,1)");
        break;
    case EXPORT_KEY:
        c.Add("KEYACTION", "decimal(6)");
        c.Add("KEYTIME", "decimal(9,1)");
        break;
    default: break;
    }
    return c;
}

std::string COdbcTrialExport::InsertStatement(const std::string& table, const TableColumns& columns, int eventType,
                                              size_t rows)
{
    std::string list = "Cellid, Rep, TrialNum";
    switch (eventType) {
    case EXPORT_BASIC:
        // In a basic table the names from index 3 up to the last three are the trial parameters;
        // the last three are written by name below. With eight names, indices 3 and 4 are listed.
        for (size_t k = 3; k + 3 < columns.names.size(); ++k)
            list += ", " + columns.names[k];
        list += ", ActiveCh, MainCh, FigOnTime";
        break;
    case EXPORT_SPIKE: list += ", SpikeEvent, SpikeTime"; break;
    case EXPORT_EYE: list += ", FPX, FPY, FPTime"; break;
    case EXPORT_KEY: list += ", KeyAction, KeyTime"; break;
    default: break;
    }
    // One group of markers per row, one marker per column: three rows of five columns give fifteen
    // markers.
    std::string values = "(";
    for (size_t k = 0; k < columns.names.size(); ++k)
        values += k ? ", ?" : "?";
    values += ")";
    std::string sql = "INSERT INTO " + table + " (" + list + ") VALUES " + values;
    for (size_t r = 1; r < rows; ++r)
        sql += ", " + values;
    return sql;
}

void COdbcTrialExport::InsertRows(const std::string& table, const TableColumns& columns, const CTrialData& data,
                                  int eventType, IExportProgress& progress)
{
    const size_t perRow = columns.names.size();
    // Rows per block: the parameter limit divided by the columns, kept between 1 and blockRows.
    // With five columns, 999 gives 199 rows and 6000 gives 1200, cut to blockRows when that is
    // smaller.
    const size_t perBlock = std::clamp<size_t>(MaxBlockParams(db_) / std::max<size_t>(perRow, 1), 1,
                                               std::max<size_t>(blockRows, 1));
    CParamBlock block(perBlock);
    DefineParams(block, data, eventType);

    COdbcStatement one(db_);
    one.Prepare(InsertStatement(table, columns, eventType, 1));
    COdbcStatement many(db_);
    many.Prepare(InsertStatement(table, columns, eventType, perBlock));
    // Slot r takes parameter numbers from r * perRow + 1, so with five columns slot 0 binds 1 to 5
    // and slot 1 binds 6 to 10, matching the VALUES groups in order.
    for (size_t r = 0; r < perBlock; ++r)
        block.Bind(many, r, static_cast<int>(r * perRow + 1));
    for (size_t r = 0; r < perBlock; ++r) {
        // Cell id and repetition are the same for every row of the file, so they are written once
        // into every slot before any row.
        block.SetText(0, r, data.Name().cellId.c_str());
        block.Set<int32_t>(1, r, data.Name().repetition);
    }

    RowWriter rows(block, [&](size_t) { many.Execute(); });
    const CTableModel& tm = data.Table();
    const std::vector<int> source = eventType == EXPORT_BASIC ? BasicSourceColumns(tm) : std::vector<int>();
    const int n = data.TrialCount();
    for (int i = 0; i < n; ++i) {
        const CTrial& t = data.Trial(i);
        const float f = data.TimeBase(i);
        // Each event takes the next slot and stores the zero-based trial index as its trial
        // number.
        auto start = [&]() {
            size_t r = rows.Row();
            block.Set<int32_t>(2, r, i);
            return r;
        };
        switch (eventType) {
        case EXPORT_BASIC: {
            size_t r = start();
            size_t p = 3;
            // The table model may have fewer rows than there are trials; the missing ones store
            // empty text and zeros.
            const bool hasRow = i < tm.GetRowCount();
            for (int col : source) {
                int type = tm.GetColumnType(col);
                if (type == TABLE_TEXT)
                    block.SetText(p, r, hasRow ? tm.GetText(i, col) : "");
                else if (type == TABLE_INT)
                    block.Set<int32_t>(p, r, hasRow ? tm.GetInt(i, col) : 0);
                else {
                    double v = hasRow ? tm.GetDouble(i, col) : 0.0;
                    block.SetFixed(p, r, std::isnan(v) ? -1.0 : v, 2);
                }
                ++p;
            }
            block.Set<uint8_t>(p++, r, t.activeChannels);
            block.Set<uint8_t>(p++, r, data.MainChannel());
            block.SetFixed(p, r, data.FigOnTime(i, f), 1);
            break;
        }
        case EXPORT_SPIKE:
            // One row per spike, then the closing row, so a trial without spikes still leaves one
            // row.
            for (size_t k = 0, m = CTrialData::SpikeCount(t); k < m; ++k) {
                size_t r = start();
                block.Set<uint16_t>(3, r, t.spikeMasks[k]);
                block.SetFixed(4, r, CTrialData::SpikeTime(t, k, f), 1);
            }
            {
                // The closing row: stored tables know it by the all-ones mask.
                size_t r = start();
                block.Set<uint16_t>(3, r, 65535);
                block.SetFixed(4, r, CTrialData::EndTime(t, f), 1);
            }
            break;
        case EXPORT_EYE:
            for (size_t j = 0, m = CTrialData::EyeSampleCount(t); j < m; ++j) {
                size_t r = start();
                block.SetFixed(3, r, CTrialData::EyeX(t, j), 2);
                block.SetFixed(4, r, CTrialData::EyeY(t, j), 2);
                block.SetFixed(5, r, data.EyeTime(j, f), 1);
            }
            break;
        case EXPORT_KEY:
            for (size_t k = 0, m = CTrialData::KeyEventCount(t); k < m; ++k) {
                size_t r = start();
                // The key code is narrowed to 16 bits, and its time is taken relative to the
                // trial's time base.
                block.Set<int16_t>(3, r, static_cast<int16_t>(t.keyCodes[k]));
                block.SetFixed(4, r, t.keyTimes[k] - static_cast<double>(f), 1);
            }
            break;
        default: break;
        }
        // The file goes in whole even when the user stops: its transaction is one.
        progress.OnTrial(i + 1);
    }
    // With 2500 rows and 1000-row blocks, two full blocks have gone out and 500 remain; with
    // exactly 2000, one has gone out and the second full block is still pending and goes here.
    if (size_t rest = rows.Pending()) {
        // The single-row statement runs over `rest` parameter sets bound from slot 0, so the
        // remainder needs no statement of its own size.
        one.SetParamSetSize(rest);
        block.Bind(one, 0, 1);
        one.Execute();
    }
}

bool COdbcTrialExport::Refuse(const std::string& path, const std::string& why)
{
    MessageBox("Can't export \"" + path + "\" to the database: " + why + "\nThe file is left out.");
    failed_ = true;
    // True, as ReportStoreFailure returns when the export goes on with the next file; failed_
    // still marks the run.
    return true;
}

bool COdbcTrialExport::ExportDocument(COrvixDoc& doc, int eventType, IExportProgress& progress)
{
    CTrialData data(doc);
    const std::string& path = doc.dataFilePath;
    std::string table = TrialTableName(SuffixedTestName(data.Name().testName, eventType));
    // None of the checks before the try touch the database, and each leaves just this file out.
    if (table.empty())
        return Refuse(path, "its name has no test name between the cell id and the repetition, so there is no "
                            "table to put it in.");
    if (!IsSqlIdentifier(table))
        return Refuse(path, "the table name \"" + table
                                + "\" is not a plain SQL name (letters, digits and _, not starting with a digit).");
    TableColumns columns = ColumnsFor(data, eventType);
    std::string bad = FirstBadIdentifier(columns.names);
    if (!bad.empty())
        return Refuse(path, "the column name \"" + bad
                                + "\" is not a plain SQL name (letters, digits and _, not starting with a digit).");
    auto [a, b] = FirstCollision(columns.names);
    // A non-negative first index means two names clash; the message shows the name at the second
    // index.
    if (a >= 0)
        return Refuse(path, "two columns would both be named " + columns.names[static_cast<size_t>(b)] + " in table "
                                + table + ".");

    // From here on a refusal of the data source ends the export, as the user would
    // otherwise meet it again with every file.
    try {
        if (!check_.PrepareTable(table, columns,
                                 "Non-table orjbect '" + table
                                     + "' exists in the data source.\nPlease drop it and try to export again.")) {
            failed_ = true;
            return false;
        }
    } catch (const COdbcError& e) {
        failed_ = true;
        // goOn is false: any error while preparing the table stops the export.
        return ReportStoreFailure(db_, "Can't prepare table " + table + " for \"" + path + "\"", e, false);
    }
    try {
        const DataFileParts& name = data.Name();
        FileRows file{"SELECT count(cellid) as COUNTCELLID from " + table + " where cellid = ? and rep = ?",
                      "DELETE FROM " + table + " WHERE CellID = ? and Rep = ?", {name.cellId}, name.repetition};
        // Whether the file was skipped is not used: a skipped file counts as exported.
        StoreFile(db_, table, file, options_.duplicates,
                  [&] { InsertRows(table, columns, data, eventType, progress); });
        return true;
    } catch (const COdbcError& e) {
        failed_ = true;
        // goOn is true: a refusal that concerns this file alone can let the export go on.
        return ReportStoreFailure(db_, "Can't store the trials of \"" + path + "\" in table " + table, e, true);
    }
}

} // namespace orvix
