/*
 * Exports the trials of one or many data files to comma-separated text, dBASE or an ODBC table,
 * either one output per input file or all inputs appended into one output. Run resets the failure
 * flag and the written count, checks the ODBC exporter and whether the open document may be
 * replaced, then hands off to ExportEachFile or ExportToSingleFile. Both find inputs with
 * FindDataFiles, open each through the opener, point doc_ at it and give its CTrialData to the row
 * writers. Each output file is opened, filled and then committed through CommitOrReport, which
 * counts it in written_ or reports the error. Any failure sets failed_, which Run returns
 * inverted.
 */
#include "export/trialexport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

#include "document/orvixdoc.h"
#include "export/dbfwriter.h"
#include "export/exportfile.h"
#include "export/exportprogress.h"
#include "export/trialrecords.h"
#include "platform/files/atomic_file.h"
#include "platform/files/paths.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace orvix {

// The folder where CopyRefused puts input files that a single-file export refused; it is mapped
// through MapPath before use and shown as written in messages.
const char* const kRefusedFilesFolder = "c:\\temp";

namespace {

// A document is exported only when it has at least one command and one trial. ExportFile skips an
// empty one silently, and ExportToSingleFile asks the user about it.
bool HasTrials(COrvixDoc& doc) { return doc.GetCommandCount() > 0 && doc.GetTrialCount() > 0; }

// A folder and a file name, joined as the folder is written: a Windows form ("c:", "c:\temp",
// "out\csv") with "\", any other with "/".
std::string JoinPath(const std::string& folder, const std::string& name)
{
    // An empty folder leaves the name as it is.
    if (folder.empty())
        return name;
    char last = folder.back();
    // A trailing separator of either kind is kept, so "out\" and "out/" get no doubled separator.
    if (last == '\\' || last == '/')
        return folder + name;
    // Example: "c:" has two characters, a letter then a colon, so it counts as Windows and gives
    // "c:\name". "out/csv" has no backslash and gives "out/csv/name".
    bool windows = folder.find('\\') != std::string::npos
                   || (folder.size() == 2 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':');
    return folder + (windows ? '\\' : '/') + name;
}

} // namespace

// Lists the regular files that match a pattern whose last component may hold shell wildcards,
// sorted by name. The pattern is mapped by MapPath and split at its last "/".
std::vector<std::string> FindDataFiles(const std::string& pattern)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const std::string mapped = MapPath(pattern);
    size_t slash = mapped.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : mapped.substr(0, slash));
    const std::string name = slash == std::string::npos ? mapped : mapped.substr(slash + 1);
    std::error_code ec;
    // Without *, ? or [ the name is taken literally and no directory is listed. The result is that
    // one path if it is a regular file, otherwise it is empty.
    if (name.find_first_of("*?[") == std::string::npos) {
        if (fs::is_regular_file(mapped, ec))
            found.push_back(mapped);
        return found;
    }
    // A directory error ends the listing quietly with whatever was found so far, so a missing
    // folder yields an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        // fnmatch with flags 0 lets a wildcard match a leading dot. Names that IsTemporaryFileName
        // accepts are skipped. A pattern with no folder gives bare file names; otherwise the
        // folder is joined on.
        if (fnmatch(name.c_str(), file.c_str(), 0) == 0 && !IsTemporaryFileName(file) && it->is_regular_file(ec))
            found.push_back(slash == std::string::npos ? file : (fs::path(folder) / file).string());
    }
    // Sorting fixes the order in which a single-file export appends files, and so decides which
    // file sets the reference columns.
    std::sort(found.begin(), found.end());
    return found;
}

// doc_ is replaced by each file the opener opens. The opener and the progress object are held by
// reference and must outlive the export.
CTrialExport::CTrialExport(COrvixDoc* doc, IDocumentOpener& opener, IExportProgress& progress)
    : doc_(doc), opener_(opener), progress_(progress)
{
}

