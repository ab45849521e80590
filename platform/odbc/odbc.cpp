/*
 * Wraps the ODBC C API for one connection and its statements, turning each failing return code
 * into a COdbcError with the driver's messages, its SQLSTATE and its native code. COdbcConnection
 * owns the environment and connection handles. Open connects, recognises PostgreSQL and SQLite by
 * the reported DBMS name and gives each of them a lock time-out. COdbcStatement allocates a
 * statement on an open connection. When the connection has a whileWaiting callback, execution runs
 * on the connection's single worker thread while the caller's thread keeps calling back and may
 * cancel. Text goes through the wide API as UTF-16, converted to and from the program's UTF-8
 * strings.
 */
#include "platform/odbc/odbc.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QString>

namespace orvix {

// The header's length type and constants must be the ODBC ones, because indicator pointers and
// values are passed straight through with reinterpret_cast.
static_assert(sizeof(SQLLEN) == sizeof(OdbcLen), "bound length indicators are SQLLEN");
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "wide text parameters are UTF-16");
static_assert(SQL_NTS == kOdbcNts && SQL_NULL_DATA == kOdbcNullData && SQL_NO_TOTAL == kOdbcNoTotal);

namespace {

// Catalogue calls are synchronous unless a statement is made asynchronous, which this
// layer never does; the wait is bounded all the same.
constexpr auto kStillExecutingLimit = std::chrono::minutes(10);

// SQL_NO_DATA counts as success here, so a statement that touches no rows, or the end of a fetch,
// throws nothing; callers that care test the code themselves.
bool Failed(SQLRETURN rc) { return rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA; }

// Maps the header's enumeration to ODBC C type codes; a value outside the enumeration maps to
// SQL_C_CHAR, as SqlType maps one to SQL_VARCHAR.
SQLSMALLINT CType(OdbcC c)
{
    switch (c) {
    case OdbcC::SLong: return SQL_C_SLONG;
    case OdbcC::SShort: return SQL_C_SSHORT;
    case OdbcC::UShort: return SQL_C_USHORT;
    case OdbcC::UTinyInt: return SQL_C_UTINYINT;
    case OdbcC::SBigInt: return SQL_C_SBIGINT;
    case OdbcC::Double: return SQL_C_DOUBLE;
    case OdbcC::Char: return SQL_C_CHAR;
    case OdbcC::WChar: return SQL_C_WCHAR;
    }
    return SQL_C_CHAR;
}

SQLSMALLINT SqlType(OdbcSql s)
{
    switch (s) {
    case OdbcSql::Numeric: return SQL_NUMERIC;
    case OdbcSql::Decimal: return SQL_DECIMAL;
    case OdbcSql::Varchar: return SQL_VARCHAR;
    case OdbcSql::Char: return SQL_CHAR;
    case OdbcSql::Integer: return SQL_INTEGER;
    case OdbcSql::BigInt: return SQL_BIGINT;
    case OdbcSql::Double: return SQL_DOUBLE;
    }
    return SQL_VARCHAR;
}

// ODBC prototypes take non-const pointers, so the buffer of c_str is cast; it is passed with
// SQL_NTS and relies on the terminating NUL.
SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// Text for the wide API: the driver takes characters, whatever its database's encoding.
SQLWCHAR* Wide(const std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(s.c_str())); }
// A null pointer for an empty filter (matches every value).
SQLWCHAR* WideFilter(const std::u16string& s) { return s.empty() ? nullptr : Wide(s); }

std::u16string FromWide(const SQLWCHAR* text, size_t units)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text), units);
}
// Counts units up to the NUL, so the buffer must be terminated; the zero-initialised arrays and
// the out.back() = 0 in Connect see to that.
std::u16string FromWide(const SQLWCHAR* text)
{
    size_t n = 0;
    while (text[n])
        ++n;
    return FromWide(text, n);
}

std::string Utf8Of(std::u16string_view wide)
{
    const QByteArray utf8 = QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())).toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

// What the driver says, for a message: nothing of it is kept.
std::string Shown(std::u16string_view wide) { return ShownText(Utf8Of(wide)); }

