// What the database exports share: the four options of the "Export ODBC Options" dialog,
// and the table check that finds a table (its name compared in upper case), creates it or
// adds its missing columns as the options allow, and grants it to PUBLIC.
#pragma once
#include <functional>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/odbc/odbc.h"

namespace orvix {

enum DuplicateHandling : int { DUPLICATE_SKIP = 0, DUPLICATE_DELETE_FIRST = 1 };

struct OdbcOptions {
    int duplicates = DUPLICATE_SKIP;
    bool autoCreate = true;
    bool autoAdd = true;
    bool grant = false;
};

// A table's columns: names and SQL type texts ("char(6)", "decimal(9,2)").
struct TableColumns {
    std::vector<std::string> names, types;
    void Add(std::string name, std::string type)
    {
        names.push_back(std::move(name));
        types.push_back(std::move(type));
    }
};

class COdbcTableCheck {
public:
    COdbcTableCheck(COdbcConnection& db, const OdbcOptions& options);

    // Makes `table` ready for the columns: true when it is. The table's and the columns'
    // names are upper-cased in place; columns are added under the name as the data source
    // spells it. False when the user refuses to create the table or add a column, or when another
    // kind of object holds the name (nonTableMessage is shown). A refused CREATE or ALTER
    // throws COdbcError, unless another connection made that table or column meanwhile
    // (another copy of the program exporting): it is then used.
    bool PrepareTable(std::string& table, TableColumns& columns, const std::string& nonTableMessage);

    // A GRANT that the data source refuses (SQLite knows none) is reported the first time
    // only; a new export run reports again.
    void NewRun() { grantReported_ = false; }

    // "Create Table T ( C1 t1, C2 t2 ) ".
    static std::string CreateStatement(const std::string& table, const TableColumns& columns);

private:
    bool PrepareColumns(const std::string& spelled, const std::string& qualifier, const std::string& owner,
                        TableColumns& columns);
    std::unordered_set<std::string> PresentColumns(const std::string& qualifier, const std::string& owner,
                                                   const std::string& spelled);
    // The first table whose name, upper-cased, is `upper`; false when there is none.
    bool FindTable(const std::string& upper, const std::string& owner, std::string& qualifier, std::string& ownerOut,
                   std::string& name, std::string& type);
    void Grant(const std::string& table);

    COdbcConnection& db_;
    const OdbcOptions& options_;
    bool grantReported_ = false;
};

// "The data source said: ...\nState: 22003, native error: 7", for messages.
std::string DiagnosticText(const COdbcError& e);

// How a data file's rows are found in its table: the count and the delete statements, with
// the file's texts (cell id, test name) and its repetition as their parameters.
struct FileRows {
    std::string countSql, deleteSql;
    std::vector<std::string> texts;
    int repetition = 0;
};

// Stores one data file's rows as one transaction that no other connection can interleave:
// the table is locked against other writers, the file's old rows are counted, then the
// file is skipped ("Skip") or its old rows deleted, and `insert` runs. Committed whole, or
// rolled back (a failed rollback closes the connection) and the error thrown. False when
// the file was skipped.
bool StoreFile(COdbcConnection& db, const std::string& table, const FileRows& file, int duplicates,
               const std::function<void()>& insert);

// Tells the user why a file was not stored: `intro` ("Can't store the trials of \"...\" in
// table T") and what was in the way. True when the export goes on with the next file
// (only when `goOn` and the data source refused the file itself): a lock, a full disk, a
// cancel, a lost or closed connection stop it, said once.
bool ReportStoreFailure(COdbcConnection& db, const std::string& intro, const COdbcError& e, bool goOn);

} // namespace orvix
