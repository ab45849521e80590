/*
 * Makes a data source's table ready for an export and stores one file's rows in it. PrepareTable
 * finds the table by its upper-cased name through the catalogue, then creates it or adds missing
 * columns, asking the user unless the options allow it, and works on with the spelling the
 * catalogue gave. StoreFile wraps the count, the optional delete and the caller's insert in one
 * transaction that locks the table. ReportStoreFailure turns a thrown COdbcError into a message
 * and decides whether the export goes on.
 */
#include "export/odbctable.h"

#include "export/odbccatalog.h"
#include "export/odbcnames.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

std::string DiagnosticText(const COdbcError& e) { return e.Text() + "\n" + e.StateText(); }

COdbcTableCheck::COdbcTableCheck(COdbcConnection& db, const OdbcOptions& options) : db_(db), options_(options) {}

std::string COdbcTableCheck::CreateStatement(const std::string& table, const TableColumns& columns)
{
    std::string sql = "Create Table " + table + " ( ";
    // Names and types pair by index, so types needs an entry for every name.
    for (size_t k = 0; k < columns.names.size(); ++k) {
        if (k)
            sql += ", ";
        sql += columns.names[k] + " " + columns.types[k];
    }
    return sql + " ) ";
}

bool COdbcTableCheck::FindTable(const std::string& upper, const std::string& owner, std::string& qualifier,
                                std::string& ownerOut, std::string& name, std::string& type)
{
    // First as asked: this name, of the connection's user when it names one. A driver
    // whose catalogue matches names with their letter case, or an owner that is not the
    // schema (PostgreSQL's tables belong to "public"), finds nothing that way: the whole
    // catalogue is then searched by the upper-cased name.
    for (int pass = 0; pass < 2; ++pass) {
        // A fresh record set for each pass: the second runs with every filter empty and so lists
        // every table.
        CTables tables(db_);
        if (pass == 0) {
            tables.m_strNameParam = upper;
            tables.m_strOwnerParam = owner;
        }
        tables.Open();
        for (; !tables.IsEOF(); tables.MoveNext()) {
            // Compared after upper-casing, so a catalogue row spelled "Trials" matches the asked
            // "TRIALS"; the row's own spelling is what is returned.
            if (UpperCase(tables.m_strName) == upper) {
                qualifier = tables.m_strQualifier;
                ownerOut = tables.m_strOwner;
                name = tables.m_strName;
                type = tables.m_strType;
                return true;
            }
        }
    }
    return false;
}

void COdbcTableCheck::Grant(const std::string& table)
{
    const std::string sql = "GRANT SELECT ON " + table + " TO PUBLIC";
    try {
        db_.ExecuteSQL(sql);
    } catch (const COdbcError& e) {
        // A lost connection is not swallowed: it reaches the caller like any other store failure.
        if (e.ConnectionLost())
            throw;
        // The table is made; only who may read it is left as the data source has it.
        if (!grantReported_)
            MessageBox("Error executing SQL statement:\n" + sql + "\n" + DiagnosticText(e)
                       + "\nThe export goes on; later refusals of GRANT are not shown.");
        // Set whether or not the message was shown, so every later refusal stays silent until
        // NewRun.
        grantReported_ = true;
    }
}

bool COdbcTableCheck::PrepareTable(std::string& table, TableColumns& columns, const std::string& nonTableMessage)
{
    table = UpperCase(table);
    for (std::string& name : columns.names)
        name = UpperCase(name);
    std::string user = db_.UserName();
    // No user name gives an empty owner filter, which matches every owner.
    std::string owner = user.empty() ? std::string() : UpperCase(user);

    std::string qualifier, tableOwner, spelled, type;
    if (!FindTable(table, owner, qualifier, tableOwner, spelled, type)) {
        if (!options_.autoCreate
            && MessageBox("Table '" + table + "' doesn't exist. Create the table?", MB_YESNO) != IDYES)
            return false;
        try {
            // The new table is made from the upper-cased names, so no column check follows it.
            db_.ExecuteSQL(CreateStatement(table, columns));
            if (options_.grant)
                Grant(table);
            return true;
        } catch (const COdbcError& e) {
            // Another copy of the program may have made it since the look-up.
            if (e.ConnectionLost() || !FindTable(table, owner, qualifier, tableOwner, spelled, type))
                throw;
        }
    }
    // Compared exactly, so a view or any other kind of object is turned away here.
    if (type != "TABLE") {
        MessageBox(nonTableMessage);
        return false;
    }
    // The column look-up uses the catalogue's own qualifier, owner and spelling, not the
    // upper-cased name.
    return PrepareColumns(spelled, qualifier, tableOwner, columns);
}