template <class Call>
SQLRETURN WhileStillExecuting(Call call)
{
    // Calls again every 2 ms while the driver answers SQL_STILL_EXECUTING, for up to ten minutes.
    // After the deadline that code is returned as it is, and Check throws for it because Failed
    // excuses only success and no data.
    const auto deadline = std::chrono::steady_clock::now() + kStillExecutingLimit;
    SQLRETURN rc = call();
    while (rc == SQL_STILL_EXECUTING && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        rc = call();
    }
    return rc;
}

std::string Upper(std::string s)
{
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

} // namespace

// The message joins what was tried and the driver's text with ": ", and leaves out the separator
// when there is no text: ("Connecting", "timeout") gives "Connecting: timeout". State and native
// code are kept apart for the tests below.
COdbcError::COdbcError(const std::string& what, std::string text, std::string state, long nativeError)
    : std::runtime_error(what + (text.empty() ? std::string() : ": " + text)), text_(std::move(text)),
      state_(std::move(state)), native_(nativeError)
{
}

bool COdbcError::LockTimeout() const
{
    // 55P03: PostgreSQL's lock_not_available; HYT00: the ODBC time-out; SQLite says it in
    // words only.
    return state_ == "55P03" || state_ == "HYT00" || text_.find("database is locked") != std::string::npos
           || text_.find("database table is locked") != std::string::npos;
}

bool COdbcError::DiskFull() const
{
    // The text tests are case-sensitive and look for the drivers' own wording.
    return state_ == "53100" || text_.find("disk is full") != std::string::npos
           || text_.find("No space left on device") != std::string::npos;
}

std::string COdbcError::StateText() const
{
    return "State: " + (state_.empty() ? std::string("none") : state_) + ", native error: " + std::to_string(native_);
}

short COdbcConnection::Check(short rc, short type, void* handle, const char* what)
{
    // Returns rc unchanged for success, success with information and no data, so callers can still
    // tell these apart; every other code throws.
    if (!Failed(rc))
        return rc;
    std::string text, state;
    long native = 0;
    // Reads up to 20 diagnostic records and stops at the first the driver cannot give. Only the
    // first record's SQLSTATE and native code are kept, while all the messages are joined with
    // newlines.
    for (SQLSMALLINT record = 1; handle && record <= 20; ++record) {
        // Five characters of SQLSTATE and the terminator.
        SQLWCHAR sqlState[6] = {0};
        SQLINTEGER nativeError = 0;
        SQLWCHAR message[SQL_MAX_MESSAGE_LENGTH + 1] = {0};
        SQLSMALLINT length = 0;
        // The wide call takes the message buffer's size in characters, not bytes.
        SQLRETURN r = SQLGetDiagRecW(type, handle, record, sqlState, &nativeError, message,
                                     static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        if (record == 1) {
            state = Shown(FromWide(sqlState));
            native = nativeError;
        }
        if (!text.empty())
            text += '\n';
        text += Shown(FromWide(message));
    }
    if (text.empty())
        text = rc == SQL_INVALID_HANDLE ? "invalid handle" : "the driver gave no diagnostics";
    throw COdbcError(what, text, state, native);
}

// One thread per connection, kept: a thread made for each statement costs more than a
// block of rows takes.
struct COdbcConnection::Worker {
    std::mutex mutex;
    std::condition_variable changed;
    // Points to the caller's function, which stays alive in RunWaiting's frame until done is set;
    // null means the worker is idle.
    const std::function<short()>* task = nullptr;
    short result = 0;
    bool done = false, quit = false;
    // Declared last because members are built in order: the thread starts only once the mutex, the
    // condition and the flags exist.
    std::thread thread{[this] { Loop(); }};

    // Sets quit under the lock and joins the thread. A call in progress runs to its end first,
    // because Loop only looks at quit again once it holds the lock.
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return task || quit; });
            // Quit is tested before the task, so a task that is still waiting is dropped once quit
            // is set.
            if (quit)
                return;
            const std::function<short()>* call = task;
            // The lock is free during the call, so RunWaiting can wake every 50 ms, call back and
            // cancel without waiting for the driver.
            lock.unlock();
            const short r = (*call)();
            lock.lock();
            // Clearing the task and setting done under the lock lets RunWaiting read the result
            // and leaves the worker ready for the next statement.
            task = nullptr;
            result = r;
            done = true;
            changed.notify_all();
        }
    }
};

COdbcConnection::COdbcConnection() = default;

COdbcConnection::~COdbcConnection() { Close(); }

