/*
 * Exports the parameters of the kind asked for (graph or behavioural) from every matching data
 * file, either as one CSV line per file or as one row per file in the GRAPHPARAM or BEHAVPARAM
 * table. Run checks the output first (database open and options set, or the CSV file opened), then
 * asks the opener whether the document may be replaced. It then opens each file through Open,
 * which makes it the current doc_ that ParamCsvLine and ExportRow read. The CSV branch writes a
 * header from the names list and one line per file, then Commit writes the file. The database
 * branch (RunOdbc, ExportRow) derives each file's columns from that file's own parameters,
 * prepares the table and stores the row through StoreFile. failed_ gathers every refusal and
 * error.
 */
#include "export/paramexport.h"

#include <algorithm>

#include "document/orvixdoc.h"
#include "export/exportfile.h"
#include "export/exportprogress.h"
#include "export/odbcnames.h"
#include "export/trialexport.h"
#include "export/trialrecords.h"
#include "model/param.h"
#include "platform/files/paths.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {

// A cell of the comma-separated file: as it is, unless it would break the line into
// other cells or lines; then between quotes with its quotes doubled.
std::string CsvCell(const std::string& text)
{
    // Cells with no comma, quote, CR or LF pass unchanged; a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// The value of a parameter of the kind, or false when the file has none of that name.
bool ParamValue(COrvixDoc& doc, int kind, const std::string& name, std::string& value)
{
    if (kind == PARAM_KIND_GRAPH) {
        int i = doc.FindGraphParam(name.c_str());
        if (i < 0)
            return false;
        value = doc.GetGraphParam(i).GetText();
        return true;
    }
    // Any kind other than PARAM_KIND_GRAPH is looked up among the behavioural parameters.
    int i = doc.FindBehavParam(name.c_str(), false, CParam(nullptr, 0));
    if (i < 0)
        return false;
    value = doc.GetBehavParam(i).GetText();
    return true;
}

// A value's text: numbers as they are written, text as characters (UTF-16).
void BindValue(COdbcStatement& s, int number, OdbcSql sql, size_t size, int decimals, const std::string& value,
               std::u16string& wide, OdbcLen& length)
{
    wide = ToUtf16(value);
    if (sql == OdbcSql::Varchar) {
        s.BindText(number, sql, size, wide, length);
        return;
    }
    // Numbers are bound as the narrow, null-terminated text of value with a column size of at
    // least 1, so value must be storage that lasts until Execute; ExportRow passes its row.values
    // elements.
    length = kOdbcNts;
    s.BindParameter(number, OdbcC::Char, sql, std::max<size_t>(size, 1), decimals, const_cast<char*>(value.c_str()),
                    static_cast<OdbcLen>(value.size() + 1), &length);
}

} // namespace

// Spaces are removed everywhere and commas trimmed from both ends before splitting, so " a, b,,c
// ," gives "a", "b", "", "c"; empty names between doubled commas are kept, and an empty or
// all-comma list gives one empty name.
std::vector<std::string> SplitParamNames(const std::string& list)
{
    std::string text;
    for (char c : list)
        if (c != ' ')
            text += c;
    size_t first = text.find_first_not_of(',');
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(',') - first + 1);
    text += ',';
    std::vector<std::string> names;
    for (size_t start = 0, comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        names.push_back(text.substr(start, comma - start));
    return names;
}

std::string ParamCsvHeader(const std::vector<std::string>& names)
{
    // Names go into the header as given, unquoted; lines end in CRLF.
    std::string h = "CellID$,TestName,Rep";
    for (const std::string& n : names)
        h += "," + n;
    return h + "\r\n";
}

std::string ParamCsvLine(COrvixDoc& doc, const DataFileParts& parts, const std::vector<std::string>& names, int kind)
{
    std::string line;
    // Only the test name and the values go through CsvCell; a parameter the file lacks is written
    // as N/A, so every line has as many cells as the header.
    AppendQuoted(line, parts.cellId.c_str());
    line += "," + CsvCell(parts.testName) + Format(",%d", parts.repetition);
    for (const std::string& n : names) {
        std::string value;
        line += "," + (ParamValue(doc, kind, n, value) ? CsvCell(value) : std::string("N/A"));
    }
    return line + "\r\n";
}

const char* ParamColumnType(const std::string& value)
{
    // Only text containing a digit is classified: ClassifyNumber's 1 gives decimal(6), 3 gives
    // decimal(10,2), and any other result falls through to varchar by length.
    const bool digit = value.find_first_of("0123456789") != std::string::npos;
    switch (digit ? ClassifyNumber(value.c_str()) : 0) {
    case 1: return "decimal(6)";
    case 3: return "decimal(10,2)";
    default:
        // A text that a varchar(20) would refuse (a folder of this machine in "DataPath")
        // gets a column that holds it.
        return value.size() <= 20 ? "varchar(20)" : "varchar(255)";
    }
}