bool CTrialExport::Run(const ExportSettings& settings)
{
    failed_ = false;
    written_ = 0;
    try {
        // The exporter is checked before anything else is asked, so an ODBC run without one fails
        // with nothing replaced.
        if (settings.format == EXPORT_ODBC && !tableExporter) {
            MessageBox("The ODBC database export is not available in this version.");
            return false;
        }
        // If the opener refuses to replace the current document, the run stops before any file is
        // read and returns false.
        if (!opener_.MayReplaceDocument())
            return false;
        // Begin is called before any ExportDocument call.
        if (settings.format == EXPORT_ODBC)
            tableExporter->Begin();
        // ODBC always goes through ExportEachFile, one document at a time, even when singleFile is
        // set.
        if (settings.singleFile && settings.format != EXPORT_ODBC)
            ExportToSingleFile(settings.input, settings.output, settings.format, settings.eventType);
        else
            ExportEachFile(settings);
        // The table exporter's own failure flag is merged in after all documents are done.
        if (settings.format == EXPORT_ODBC && tableExporter->Failed())
            failed_ = true;
    } catch (const std::exception& e) {
        // An exception thrown by any step, the writers included, ends the whole run with a single
        // message.
        MessageBox(std::string("The export ended: ") + e.what());
        failed_ = true;
    }
    return !failed_;
}

void CTrialExport::ExportEachFile(const ExportSettings& settings)
{
    std::vector<std::string> files = FindDataFiles(settings.input);
    // Unlike the single-file path, finding no match is an error here, reported before any file is
    // opened.
    if (files.empty()) {
        MessageBox("No data file matches \"" + settings.input + "\".");
        failed_ = true;
        return;
    }
    for (const std::string& path : files) {
        // A stop from the progress object ends the loop between files; the files already exported
        // stay written.
        if (!progress_.IsRunning())
            break;
        // A file that cannot be opened has been reported; the document still holds the
        // previous file, which must not be exported again under this name.
        COrvixDoc* doc = opener_.OpenDataFile(path);
        if (doc) {
            doc_ = doc;
            // ExportFile returns false when the user chose not to continue, or when a commit or a
            // dBASE definition failed; the remaining files are then skipped.
            if (!ExportFile(settings.output, settings.format, settings.eventType))
                break;
        } else {
            // A file that could not be opened marks the run failed, but the loop goes on.
            failed_ = true;
        }
        // OnFileDone is called for opened and unopened files alike, but not after a break.
        progress_.OnFileDone();
    }
}

// Returns whether the file was committed. Success counts one more written output. Failure shows
// shownPath, the unmapped name, and marks the run failed.
bool CTrialExport::CommitOrReport(CExportFile& file, const std::string& shownPath)
{
    if (file.Commit()) {
        ++written_;
        return true;
    }
    MessageBox("Can't write the output file \"" + shownPath + "\": " + file.Error()
               + ".\nThe file was not written; the export stops.");
    failed_ = true;
    return false;
}