void COdbcConnection::Open(const std::string& connect, int loginSeconds)
{
    Close();
    // Close clears connect_ but leaves opened_, the string as the caller gave it; connect_ gets
    // the driver's completed string in Connect.
    opened_ = connect;
    Connect(connect, loginSeconds);
    // The DBMS name is asked twice, once for each comparison; any other database, or no name,
    // gives Dbms::Other.
    dbms_ = DbmsName() == "PostgreSQL" ? Dbms::PostgreSQL : DbmsName() == "SQLite" ? Dbms::SQLite : Dbms::Other;
    char driver[256] = {0};
    SQLGetInfo(dbc_, SQL_DRIVER_NAME, driver, sizeof driver, nullptr);
    // The ANSI PostgreSQL build is refused with state IM001, after the connection that was just
    // made is closed.
    if (std::string(driver).find("psqlodbca") != std::string::npos) {
        Close();
        throw COdbcError("Connecting",
                         "the data source uses the PostgreSQL driver's ANSI build (psqlodbca.so), which cannot pass "
                         "text as characters: choose the \"PostgreSQL Unicode\" driver (psqlodbcw.so) for it",
                         "IM001", 0);
    }
    try {
        if (dbms_ == Dbms::SQLite) {
            // The busy time-out is the driver's connect attribute (100 s unless told), and the
            // driver waits it out twice (measured) before it answers "database is locked".
            Close();
            opened_ = connect;
            // lockSeconds 3 gives Timeout=1500 ms, which the driver waits twice, so about 3 s;
            // values below 1 count as 1.
            Connect(connect + ";Timeout=" + std::to_string(std::max(lockSeconds, 1) * 500), loginSeconds);
            // Close set the kind back to Other, so it is set again.
            dbms_ = Dbms::SQLite;
        } else if (dbms_ == Dbms::PostgreSQL) {
            // lock_timeout takes milliseconds: lockSeconds 3 gives 3000, and 0 or less gives 1000.
            ExecuteSQL("SET lock_timeout = " + std::to_string(std::max(lockSeconds, 1) * 1000));
        }
    } catch (...) {
        // Any failure while the time-out is set leaves no half-prepared connection behind.
        Close();
        throw;
    }
}

void COdbcConnection::Connect(const std::string& connect, int loginSeconds)
{
    SQLHENV env = SQL_NULL_HENV;
    if (Failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw COdbcError("Can't start the ODBC driver manager", "", "", 0);
    // Stored before the next steps so that the final catch frees it whatever step throws.
    env_ = env;
    try {
        Check(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
              env, "Setting the ODBC version");
        // The driver manager picks a connection's converter to a driver of 8-bit text from
        // the locale's character set; in the C locale that is ASCII and letters are lost.
        const CUtf8Characters utf8;
        SQLHDBC dbc = SQL_NULL_HDBC;
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "Allocating a connection");
        dbc_ = dbc;
        if (!traceFile.empty()) {
            SQLSetConnectAttr(dbc, SQL_ATTR_TRACEFILE, Text(traceFile), SQL_NTS);
            SQLSetConnectAttr(dbc, SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_ON), 0);
        }
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(loginSeconds)),
                          0);
        // As UTF-16, which a Unicode driver takes as a program of Unicode; but letters beyond
        // ASCII (a database's path) go in UTF-8, as the driver manager hands a driver of 8-bit
        // text the values of a UTF-16 string cut to a byte a letter.
        std::vector<SQLWCHAR> out(4096);
        // The narrow buffer exists only when the string holds bytes beyond ASCII, and its presence
        // picks the call. "DSN=lab" goes through SQLDriverConnectW, while a path with "é" goes as
        // UTF-8 through SQLDriverConnect.
        std::vector<SQLCHAR> out8(IsAscii(connect) ? 0 : 4096);
        SQLSMALLINT outLength = 0;
        std::string utf8Connect;
        if (!out8.empty() && !ToUtf8(connect, utf8Connect))
            throw COdbcError("Connecting", TextConverterProblem(), "", 0);
        const std::u16string wideConnect = ToUtf16(connect);
        SQLRETURN rc = out8.empty() ? SQLDriverConnectW(dbc, nullptr, Wide(wideConnect), SQL_NTS, out.data(),
                                                        static_cast<SQLSMALLINT>(out.size()), &outLength,
                                                        SQL_DRIVER_NOPROMPT)
                                    : SQLDriverConnect(dbc, nullptr, Text(utf8Connect), SQL_NTS, out8.data(),
                                                       static_cast<SQLSMALLINT>(out8.size()), &outLength,
                                                       SQL_DRIVER_NOPROMPT);
        // Check always throws here. The inner catch frees the connection handle and nulls dbc_
        // after the diagnostics are read, so that the outer catch frees only the environment.
        if (Failed(rc)) {
            // The handle stays allocated until the diagnostics are read.
            try {
                Check(rc, SQL_HANDLE_DBC, dbc, "Connecting");
            } catch (...) {
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
                dbc_ = nullptr;
                throw;
            }
        }
        // Ends the buffer with a NUL even if the driver filled it, so that FromWide stops inside
        // it.
        out.back() = 0;
        if (!out8.empty())
            out8.back() = 0;
        // When the completed string cannot be converted, or is empty, connect_ keeps the string as
        // given, so UserName can still find UID in it.
        if (!(out8.empty() ? FromUtf16(FromWide(out.data()), connect_)
                           : FromUtf8(reinterpret_cast<const char*>(out8.data()), connect_))
            || connect_.empty())
            connect_ = connect;
    } catch (...) {
        if (dbc_)
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
        throw;
    }
}

