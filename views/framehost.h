// IFrameHost: what the main frame asks of the program around it, handed in when the frame is
// built. The program answers each call; a frame without the program (a test, a benchmark) is
// handed one that answers as it needs.
#pragma once
#include <string>
#include <vector>

class QMenuBar;

namespace orvix {

struct OdbcSource;

class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // The program's open-document operation (a recent file, a dropped one, the input box's);
    // false when the file was not opened.
    virtual bool OpenDocumentFile(const std::string& path) = 0;
    // The data-file names (patterns) an ODBC source lists; false with the reason when they
    // cannot be read.
    virtual bool OdbcFileNames(const OdbcSource& source, std::vector<std::string>& names, std::string& error) = 0;
    // The larger editor of the input-file box (multi-line text); false: cancelled.
    virtual bool EditDataSource(std::string& text) = 0;
    // Before the window closes: false keeps it open (a run goes on, or the user cancelled
    // saving the document).
    virtual bool MayLeaveDocument() = 0;
    // The recently used data files, latest first; the File menu shows the first four.
    virtual const std::vector<std::string>& RecentFiles() const = 0;
    // The program's menu hook ("&Organize templetes...").
    virtual void SetupMenu(QMenuBar* menu) = 0;
};

} // namespace orvix