ParamRow ParamTableRow(COrvixDoc& doc, int kind)
{
    ParamRow row;
    // The three fixed columns take indexes 0 to 2 and parameters follow in document order, so
    // values[k] belongs to column k+3; ExportRow's binding and collision message both depend on
    // this offset.
    row.table = kind == PARAM_KIND_GRAPH ? "GRAPHPARAM" : "BEHAVPARAM";
    row.columns.Add("CELLID", "char(6)");
    row.columns.Add("TESTNAME", "varchar(50)");
    row.columns.Add("REP", "decimal(2)");
    const int n = kind == PARAM_KIND_GRAPH ? doc.GetGraphParamCount() : doc.GetBehavParamCount();
    for (int i = 0; i < n; ++i) {
        CParam& p = kind == PARAM_KIND_GRAPH ? doc.GetGraphParam(i) : doc.GetBehavParam(i);
        // Graph parameters named "." are left out. Column types come from this file's own values,
        // so two files can ask for different types.
        if (kind == PARAM_KIND_GRAPH && p.GetName() == ".")
            continue;
        std::string value = p.GetText();
        row.columns.Add(kind == PARAM_KIND_GRAPH ? GraphParamColumnName(p.GetName()) : p.GetName(),
                        ParamColumnType(value));
        row.values.push_back(value);
    }
    return row;
}

std::string CParamExport::InsertStatement(const ParamRow& row)
{
    std::string list, marks;
    // One placeholder per column in names order, so bind number k+1 is column k.
    for (size_t k = 0; k < row.columns.names.size(); ++k) {
        list += (k ? ", " : "") + row.columns.names[k];
        marks += k ? ", ?" : "?";
    }
    return "INSERT INTO " + row.table + " (" + list + ") VALUES (" + marks + ")";
}

CParamExport::CParamExport(COrvixDoc* doc, IDocumentOpener& opener, IExportProgress& progress)
    : doc_(doc), opener_(opener), progress_(progress)
{
}

COrvixDoc* CParamExport::Open(const std::string& path)
{
    // A file that does not open marks the export failed, but the loops go on to the next file.
    COrvixDoc* doc = opener_.OpenDataFile(path);
    if (!doc) {
        failed_ = true;
        return nullptr;
    }
    doc_ = doc;
    // Each opened file is reported as started and done at once.
    progress_.OnFile(path, 0);
    progress_.OnFileDone();
    return doc;
}

bool CParamExport::Run(const ParamExportSettings& settings)
{
    failed_ = false;
    // The database branch is refused before any file is touched.
    if (settings.format == PARAM_FORMAT_ODBC && (!db || !db->IsOpen() || !options)) {
        MessageBox("Can't open database.");
        return false;
    }
    CExportFile file;
    if (settings.format == PARAM_FORMAT_CSV && !file.Open(MapPath(settings.output))) {
        MessageBox("Can't open the output file \"" + settings.output + "\"!\n" + file.Error() + ".");
        return false;
    }
    // A refusal from the opener ends the run without a message of its own.
    if (!opener_.MayReplaceDocument())
        return false;
    const std::vector<std::string> files = FindDataFiles(settings.input);
    if (files.empty()) {
        // No file rather than one of a header only.
        MessageBox("No data file matches \"" + settings.input + "\".");
        return false;
    }
    if (settings.format == PARAM_FORMAT_ODBC) {
        RunOdbc(settings, files);
        return !failed_;
    }
    const std::vector<std::string> names = SplitParamNames(settings.names);
    file.WriteText(ParamCsvHeader(names));
    for (const std::string& path : files) {
        // Stopping keeps the lines already written; Commit below still writes them.
        if (!progress_.IsRunning())
            break;
        if (COrvixDoc* doc = Open(path))
            file.WriteText(ParamCsvLine(*doc, SplitDataFileName(doc->dataFilePath), names, settings.kind));
    }
    // Nothing reaches the output until Commit; if it fails, the whole file is reported as not
    // written.
    if (!file.Commit()) {
        MessageBox("Can't write the output file \"" + settings.output + "\": " + file.Error()
                   + ".\nThe file was not written.");
        failed_ = true;
    }
    return !failed_;
}