void COdbcConnection::Close() noexcept
{
    // Each handle is tested before it is used, so Close may be called again, or on a connection
    // that never opened. The transaction flag is cleared before the rollback so that a throw
    // cannot leave it set.
    if (dbc_) {
        if (inTransaction_) {
            inTransaction_ = false;
            try {
                EndTransaction(false);
            } catch (...) {
                // Disconnecting ends it all the same.
            }
        }
        // The driver manager refuses to disconnect while it thinks a transaction open.
        if (Failed(SQLDisconnect(dbc_))) {
            SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
            SQLDisconnect(dbc_);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
    // The state goes back to that of a connection never opened, even when there were no handles.
    inTransaction_ = false;
    dbms_ = Dbms::Other;
    connect_.clear();
}

bool COdbcConnection::Alive()
{
    // The dead attribute is asked first; only when it does not report a dead connection is a
    // trivial query run, and Oracle needs FROM DUAL for it.
    if (!dbc_ || IsDead())
        return false;
    try {
        COdbcStatement probe(*this);
        probe.ExecDirect(DbmsName() == "Oracle" ? "SELECT 1 FROM DUAL" : "SELECT 1");
        return true;
    } catch (const COdbcError&) {
        return false;
    }
}

std::string COdbcConnection::UserName() const { return ConnectStringUser(connect_); }

bool COdbcConnection::IsDead() const
{
    if (!dbc_)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    // A driver that cannot report the attribute is taken as alive, which leaves the decision to
    // the probe query in Alive.
    if (Failed(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

std::string COdbcConnection::DbmsName() const
{
    if (!dbc_)
        return std::string();
    char name[256] = {0};
    SQLSMALLINT length = 0;
    // The return code is ignored: on failure the zeroed buffer gives an empty name.
    SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length);
    return name;
}

void COdbcConnection::ExecuteSQL(const std::string& sql)
{
    COdbcStatement statement(*this);
    statement.ExecDirect(sql);
}

void COdbcConnection::BeginTrans()
{
    if (!dbc_)
        throw COdbcError("Beginning a transaction", "no database connection", "08003", 0);
    if (inTransaction_)
        throw COdbcError("Beginning a transaction", "a transaction is open already", "25000", 0);
    try {
        if (dbms_ == Dbms::SQLite) {
            // Refused inside a transaction that something left open: nothing runs in one
            // whose beginning is not ours.
            ExecuteSQL("BEGIN IMMEDIATE");
        } else {
            // Outside SQLite, turning automatic commit off starts the transaction implicitly;
            // reading the mode back catches drivers that accept the setting but keep commit on.
            Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_HANDLE_DBC, dbc_, "Beginning a transaction");
            SQLULEN mode = SQL_AUTOCOMMIT_ON;
            Check(SQLGetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, &mode, 0, nullptr), SQL_HANDLE_DBC, dbc_,
                  "Beginning a transaction");
            if (mode != SQL_AUTOCOMMIT_OFF)
                throw COdbcError("Beginning a transaction", "the driver kept automatic commit on", "HY000", 0);
        }
    } catch (const COdbcError& e) {
        // Only a wait that gave up leaves the connection as it was.
        if (!e.LockTimeout() && !e.Cancelled())
            Close();
        throw;
    }
    // Set only when the beginning succeeded, so a failed BeginTrans leaves no transaction
    // recorded.
    inTransaction_ = true;
}

void COdbcConnection::EndTransaction(bool commit)
{
    if (dbms_ == Dbms::SQLite) {
        ExecuteSQL(commit ? "COMMIT" : "ROLLBACK");
        return;
    }
    // The transaction is ended first and automatic commit is turned back on after it; if ending
    // throws, commit stays off.
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_,
          commit ? "Committing the transaction" : "Rolling the transaction back");
    Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
          SQL_HANDLE_DBC, dbc_, "Ending a transaction");
}