bool CTrialExport::ExportFile(const std::string& outputDir, int format, int eventType)
{
    // Returns whether the caller should go on with the next file; a document with nothing to
    // export counts as true.
    if (!doc_ || !HasTrials(*doc_))
        return true;
    CTrialData data(*doc_);
    progress_.OnFile(doc_->dataFilePath, data.TrialCount());
    if (format == EXPORT_ODBC) {
        const bool go = tableExporter && tableExporter->ExportDocument(*doc_, eventType, progress_);
        // The bool adds as 0 or 1, so a successful ExportDocument counts one written output.
        written_ += go;
        return go;
    }

    // The output name is built by ExportFileName and joined onto the folder in the folder's own
    // separator style. MapPath is applied only to open the file; the shown form goes into
    // messages.
    const std::string shown =
        JoinPath(outputDir, ExportFileName(data.Name(), eventType, format == EXPORT_DBF ? ".dbf" : ".csv"));
    CExportFile file;
    if (!file.Open(MapPath(shown))) {
        // Going on with the next file or not, this one is not written: the run failed.
        failed_ = true;
        // Yes goes on with the next file and No ends the loop; either way this file counts as a
        // failure.
        return MessageBox("Can't open output file: \"" + shown + "\".\n" + file.Error()
                              + ".\nThe \"Output file, dir or table\" should be a writable directory.\nContinue?",
                          MB_YESNO)
            == IDYES;
    }
    ExportColumns columns = ExportedColumns(data.Table());
    // Each file is its own reference, so the map is the identity: column k of this table goes to
    // output column k.
    std::vector<int> map = IdentityMap(static_cast<int>(columns.names.size()));
    if (format == EXPORT_DBF) {
        CDbfWriter writer(&file);
        // DefineDbfFields has already shown its message, so the file is not committed and the
        // export stops.
        if (!DefineDbfFields(writer, eventType, columns)) {
            failed_ = true;
            return false;
        }
        // A cancelled dBASE value marks the run failed, but the rows written so far are still
        // closed and committed.
        if (!WriteDbfRows(writer, data, eventType, columns, map, progress_))
            failed_ = true;
        // Close finishes the dBASE writer's output before CommitOrReport.
        writer.Close();
    } else {
        file.WriteText(CsvHeader(eventType, columns));
        WriteCsvRows(file, data, eventType, map, progress_);
    }
    return CommitOrReport(file, shown);
}

void CTrialExport::CopyRefused(const std::string& path)
{
    // Copied directly, never through a command line: a file name is no command. The copy is
    // written as a save is, so that it replaces only what the user may replace.
    const std::string copy = MapPath(kRefusedFilesFolder) + "/" + std::filesystem::path(path).filename().string();
    // O_NONBLOCK keeps open from waiting on a FIFO or device name, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int in = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The callback streams 64 KiB blocks into the descriptor that WriteFileAtomically gives it,
    // retrying reads interrupted by a signal. It returns true at end of file and false on a read
    // or write error.
    const bool copied = in >= 0 && WriteFileAtomically(copy, [in](int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(in, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0;
            if (!WriteAll(fd, buffer, static_cast<size_t>(n)))
                return false;
        }
    });
    // When open failed, errno still holds open's error here, because the copy was never attempted
    // and close has not run yet. Otherwise the failure text comes from WriteFailureText.
    const std::string why = in < 0 ? std::string(SystemErrorText(errno)) : WriteFailureText();
    if (in >= 0)
        close(in);
    // A failed copy is reported and marks the run failed, but the export goes on with the next
    // file.
    if (!copied) {
        MessageBox("Can't copy \"" + ShownText(path) + "\" to " + kRefusedFilesFolder + ": " + why + ".");
        failed_ = true;
    }
}

