// Documents with trials for the export tests: commands from command lines, trials built
// field by field, and the data file's path that names the outputs.
#pragma once
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/orvixdoc.h"
#include "export/exportprogress.h"
#include "export/trialexport.h"
#include "tests/document/doc_fixture.h"
#include "tests/common/fakes.h"

// Describes one trial for MakeTrial. With the defaults it starts at 1000, lasts 2000, belongs to
// command 0, repetition 0, and has no FIG_ON event, spikes, eye samples or keys.
struct TrialSpec {
    uint32_t start = 1000;
    int figOn = -1; // ms; -1: no FIG_ON event
    std::vector<std::pair<uint16_t, uint32_t>> spikes; // mask, 0.1 ms
    std::vector<std::pair<int16_t, int16_t>> eye;       // raw H, V
    std::vector<std::pair<uint16_t, uint32_t>> keys;    // action, ms
    uint32_t length = 2000;
    int command = 0;
    int repetition = 0;
};

// Allocates the trial with new and never frees it. Fill hands each result to AddTrial.
inline orvix::CTrial* MakeTrial(const TrialSpec& s)
{
    auto* t = new orvix::CTrial;
    t->SetStartTime(s.start);
    t->SetLength(s.length);
    t->commandIndex = s.command;
    t->repetition = s.repetition;
    // Every trial begins with event code 1 at time 0. A FIG_ON event is appended only when figOn
    // is 0 or more, so eventTimes and eventCodes always stay the same length.
    t->eventTimes = {0};
    t->eventCodes = {1};
    if (s.figOn >= 0) {
        t->eventTimes.push_back(static_cast<uint32_t>(s.figOn));
        t->eventCodes.push_back(orvix::EVENT_FIG_ON);
    }
    for (auto [mask, time] : s.spikes)
        t->AddSpike(mask, time);
    // H and V are pushed together, so hSamples and vSamples keep equal lengths. The same holds for
    // keyCodes and keyTimes below.
    for (auto [h, v] : s.eye) {
        t->hSamples.push_back(h);
        t->vSamples.push_back(v);
    }
    for (auto [action, time] : s.keys) {
        t->keyCodes.push_back(action);
        t->keyTimes.push_back(time);
    }
    return t;
}

// Counts the progress calls; stops the export after `stopAfter` trials when set.
struct RecordingProgress : orvix::IExportProgress {
    bool IsRunning() const override { return running; }
    // Records each path in call order and ignores trialCount.
    void OnFile(const std::string& path, int trialCount) override { files.push_back(path); }
    // Counts calls and ignores `done`. With stopAfter = 2, the second call sets running to false,
    // and it stays false. With -1 it never stops, and with 0 the first call already stops it.
    void OnTrial(int done) override
    {
        ++trials;
        if (stopAfter >= 0 && trials >= stopAfter)
            running = false;
    }
    bool running = true;
    int stopAfter = -1;
    int trials = 0;
    std::vector<std::string> files;
};

class ExportTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        doc = std::make_unique<orvix::COrvixDoc>(orvix_test::DocHost());
    }
    // The document is destroyed before the base teardown runs.
    void TearDown() override
    {
        doc.reset();
        DocTest::TearDown();
    }
    // Commands from their lines, then the trials.
    void Fill(orvix::COrvixDoc& d, const std::vector<std::string>& commands, const std::vector<TrialSpec>& trials,
              const std::string& path = "c:\\data\\M1aa1aOrient01.oxv")
    {
        // The command lines must be in place before ParseCommandFile reads them, and trials are
        // added only after parsing. The path is set last and defaults to a drive-letter form.
        d.commandLines = commands;
        d.ParseCommandFile(orvix::kNoAngleOffset);
        for (const TrialSpec& t : trials)
            d.AddTrial(MakeTrial(t));
        d.dataFilePath = path;
    }

    std::unique_ptr<orvix::COrvixDoc> doc;
};