void COdbcConnection::CommitTrans()
{
    if (!inTransaction_)
        throw COdbcError("Committing the transaction", "no transaction is open", "25000", 0);
    try {
        EndTransaction(true);
    } catch (COdbcError& e) {
        // A connection lost while committing leaves unknown whether the commit took place, so the
        // error is marked. On any throw inTransaction_ stays true, so Rollback or Close will try
        // to end it.
        if (e.ConnectionLost())
            e.SetCommitUnknown();
        throw;
    }
    inTransaction_ = false;
}

bool COdbcConnection::Rollback() noexcept
{
    if (!dbc_)
        return false;
    if (!inTransaction_)
        return true;
    // Cleared first, so the flag is false whatever the outcome; a failure closes the connection
    // and returns false, and nothing is thrown.
    inTransaction_ = false;
    try {
        EndTransaction(false);
        return true;
    } catch (...) {
        Close();
        return false;
    }
}

void COdbcConnection::LockTable(const std::string& table)
{
    // A lock outside a transaction is refused there, which proves the transaction open too.
    if (dbms_ == Dbms::PostgreSQL)
        ExecuteSQL("LOCK TABLE " + table + " IN EXCLUSIVE MODE");
}

COdbcStatement::COdbcStatement(COdbcConnection& connection) : connection_(connection)
{
    if (!connection.IsOpen())
        throw COdbcError("No database connection", "", "08003", 0);
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // The statement does not exist yet, so diagnostics of a failure come from the connection
    // handle.
    COdbcConnection::Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt), SQL_HANDLE_DBC,
                           connection.Handle(), "Allocating a statement");
    stmt_ = stmt;
    // Where the data source has no lock time-out of ours, the ODBC one, if the driver has it.
    if (connection.Kind() == COdbcConnection::Dbms::Other)
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(std::max(connection.lockSeconds, 1))), 0);
}

COdbcStatement::~COdbcStatement()
{
    if (stmt_) {
        SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    }
}

short COdbcStatement::Check(short rc, const char* what)
{
    // When the call was cancelled, a failure is thrown again with "(cancelled)" after what was
    // tried and state HY008. The flag is cleared first so that one cancel marks only one error.
    if (cancelled_ && Failed(rc)) {
        cancelled_ = false;
        try {
            COdbcConnection::Check(rc, SQL_HANDLE_STMT, stmt_, what);
        } catch (const COdbcError& e) {
            throw COdbcError(std::string(what) + " (cancelled)", e.Text(), "HY008", e.NativeError());
        }
    }
    return COdbcConnection::Check(rc, SQL_HANDLE_STMT, stmt_, what);
}

short COdbcStatement::Waiting(const std::function<short()>& call)
{
    // Reset for each call, so a cancel marks only the call during which it came.
    cancelled_ = false;
    if (!connection_.whileWaiting)
        return WhileStillExecuting(call);
    return connection_.RunWaiting([&] { return WhileStillExecuting(call); }, stmt_, cancelled_);
}