std::unordered_set<std::string> COdbcTableCheck::PresentColumns(const std::string& qualifier, const std::string& owner,
                                                                const std::string& spelled)
{
    std::unordered_set<std::string> present;
    CColumns query(db_);
    query.m_strQualifierParam = qualifier;
    query.m_strOwnerParam = owner;
    query.m_strTableNameParam = spelled;
    query.Open();
    for (; !query.IsEOF(); query.MoveNext())
        present.insert(UpperCase(query.m_strColumnName));
    return present;
}

bool COdbcTableCheck::PrepareColumns(const std::string& spelled, const std::string& qualifier, const std::string& owner,
                                     TableColumns& columns)
{
    std::unordered_set<std::string> present = PresentColumns(qualifier, owner, spelled);
    for (size_t k = 0; k < columns.names.size(); ++k) {
        const std::string& column = columns.names[k];
        if (present.count(column))
            continue;
        if (!options_.autoAdd
            && MessageBox("Column '" + column + "' doesn't exist in table '" + spelled + "'. Add the column?", MB_YESNO)
                   != IDYES)
            return false;
        // The standard form: "Add ( C t )" is refused by SQLite and PostgreSQL alike.
        try {
            db_.ExecuteSQL("Alter Table " + spelled + " Add " + column + " " + columns.types[k]);
        } catch (const COdbcError& e) {
            // Added by another copy meanwhile: there it is.
            if (e.ConnectionLost() || !PresentColumns(qualifier, owner, spelled).count(column))
                throw;
        }
        // Marks the column present so that a repeated name later in the list is not added twice.
        present.insert(column);
    }
    return true;
}

bool StoreFile(COdbcConnection& db, const std::string& table, const FileRows& file, int duplicates,
               const std::function<void()>& insert)
{
    db.BeginTrans();
    try {
        // The count and the insert in one transaction that holds the table: a second copy
        // exporting the same file waits here and then finds it.
        db.LockTable(table);
        CExistRecordset count(db);
        count.Open(file.countSql, file.texts, &file.repetition);
        // No old rows: insert. Old rows with Skip: nothing. Old rows with delete-first: delete,
        // then insert.
        const bool present = count.m_nCountCellId > 0;
        if (!present || duplicates != DUPLICATE_SKIP) {
            if (present) {
                // The old rows go in the same transaction: a failed insert leaves them.
                COdbcStatement del(db);
                ExecuteBound(del, file.deleteSql, file.texts, &file.repetition);
            }
            insert();
        }
        db.CommitTrans();
        // False only when old rows were found and Skip left the file out.
        return !present || duplicates != DUPLICATE_SKIP;
    } catch (...) {
        // Any exception, not only COdbcError, rolls back before it goes on to the caller.
        db.Rollback();
        throw;
    }
}

bool ReportStoreFailure(COdbcConnection& db, const std::string& intro, const COdbcError& e, bool goOn)
{
    std::string why;
    // The checks run in this order and the first that holds names the cause; only a refusal that
    // fits none of them may go on.
    if (e.Cancelled())
        why = "The export was stopped while the database was still at work on this file.\n";
    else if (e.State() == "HYT00")
        why = Format("The database did not answer within %d s (most likely a lock that another connection holds).\n",
                     db.lockSeconds);
    else if (e.LockTimeout())
        why = Format("The table is locked by another connection (a transaction left open in another program, or "
                     "another export into the same table): gave up after waiting %d s.\n",
                     db.lockSeconds);
    else if (e.DiskFull())
        why = "The database's disk is full.\n";
    else if (e.ConnectionLost() || db.IsDead())
        why = "The connection to the database was lost.\n";
    else if (!db.IsOpen())
        why = "The transaction could not be rolled back; the connection was closed, and the next export opens a new "
              "one.\n";
    else if (goOn) {
        MessageBox(intro + ":\n" + DiagnosticText(e) + "\nNone of the file's rows were stored.");
        return true;
    }
    // Only a lost or dead link is closed here; every other stopping cause leaves the connection as
    // it is.
    if (e.ConnectionLost() || db.IsDead())
        db.Close();
    // When the commit's outcome is unknown, the rows may already be in the table, so the message
    // says so instead of claiming none were stored.
    MessageBox(intro + ":\n" + why + DiagnosticText(e) + "\n"
               + (e.CommitUnknown() ? "The link went while the rows were being committed: they are all in the table "
                                      "or none are (an export with \"Skip\" stores them only if they are missing)."
                                    : "None of the file's rows were stored.")
               + " The export stops.");
    // False stops the export, whatever the cause.
    return false;
}

} // namespace orvix
