// What the program hands the document, the experiment and the main frame when it builds them,
// as tests hand it in: answers that a test may script, and records of what was asked.
#pragma once
#include <QCoreApplication>
#include <functional>
#include <string>
#include <vector>

#include "document/dochost.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/eventpump.h"
#include "runner/taskrunner.h"
#include "runner/testrun.h"
#include "views/framehost.h"

namespace orvix_test {

class CFakeDocHost : public orvix::IDocHost {
public:
    std::function<bool()> askOtherInstances;
    std::string noInstanceCheck;
    std::function<void()> saveTestSettings;
    // Unset: the Qt event loop serves the wait.
    std::function<bool(int maxWaitMs)> pump;
    std::vector<std::string> recentFiles;
    int panelsCreated = 0;

    bool AskOtherInstances() override { return askOtherInstances && askOtherInstances(); }
    std::string NoInstanceCheck() override { return noInstanceCheck; }
    void SaveTestSettings() override
    {
        if (saveTestSettings)
            saveTestSettings();
    }
    bool PumpMessages(int maxWaitMs) override
    {
        if (pump)
            return pump(maxWaitMs);
        if (!QCoreApplication::instance()) {
            orvix::Clock().SleepMs(static_cast<uint32_t>(maxWaitMs));
            return true;
        }
        return orvix::PumpEventsUnlessQuit(maxWaitMs);
    }
    void CreateControlPanel() override { ++panelsCreated; }
    void AddRecentFile(const std::string& path) override { recentFiles.push_back(path); }
};

// For a document that a test only fills and reads.
inline CFakeDocHost& DocHost()
{
    static CFakeDocHost host;
    return host;
}

class CFakeTaskFrame : public orvix::ITaskFrame {
public:
    std::function<void(int, int, int, int)> fpCircle;
    std::function<void(int, int, int, int, int)> fpRectangle;
    // Unset: no keyboard of a frame (the window system's modifiers are read).
    std::function<bool(int virtualKey)> isKeyDown;

    void FPCircle(int x, int y, int radius, int colour) override
    {
        if (fpCircle)
            fpCircle(x, y, radius, colour);
    }
    void FPRectangle(int x, int y, int width, int height, int colour) override
    {
        if (fpRectangle)
            fpRectangle(x, y, width, height, colour);
    }
    std::optional<bool> IsKeyDown(int virtualKey) override
    {
        if (!isKeyDown)
            return std::nullopt;
        return isKeyDown(virtualKey);
    }
};

// A Test run's page as a test plays it: each pump may act (and say quit with false).
class CFakeRunHost : public orvix::ITestRunHost {
public:
    // Unset: the Qt event loop serves the pump.
    std::function<bool(int maxWaitMs)> pump;
    std::vector<std::pair<bool, bool>> finished;
    // The page whose end of a run this host shows, if any.
    orvix::ITestRunHost* page = nullptr;

    bool PumpRunEvents(int maxWaitMs) override
    {
        if (pump)
            return pump(maxWaitMs);
        orvix::PumpEvents(maxWaitMs);
        return true;
    }
    void RunFinished(bool discard, bool save) override
    {
        finished.emplace_back(discard, save);
        if (page)
            page->RunFinished(discard, save);
    }
};

inline CFakeTaskFrame& TaskFrame()
{
    static CFakeTaskFrame frame;
    return frame;
}

class CFakeFrameHost : public orvix::IFrameHost {
public:
    // Unset: nothing is opened.
    std::function<bool(const std::string& path)> openDocument;
    // Unset: a source whose names cannot be read.
    std::function<bool(const orvix::OdbcSource&, std::vector<std::string>& names, std::string& error)> odbcFileNames;
    // Unset: the window may close.
    std::function<bool()> mayLeave;
    std::vector<std::string> recentFiles;
    // The menu the last SetupMenu was handed.
    QMenuBar* menuHanded = nullptr;

    bool OpenDocumentFile(const std::string& path) override { return openDocument && openDocument(path); }
    bool OdbcFileNames(const orvix::OdbcSource& source, std::vector<std::string>& names, std::string& error) override
    {
        if (odbcFileNames)
            return odbcFileNames(source, names, error);
        error = "no data source in this test";
        return false;
    }
    bool EditDataSource(std::string&) override { return false; }
    bool MayLeaveDocument() override { return !mayLeave || mayLeave(); }
    const std::vector<std::string>& RecentFiles() const override { return recentFiles; }
    void SetupMenu(QMenuBar* menu) override { menuHanded = menu; }
};

// For a frame that a test only builds and shows.
inline CFakeFrameHost& FrameHost()
{
    static CFakeFrameHost host;
    return host;
}

} // namespace orvix_test