short COdbcConnection::RunWaiting(const std::function<short()>& call, void* stmt, bool& cancelled)
{
    // The call runs on the worker while this thread asks the caller, who keeps its windows
    // live and may cancel: SQLCancel is the one call ODBC takes from another thread during
    // a statement.
    if (!worker_)
        worker_ = std::make_unique<Worker>();
    Worker& w = *worker_;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(w.mutex);
    // The caller's watch handles events: none of them may use the connection meanwhile.
    if (w.task)
        throw COdbcError("Executing the statement", "the connection is still at work on another statement", "HY010",
                         0);
    w.task = &call;
    w.done = false;
    w.changed.notify_all();
    // What the caller throws waits for the call's end: the worker still uses its data.
    std::exception_ptr thrown;
    // Each 50 ms that the call has not ended, whileWaiting gets the elapsed milliseconds, with the
    // lock released: a 120 ms call gets it at about 50 and 100 ms. A false answer or a throw
    // cancels once. After that the loop only waits for the worker to finish.
    while (!w.changed.wait_for(lock, std::chrono::milliseconds(50), [&w] { return w.done; })) {
        lock.unlock();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        bool go = true;
        if (!cancelled) {
            try {
                go = whileWaiting(ms);
            } catch (...) {
                thrown = std::current_exception();
                go = false;
            }
        }
        if (!go) {
            cancelled = true;
            SQLCancel(stmt);
        }
        lock.lock();
    }
    // An exception from the callback is thrown only once the worker has stopped using the call's
    // data, and then no result is returned.
    if (thrown)
        std::rethrow_exception(thrown);
    return w.result;
}

void COdbcStatement::Prepare(const std::string& sql)
{
    const std::u16string wide = ToUtf16(sql);
    Check(SQLPrepareW(stmt_, Wide(wide), SQL_NTS), "Preparing the statement");
}

void COdbcStatement::Execute()
{
    // Reset so that CheckParamStatus counts only what this execution reports.
    paramsProcessed_ = 0;
    SQLRETURN rc = Waiting([&] { return SQLExecute(stmt_); });
    Check(rc, "Executing the statement");
    CheckParamStatus();
}

void COdbcStatement::ExecDirect(const std::string& sql)
{
    paramsProcessed_ = 0;
    const std::u16string wide = ToUtf16(sql);
    // The wide text lives in this frame, which Waiting keeps alive until the call has ended, even
    // on the worker thread.
    SQLRETURN rc = Waiting([&] { return SQLExecDirectW(stmt_, Wide(wide), SQL_NTS); });
    Check(rc, "Executing the statement");
    CheckParamStatus();
}

void COdbcStatement::CheckParamStatus()
{
    // A driver may answer "success with information" for an array in which some sets
    // failed: each set's status says.
    if (paramRows_ <= 1)
        return;
    for (size_t row = 0; row < paramsProcessed_ && row < paramStatus_.size(); ++row) {
        if (paramStatus_[row] == SQL_PARAM_ERROR)
            throw COdbcError("Executing the statement", "row " + std::to_string(row + 1) + " of the set was refused",
                             "HY000", 0);
    }
}

void COdbcStatement::SetParamSetSize(size_t rows)
{
    // 0 becomes 1. The driver writes through the registered addresses of paramStatus_ and
    // paramsProcessed_ at each execution; assign may move the array, so its address is given again
    // below.
    paramRows_ = rows ? rows : 1;
    paramStatus_.assign(paramRows_, SQL_PARAM_UNUSED);
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
          "Binding parameters by column");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(paramRows_), 0),
          "Setting the parameter array's size");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAM_STATUS_PTR, paramStatus_.data(), 0), "Setting the parameter status");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_PARAMS_PROCESSED_PTR, &paramsProcessed_, 0), "Setting the parameter count");
}

void COdbcStatement::BindParameter(int number, OdbcC c, OdbcSql sql, size_t columnSize, int decimals, void* buffer,
                                   OdbcLen bufferLength, OdbcLen* indicators)
{
    // Buffers and indicators are bound by address and must stay valid, unmoved, until the
    // statement has executed.
    Check(SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, CType(c), SqlType(sql),
                           columnSize, static_cast<SQLSMALLINT>(decimals), buffer, bufferLength,
                           reinterpret_cast<SQLLEN*>(indicators)),
          "Binding a parameter");
}

void COdbcStatement::BindText(int number, OdbcSql sql, size_t columnSize, std::u16string& text, OdbcLen& indicator)
{
    // The text is bound in place, so it must not be resized or destroyed before execution. The
    // buffer length is in bytes and includes the NUL: "abc" gives (3 + 1) * 2 = 8. The column size
    // is at least 1.
    indicator = kOdbcNts;
    BindParameter(number, OdbcC::WChar, sql, std::max<size_t>(columnSize, 1), 0, text.data(),
                  static_cast<OdbcLen>((text.size() + 1) * sizeof(char16_t)), &indicator);
}