// Opens each file into the test's one document, as the application does.
struct TestOpener : orvix::IDocumentOpener {
    // Records only the file name, and does so before opening, so a failed open still appears in
    // `opened`. On failure it returns nullptr without calling afterOpen. On success afterOpen can
    // act in the middle of an export, and the same document is returned every time.
    orvix::COrvixDoc* OpenDataFile(const std::string& path) override
    {
        opened.push_back(std::filesystem::path(path).filename().string());
        if (!doc->OnOpenDocument(path))
            return nullptr;
        if (afterOpen)
            afterOpen(*doc);
        return doc;
    }
    bool MayReplaceDocument() override { return mayReplace; }
    bool mayReplace = true;
    // Must be set before OpenDataFile is called. LoopTest::SetUp points it at the fixture's
    // document.
    orvix::COrvixDoc* doc = nullptr;
    std::vector<std::string> opened;
    std::function<void(orvix::COrvixDoc&)> afterOpen;
};

// A folder of data files saved by the program and an output folder.
class LoopTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        data = dir + "/data";
        out = dir + "/out";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(out);
        // Needs ExportTest::SetUp to have created doc first.
        opener.doc = doc.get();
    }
    // A data file saved by the program.
    void Save(const std::string& name, const std::vector<std::string>& commands, const std::vector<TrialSpec>& trials)
    {
        // Uses a separate document so the fixture's doc is left untouched. The ASSERT returns from
        // Save on failure.
        orvix::COrvixDoc d{orvix_test::DocHost()};
        Fill(d, commands, trials, data + "/" + name);
        ASSERT_TRUE(d.OnSaveDocument(data + "/" + name));
    }
    // A data file of one trial with graph and behaviour parameters of its own.
    void SaveWithParams(const std::string& name, const std::vector<std::pair<const char*, const char*>>& graph,
                        const std::vector<std::pair<const char*, const char*>>& behav = {})
    {
        orvix::COrvixDoc d{orvix_test::DocHost()};
        // One trial of the single command "OR 0", since Trials(1, 1) gives command 0, repetition
        // 0.
        Fill(d, {"OR 0"}, Trials(1, 1), data + "/" + name);
        for (auto [n, v] : graph) {
            auto* p = new orvix::CParam(n, v);
            p->SetFromText(v);
            d.Table(orvix::KIND_GRAPH).Add(p);
        }
        for (auto [n, v] : behav)
            d.GetBehavParam(n, orvix::CParam(nullptr, 0)).SetFromText(v);
        ASSERT_TRUE(d.OnSaveDocument(data + "/" + name));
    }
    // For example, Trials(3) gives starts 10000, 13000 and 16000; figOn 300, 301 and 302; commands
    // 0, 1 and 0; repetitions 0, 0 and 1; a mask-1 spike at 3500, 3510 and 3520 plus a mask-6
    // spike at 4000; two eye samples; and key action 1 at 900.
    static std::vector<TrialSpec> Trials(int n, int commands = 2)
    {
        std::vector<TrialSpec> v;
        for (int i = 0; i < n; ++i) {
            TrialSpec s;
            s.start = 10000 + 3000u * static_cast<uint32_t>(i);
            s.figOn = 300 + i;
            s.command = i % commands;
            s.repetition = i / commands;
            s.spikes = {{1, 3500u + 10u * static_cast<uint32_t>(i)}, {6, 4000}};
            s.eye = {{2600, 1300}, {2610, 1290}};
            s.keys = {{1, 900}};
            v.push_back(s);
        }
        return v;
    }
    bool Run(int format, int eventType, bool single = false, const std::string& input = "",
             const std::string& output = "")
    {
        orvix::ExportSettings s;
        s.input = input.empty() ? orvix_test::AsText(data) + "/*.oxv" : input;
        s.output = orvix_test::AsText(!output.empty() ? output
                                      : single ? out + "/all" + (format == orvix::EXPORT_DBF ? ".dbf" : ".csv")
                                               : out);
        s.format = format;
        s.eventType = eventType;
        s.singleFile = single;
        // A new exporter is built on each call, but progress is the fixture's, so its counters and
        // file list accumulate across calls within a test.
        orvix::CTrialExport e(doc.get(), opener, progress);
        return e.Run(s);
    }
    std::vector<std::string> OutFiles() const
    {
        std::vector<std::string> names;
        // Lists both files and folders. Sorting keeps comparisons independent of directory order.
        for (const auto& e : std::filesystem::directory_iterator(out))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string data, out;
    TestOpener opener;
    RecordingProgress progress;
};