// Appends every matching file into one output. The first file with trials fixes the reference
// columns and writes the header or the dBASE fields, and each later table is mapped onto those
// columns by name. For the basic event type, a file with a different parameter count or a missing
// reference column is copied aside by CopyRefused instead. The user is asked once per kind of
// mismatch; after a Yes, later files of that kind are copied without asking.
void CTrialExport::ExportToSingleFile(const std::string& input, const std::string& outputFile, int format,
                                      int eventType)
{
    CExportFile file;
    // The output is opened before any input is looked for.
    if (!file.Open(MapPath(outputFile))) {
        MessageBox("Can't open the output file: \"" + outputFile + "\".\n" + file.Error()
                   + ".\nThe \"Output file, dir or table\" should be a writable file!");
        failed_ = true;
        return;
    }
    std::vector<std::string> files = FindDataFiles(input);
    std::unique_ptr<CDbfWriter> writer;
    ExportColumns reference;
    bool first = true, copyOnCountMismatch = false, copyOnMissingName = false;
    for (const std::string& path : files) {
        if (!progress_.IsRunning())
            break;
        COrvixDoc* doc = opener_.OpenDataFile(path);
        // A file that cannot be opened is skipped; the run is marked failed, but the other files
        // go on.
        if (!doc) {
            failed_ = true;
            continue;
        }
        doc_ = doc;
        // No ends the loop; whatever was appended before is still committed.
        if (!HasTrials(*doc)) {
            if (MessageBox("Empty file: \"" + doc->dataFilePath + "\".\nContinue?", MB_YESNO) == IDNO)
                break;
            continue;
        }
        CTrialData data(*doc);
        std::vector<int> map;
        // first stays true until a file with trials is seen, so an empty leading file never
        // becomes the reference.
        if (first) {
            reference = ExportedColumns(data.Table());
            map = IdentityMap(static_cast<int>(reference.names.size()));
            if (format == EXPORT_DBF) {
                writer = std::make_unique<CDbfWriter>(&file);
                if (!DefineDbfFields(*writer, eventType, reference)) {
                    // The definition failure has been reported, and the export ends here.
                    failed_ = true;
                    return;
                }
            } else {
                file.WriteText(CsvHeader(eventType, reference));
            }
            first = false;
        } else {
            // Columns are found by the table's own names: expression columns at the front
            // would shift a mapping by the command's parameters.
            const int count = ExportedColumns(data.Table()).parameterCount;
            // Only the basic type writes table columns, so spike, eye and key exports go on
            // whatever the counts. Example: the reference has 5 parameters and this file has 6.
            // The user is asked once; Yes sets copyOnCountMismatch, and this file and each later
            // mismatched file is copied, not exported.
            if (eventType == EXPORT_BASIC && count != reference.parameterCount) {
                if (!copyOnCountMismatch) {
                    std::string question = Format(
                        "Parameter numbers in the command files are not consistent.\nFile \"%s\" has %d "
                        "parameters.\nFirst file has \"%d\" parameters.\nContinue?\n\nIf continue, the underlining "
                        "file will be copied to c:\\temp\\ but not exported.",
                        doc->dataFilePath.c_str(), count, reference.parameterCount);
                    if (MessageBox(question, MB_YESNO) == IDNO)
                        break;
                    copyOnCountMismatch = true;
                }
                CopyRefused(path);
                continue;
            }
            // map[k] is this table's column for reference column k, or -1 where the name is
            // absent.
            map = MapColumns(reference, data.Table());
            auto missing = std::find(map.begin(), map.end(), -1);
            if (eventType == EXPORT_BASIC && missing != map.end()) {
                if (!copyOnMissingName) {
                    // Only the first missing name is shown.
                    const std::string& name = reference.names[static_cast<size_t>(missing - map.begin())];
                    if (MessageBox("Parameter name \"" + name
                                       + "\" not found!\nContinue?\nIf yes, the underlining file will be copied to "
                                         "c:\\temp\\ but not exported.",
                                   MB_YESNO)
                        == IDNO)
                        break;
                    copyOnMissingName = true;
                }
                CopyRefused(path);
                continue;
            }
        }
        // OnFile is called only for files that are actually appended; refused files get no
        // progress entry.
        progress_.OnFile(doc->dataFilePath, data.TrialCount());
        if (format == EXPORT_DBF) {
            if (!WriteDbfRows(*writer, data, eventType, reference, map, progress_))
                failed_ = true;
        } else
            WriteCsvRows(file, data, eventType, map, progress_);
        progress_.OnFileDone();
    }
    if (first) {
        // Nothing matched or every file was empty: no file rather than one without a header.
        file.Discard();
        // No matching input is a failure; inputs that were all empty are not.
        if (files.empty()) {
            MessageBox("No data file matches \"" + input + "\".");
            failed_ = true;
        }
        return;
    }
    // Only dBASE output needs closing before the commit.
    if (writer)
        writer->Close();
    CommitOrReport(file, outputFile);
}

} // namespace orvix