void COdbcStatement::ResetParams() { SQLFreeStmt(stmt_, SQL_RESET_PARAMS); }

void COdbcStatement::SetRowArraySize(size_t rows)
{
    // 0 becomes 1; rowsFetched_ is registered with the driver, which writes it at each fetch.
    rowArray_ = rows ? rows : 1;
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0),
          "Binding columns by column");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowArray_), 0),
          "Setting the row array's size");
    Check(SQLSetStmtAttr(stmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0), "Setting the fetched-rows count");
}

void COdbcStatement::BindColumn(int number, OdbcC c, void* buffer, OdbcLen bufferLength, OdbcLen* indicators)
{
    Check(SQLBindCol(stmt_, static_cast<SQLUSMALLINT>(number), CType(c), buffer, bufferLength,
                     reinterpret_cast<SQLLEN*>(indicators)),
          "Binding a column");
}

bool COdbcStatement::Fetch()
{
    rowsFetched_ = 0;
    // Fetch does not go through Waiting, so no callback runs and nothing can cancel it.
    SQLRETURN rc = WhileStillExecuting([&] { return SQLFetch(stmt_); });
    if (rc == SQL_NO_DATA) {
        rowsFetched_ = 0;
        return false;
    }
    Check(rc, "Reading the result");
    // With no row array, or one of one row, a successful fetch gives one row, so the count is set
    // here whether or not the driver wrote it.
    if (rowArray_ <= 1)
        rowsFetched_ = 1;
    return true;
}

std::string COdbcStatement::GetText(int number)
{
    std::u16string wide;
    SQLWCHAR chunk[512];
    for (;;) {
        SQLLEN length = 0;
        // Reads the column in chunks of 512 units. A 600-character value first reports 1200 bytes,
        // at least the chunk's 1024, so 511 units are taken; the second call gives the remaining
        // 89 (178 bytes).
        SQLRETURN rc = SQLGetData(stmt_, static_cast<SQLUSMALLINT>(number), SQL_C_WCHAR, chunk, sizeof chunk, &length);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, "Reading a column");
        // A NULL column gives the same empty string as an empty value.
        if (length == SQL_NULL_DATA)
            break;
        // Cut: the chunk is full but for its NUL, and more follows. Lengths are in bytes.
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (length == SQL_NO_TOTAL || length >= SQLLEN(sizeof chunk));
        wide += FromWide(chunk, more ? std::size(chunk) - 1 : static_cast<size_t>(length) / sizeof(SQLWCHAR));
        if (!more)
            break;
    }
    std::string value;
    TextRefusal why;
    // Text the driver gives that cannot become UTF-8 is refused with the column's number in the
    // message.
    if (!FromUtf16(wide, value, &why))
        throw COdbcError("Reading a column",
                         RefusalMessage(why, "column " + std::to_string(number) + " of the result", false), "", 0);
    return value;
}

int COdbcStatement::ResultColumns()
{
    SQLSMALLINT n = 0;
    Check(SQLNumResultCols(stmt_, &n), "Counting the result's columns");
    return n;
}

// Closes the result so the statement can run again; bound parameters and columns stay.
void COdbcStatement::CloseCursor() { SQLFreeStmt(stmt_, SQL_CLOSE); }

void COdbcStatement::Tables(const std::string& qualifier, const std::string& owner, const std::string& name,
                            const std::string& type)
{
    // Names are folded by CatalogueName but the type list is not; an empty filter becomes a null
    // pointer, which matches every value.
    const std::u16string q = CatalogueName(qualifier), o = CatalogueName(owner), n = CatalogueName(name),
                         t = ToUtf16(type);
    SQLRETURN rc = Waiting([&] {
        return SQLTablesW(stmt_, WideFilter(q), SQL_NTS, WideFilter(o), SQL_NTS, WideFilter(n), SQL_NTS, WideFilter(t),
                          SQL_NTS);
    });
    Check(rc, "Listing the tables");
}

void COdbcStatement::Columns(const std::string& qualifier, const std::string& owner, const std::string& table)
{
    const std::u16string q = CatalogueName(qualifier), o = CatalogueName(owner), t = CatalogueName(table);
    SQLRETURN rc = Waiting([&] {
        return SQLColumnsW(stmt_, WideFilter(q), SQL_NTS, WideFilter(o), SQL_NTS, WideFilter(t), SQL_NTS, nullptr, 0);
    });
    Check(rc, "Listing the columns");
}