void CParamExport::RunOdbc(const ParamExportSettings& settings, const std::vector<std::string>& files)
{
    // One table check serves every file of the run.
    COdbcTableCheck check(*db, *options);
    for (const std::string& path : files) {
        if (!progress_.IsRunning())
            break;
        COrvixDoc* doc = Open(path);
        // A file that does not open is skipped; ExportRow returning false (table not preparable,
        // or a database error whose report says stop) ends the run.
        if (doc && !ExportRow(doc->dataFilePath, SplitDataFileName(doc->dataFilePath), check, settings.kind))
            break;
    }
}

bool CParamExport::ExportRow(const std::string& path, const DataFileParts& parts, COdbcTableCheck& check, int kind)
{
    ParamRow row = ParamTableRow(*doc_, kind);
    // A refused file is reported and marked failed, but true lets RunOdbc go on to the next file.
    auto refuse = [&](const std::string& why) {
        MessageBox("Can't export the parameters of \"" + path + "\": " + why + "\nThe file is left out.");
        failed_ = true;
        return true;
    };
    std::string bad = FirstBadIdentifier(row.columns.names);
    if (!bad.empty())
        return refuse("\"" + bad + "\" is not a plain SQL name (letters, digits and _, not starting with a digit).");
    auto [a, b] = FirstCollision(row.columns.names);
    if (a >= 0) {
        // a and b index row.columns.names; a below 3 means a parameter collides with a fixed
        // column. Example: CELLID, TESTNAME, REP, X, Y colliding as (3, 4) is reported as
        // parameters 1 and 2.
        const int first = a - 3, second = b - 3; // parameters follow the three fixed columns
        const std::string shown = UpperCase(row.columns.names[static_cast<size_t>(b)]);
        return refuse(first < 0 ? "its parameter \"" + row.columns.names[static_cast<size_t>(b)]
                                      + "\" would take the place of the column " + shown + "."
                                : Format("its parameters %d and %d would both be the column %s of %s.", first + 1,
                                         second + 1, shown.c_str(), row.table.c_str()));
    }
    try {
        // A table that cannot be prepared stops the whole run, not just this file.
        if (!check.PrepareTable(row.table, row.columns,
                                "Non-table object '" + row.table
                                    + "' exists in the data source.\nPlease drop it and try to export again.")) {
            failed_ = true;
            return false;
        }
        std::string cell = parts.cellId, test = parts.testName;
        // The count and delete statements, keyed by cell id, test name and repetition, let
        // StoreFile find and remove an earlier row of the same file as options->duplicates
        // directs.
        FileRows file{"SELECT count(cellid) as COUNTCELLID from " + row.table
                          + " where cellid = ? and testname = ? and rep = ?",
                      "DELETE FROM " + row.table + " WHERE CellID = ? and TestName = ? and Rep = ?",
                      {cell, test},
                      parts.repetition};
        StoreFile(*db, row.table, file, options->duplicates, [&] {
            std::u16string wideCell = ToUtf16(cell), wideTest = ToUtf16(test);
            OdbcLen cellLength, testLength;
            int32_t rep32 = parts.repetition;
            COdbcStatement insert(*db);
            insert.Prepare(InsertStatement(row));
            // Cell id and test name are bound as UTF-16 varchar of 6 and 50, matching char(6) and
            // varchar(50); the repetition is bound as a 32-bit integer into numeric(2).
            insert.BindText(1, OdbcSql::Varchar, 6, wideCell, cellLength);
            insert.BindText(2, OdbcSql::Varchar, 50, wideTest, testLength);
            insert.BindParameter(3, OdbcC::SLong, OdbcSql::Numeric, 2, 0, &rep32);
            // Sized once before binding and never resized, so the addresses bound below stay valid
            // until Execute reads them.
            std::vector<OdbcLen> lengths(row.values.size());
            std::vector<std::u16string> wide(row.values.size());
            for (size_t k = 0; k < row.values.size(); ++k) {
                // A type starting with 'v' is varchar, bound with the value's own length; numbers
                // get 6 or 10 digits, with 2 decimals only for decimal(10,2).
                const std::string& type = row.columns.types[k + 3];
                const bool text = type[0] == 'v';
                BindValue(insert, static_cast<int>(k + 4), text ? OdbcSql::Varchar : OdbcSql::Numeric,
                          text ? row.values[k].size() : (type == "decimal(6)" ? 6 : 10),
                          type == "decimal(10,2)" ? 2 : 0, row.values[k], wide[k], lengths[k]);
            }
            insert.Execute();
        });
        return true;
    } catch (const COdbcError& e) {
        // ReportStoreFailure's result is returned, and it decides whether RunOdbc continues.
        failed_ = true;
        return ReportStoreFailure(*db, "Can't export the parameters of \"" + path + "\" to table " + row.table, e,
                                  false);
    }
}

} // namespace orvix