std::u16string COdbcStatement::CatalogueName(const std::string& name)
{
    // Names written without quotes are stored folded: PostgreSQL's "t2afc" is the program's
    // T2AFC. The driver's narrow calls tried the lower-case name themselves; its wide ones
    // take the name as given.
    SQLUSMALLINT identifierCase = 0;
    // Folds only when the driver reports lower-case storage and the name has no lower-case ASCII
    // letter: "T2AFC" becomes "t2afc", while "MyTable" stays as written. When the driver cannot
    // say, the name stays as given.
    if (Failed(SQLGetInfo(connection_.Handle(), SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr))
        || identifierCase != SQL_IC_LOWER || std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return ToUtf16(name);
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ToUtf16(lower);
}

long long COdbcStatement::RowCount()
{
    SQLLEN n = -1;
    // -1 when the driver cannot report a count.
    if (Failed(SQLRowCount(stmt_, &n)))
        return -1;
    return n;
}

std::u16string ToUtf16(std::string_view text)
{
    // One unit per input byte is enough, because a UTF-8 sequence of n bytes never gives more than
    // n UTF-16 units (4 bytes give 2).
    std::u16string wide(text.size(), u'\0');
    if (!ToUtf16(text, wide.data()))
        throw COdbcError("Converting the text", TextConverterProblem(), "", 0);
    return wide;
}

bool FromUtf16(std::u16string_view wide, std::string& text, TextRefusal* why)
{
    return FromUtf8(Utf8Of(wide), text, why);
}

std::string ConnectValue(const std::string& value)
{
    // "}" cannot be escaped inside braces, so it is refused. A value with ";", "{" or "=", or with
    // space at either end, is braced: "a;b" becomes "{a;b}", while "pw" stays as it is.
    if (value.find('}') != std::string::npos)
        throw std::invalid_argument("a connect string value cannot hold \"}\"");
    bool brace = value.find_first_of(";{=") != std::string::npos
                 || (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front()))
                                        || std::isspace(static_cast<unsigned char>(value.back()))));
    return brace ? "{" + value + "}" : value;
}

std::string ConnectStringUser(const std::string& connect)
{
    // Attributes are "key=value" separated by ";", a value possibly in braces.
    size_t i = 0;
    while (i < connect.size()) {
        size_t eq = connect.find('=', i);
        if (eq == std::string::npos)
            break;
        // Keys are compared in upper case after leading spaces are removed. "DSN=x;
        // uid={me;x};PWD=y" gives "me;x": the braces keep the ";" inside the value. The first UID
        // or USERNAME wins; none gives "".
        std::string key = Upper(connect.substr(i, eq - i));
        size_t start = eq + 1, end;
        std::string value;
        if (start < connect.size() && connect[start] == '{') {
            end = connect.find('}', start);
            value = connect.substr(start + 1, (end == std::string::npos ? connect.size() : end) - start - 1);
            end = end == std::string::npos ? connect.size() : connect.find(';', end);
        } else {
            end = connect.find(';', start);
            value = connect.substr(start, (end == std::string::npos ? connect.size() : end) - start);
        }
        while (!key.empty() && key.front() == ' ')
            key.erase(0, 1);
        if (key == "UID" || key == "USERNAME")
            return value;
        if (end == std::string::npos)
            break;
        i = end + 1;
    }
    return std::string();
}

std::vector<OdbcDataSource> ListDataSources()
{
    std::vector<OdbcDataSource> sources;
    SQLHENV env = SQL_NULL_HENV;
    // Without an environment the list is empty, and nothing is thrown.
    if (Failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return sources;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // Stops at the end of the list or at an error, and after 10000 entries at most; truncated
    // entries (success with information) are still listed.
    for (int guard = 0; guard < 10000; ++guard) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {0};
        SQLWCHAR description[512] = {0};
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        SQLRETURN rc = SQLDataSourcesW(env, direction, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength,
                                       description, static_cast<SQLSMALLINT>(std::size(description)), &descriptionLength);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
            break;
        sources.push_back({Shown(FromWide(name)), Shown(FromWide(description))});
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return sources;
}

} // namespace orvix
