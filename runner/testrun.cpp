#include "runner/testrun.h"

#include <QEvent>
#include <QMouseEvent>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "document/orvixdoc.h"
#include "model/trial.h"
#include "platform/files/paths.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/eventpump.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "runner/taskrunner.h"
#include "runner/testsequence.h"

namespace orvix {

namespace {

constexpr int kBehaviourBase = 1000000;
// Room reserved for trials before a run, at most.
constexpr int64_t kMaxReserve = 1 << 20;

// The shortest decimal that reads back as the same value, in fixed notation and without a
// sign on zero. For a float field that is the text typed into it (0.1, not 0.100000001).
template <typename T>
std::string ShortestText(T value)
{
    char text[400]; // the longest double in fixed notation, a denormal's, takes 326
    return std::string(text, std::to_chars(text, text + sizeof text, value + T(0), std::chars_format::fixed).ptr);
}

int Decimals(const std::string& text)
{
    size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

} // namespace

// While a run holds the event loop: notices a request to quit (kept and made again once
// the run is over) and drops right and middle button presses.
class CRunWatch : public CQuitWatch {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (CQuitWatch::eventFilter(watched, event))
            return true;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto button = static_cast<QMouseEvent*>(event)->button();
            return button == Qt::RightButton || button == Qt::MiddleButton;
        }
        return false;
    }
};

bool SweepLines(const std::string& param, float begin, float end, float step, std::vector<std::string>& lines,
                std::string& error)
{
    lines.clear();
    if (!std::isfinite(begin) || !std::isfinite(end) || !std::isfinite(step) || (begin < end && step < 0)
        || (begin > end && step > 0)) {
        error = "The sweep never reaches End: the Step must lead from Begin towards End.";
        return false;
    }
    // The values are the decimals typed into the fields, not their float approximations: a
    // Step of 0.1 held as 0.100000001 would end a sweep from 0 to 1 at 0.9 and write 19.900001
    // for 19.9. Each value is put on the grid of the decimals Begin and Step have, so that it
    // is the nearest double to its decimal, and equals End's when End lies on the grid.
    const std::string beginText = ShortestText(begin), stepText = ShortestText(step);
    const double b = ParseDouble(beginText), s = ParseDouble(stepText), e = ParseDouble(ShortestText(end));
    const double scale = std::pow(10.0, std::max(Decimals(beginText), Decimals(stepText)));
    const std::string tooMany =
        Format("The sweep gives more than %d commands. Please choose a larger Step.", CTestRun::kMaxSweepLines);
    if (s != 0 && (e - b) / s > CTestRun::kMaxSweepLines + 1) {
        error = tooMany;
        return false;
    }
    for (int i = 0;; ++i) {
        const double value = std::round((b + i * s) * scale) / scale;
        if (begin <= end ? value > e : value < e)
            break;
        if (i == CTestRun::kMaxSweepLines) {
            lines.clear();
            error = tooMany;
            return false;
        }
        lines.push_back(param + " " + ShortestText(value));
        if (s == 0)
            break;
    }
    return true;
}

bool ReadCommandFileLines(const std::string& path, std::vector<std::string>& lines, std::string* refusal)
{
    lines.clear();
    std::ifstream in(MapPath(path), std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    std::string text;
    TextRefusal why;
    if (!DecodeText(bytes, text, &why)) {
        if (refusal)
            *refusal = RefusalMessage(why, "the command file \"" + path + "\"");
        return false;
    }
    // Whole lines, however long: cutting a long line would make two different commands.
    std::istringstream lineStream(std::move(text));
    std::string line;
    while (std::getline(lineStream, line)) {
        std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] != '#')
            lines.push_back(trimmed);
    }
    return true;
}

CTestRun::CTestRun(COrvixDoc& doc, ITrialEngine& engine, ITestRunHost& host) : doc_(doc), engine_(engine), host_(host) {}

CTestRun::~CTestRun()
{
    if (spare_)
        engine_.SetPendingTrial(nullptr);
}

bool CTestRun::ReadCommandList(const CTestSettings& settings)
{
    if (doc_.IsMergeMode())
        return false;
    // A stored trial's conditions are its command row, by position: while the document holds
    // trials their rows stay as they are, whatever the fields say.
    if (doc_.GetTrialCount() > 0)
        return true;
    std::vector<std::string> lines;
    if (settings.useCustomItems) {
        std::string refusal;
        if (!ReadCommandFileLines(settings.customItems, lines, &refusal)) {
            doc_.commandLines.clear();
            doc_.ParseCommandFile(kNoAngleOffset);
            MessageBox(refusal.empty() ? "Can't open command file: \"" + settings.customItems + "\"" : refusal);
            return false;
        }
    } else {
        std::string error;
        if (!SweepLines(settings.param2Change, settings.begin, settings.end, settings.step, lines, error)) {
            MessageBox(error);
            return false;
        }
    }
    const bool any = !lines.empty();
    doc_.commandLines = std::move(lines);
    doc_.ParseCommandFile(kNoAngleOffset);
    // Rows that disagree empty the list, and the user was told why.
    return !any || doc_.GetCommandCount() > 0;
}

CExperimentState& CTestRun::State() const { return doc_.State(); }

void CTestRun::Stop()
{
    if (State().IsRunning())
        State().SetRun(RunState::Stopping);
    engine_.SetPendingTrial(nullptr);
    engine_.EndTrial();
}

void CTestRun::OnStart(const CTestSettings& settings)
{
    if (State().IsRunGoing()) {
        Stop();
        return;
    }
    // A run starts only where the main loop's passes would run: the experiment on, no
    // replay, no wait serving events.
    if (!State().PassesRun())
        return;
    if (commandListChanged && !doc_.IsMergeMode()) {
        commandListChanged = 0;
        if (!ReadCommandList(settings)) {
            // Built again next time: the file may be there then.
            commandListChanged = 1;
            return;
        }
    }
    if (doc_.GetCommandCount() == 0 || doc_.GetCommandRowCount() == 0) {
        MessageBox("There are no stimulus commands to run.\nPlease check the command file or the parameter to test.");
        return;
    }
    try {
        // Inside: a listener that throws at the start still sees the run end.
        if (!State().SetRun(RunState::Running))
            return;
        Run(settings);
    } catch (const std::exception& e) {
        Abandon();
        MessageBox(e.what());
    } catch (...) {
        Abandon();
        MessageBox("Something wrong. Exception captured!");
    }
}

void CTestRun::Run(const CTestSettings& settings)
{
    quitRequested_ = false;
    CRunWatch watch;
    watch_ = &watch;
    struct Unwatch {
        CRunWatch*& watch;
        ~Unwatch() { watch = nullptr; }
    } unwatch{watch_};

    int trialsBefore = doc_.GetTrialCount();
    int accumed = doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0)).GetInt();
    engine_.TurnOffFig();
    engine_.TurnOffTarget();
    BuildParamMap();
    int64_t expected = static_cast<int64_t>(std::max(settings.accumTimes, 0)) * doc_.GetCommandCount();
    doc_.ReserveTrials(static_cast<int>(std::min(expected, kMaxReserve)));

    WaitUntilIdle();
    if (settings.isRandom)
        RunRandom(accumed);
    else
        RunInOrder(settings, accumed);

    doc_.UpdateAllViews(nullptr, HINT_TRIAL_ADDED);
    doc_.UpdateChannelRates(nullptr);
    Finish(trialsBefore);
    if (quitRequested_)
        CQuitWatch::RepeatQuit();
}

void CTestRun::BuildParamMap()
{
    map_.clear();
    saved_.clear();
    CommandRow& row = doc_.GetCommand(0);
    for (CParam& p : row) {
        const char* name = p.GetName().c_str();
        int g = doc_.FindGraphParam(name);
        if (g >= 0) {
            map_.push_back(g);
            saved_.push_back(doc_.GetGraphParam(g));
            continue;
        }
        int b = doc_.FindBehavParam(name, false, CParam());
        if (b >= 0) {
            map_.push_back(kBehaviourBase + b);
            saved_.push_back(doc_.GetBehavParam(b));
        } else {
            map_.push_back(-1);
            saved_.emplace_back();
        }
    }
}

void CTestRun::AssignMapped(size_t k, const CParam& value)
{
    int m = map_[k];
    if (m >= kBehaviourBase) {
        doc_.GetBehavParam(m - kBehaviourBase) = value;
        doc_.UpdateBehavParamItem(m - kBehaviourBase);
    } else if (m >= 0) {
        doc_.GetGraphParam(m) = value;
        doc_.SendGraphParam(m);
        doc_.UpdateGraphParamItem(m);
    }
}

void CTestRun::ApplyCommand(int i)
{
    CommandRow& row = doc_.GetCommand(i);
    for (size_t k = 0; k < row.size() && k < map_.size(); ++k)
        AssignMapped(k, row[k]);
}

void CTestRun::RestoreParams()
{
    for (size_t k = 0; k < map_.size(); ++k)
        AssignMapped(k, saved_[k]);
}

void CTestRun::WaitUntilIdle()
{
    // The task finishes what it is doing; nothing changes once the experiment is off.
    while (engine_.GetTaskState() != 0 && State().IsRunning() && State().IsOn()) {
        if (!engine_.IsSwitchJoystick())
            doc_.ApplyAnalogInputs();
        engine_.Step();
        engine_.SampleEye();
        doc_.UpdateAllViews(nullptr, HINT_PASS);
        if (!Pump(kPassWaitMs))
            StopToQuit();
    }
}

CTrial* CTestRun::SpareTrial()
{
    if (!spare_)
        spare_ = std::make_unique<CTrial>();
    return spare_.get();
}

void CTestRun::StoreTrial(int command, int repetition)
{
    CTrial* trial = spare_.release();
    trial->commandIndex = command;
    trial->repetition = repetition;
    doc_.AddTrial(trial);
    if (AtTrialStart()) {
        doc_.UpdateAllViews(nullptr, HINT_TRIAL_ADDED, trial);
        doc_.UpdateChannelRates(trial);
    }
}

void CTestRun::ShowFailedAttempt()
{
    if (AtTrialStart()) {
        doc_.UpdateAllViews(nullptr, HINT_TRIAL_ADDED, nullptr);
        doc_.UpdateChannelRates(nullptr);
    }
}

void CTestRun::AddAccumedTimes(int n)
{
    if (n <= 0)
        return;
    CParam& accumed = doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0));
    accumed = accumed.GetInt() + n;
}

void CTestRun::RunRandom(int accumedBefore)
{
    std::unique_ptr<CTestSequence> sequence;
    if (seed) {
        TestSequenceSettings s;
        s.accumTimes = doc_.GetExpParam("AccumTimes", CParam(nullptr, 0)).GetInt();
        s.groupSize = doc_.GetExpParam("CommandGroupSize", CParam(nullptr, 0)).GetInt();
        s.groupNumParam = doc_.GetExpParam("CommandGroupNumParam", CParam(nullptr, 0)).GetInt();
        s.isBalanced = doc_.GetExpParam("IsBalanced", CParam(nullptr, 0)).GetInt();
        std::vector<std::vector<CParam>> rows;
        for (int i = 0; i < doc_.GetCommandCount(); ++i)
            rows.push_back(doc_.GetCommand(i));
        sequence = std::make_unique<CTestSequence>(rows, s, *seed);
    } else {
        sequence = std::make_unique<CTestSequence>(&doc_);
    }
    while (State().IsRunning()) {
        int i = sequence->Next(AtTrialStart());
        if (i < 0)
            break;
        ApplyCommand(i);
        int r = RunTrial(SpareTrial());
        if (r == TRIAL_END || r == TRIAL_REPEAT) {
            StoreTrial(i, sequence->GetRepeat() + accumedBefore);
            if (r == TRIAL_END) {
                sequence->MarkDone();
                // Counted as the repeats are done, so that "Accum:" moves during the run. No
                // commands give -1: nothing was recorded, nothing to add.
                doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0)) =
                    accumedBefore + std::max(sequence->GetMaxRepeats(), 0);
            }
        } else if (r == TRIAL_FAIL) {
            ShowFailedAttempt();
        }
    }
}

void CTestRun::RunInOrder(const CTestSettings& settings, int accumedBefore)
{
    int count = doc_.GetCommandCount();
    for (int rep = 0; rep < settings.accumTimes && State().IsRunning(); ++rep) {
        int i = 0;
        while (i < count && State().IsRunning()) {
            ApplyCommand(i);
            int r = RunTrial(SpareTrial());
            if (r != TRIAL_FAIL) {
                StoreTrial(i, rep + accumedBefore);
                if (r != TRIAL_REPEAT)
                    ++i;
            } else {
                ShowFailedAttempt();
            }
        }
        AddAccumedTimes(1);
    }
}

namespace {

std::string OutcomeName(int outcome)
{
    static const char* const names[] = {"TRIAL_NONE", "TRIAL_EARLY", "TRIAL_HIT",  "TRIAL_MISS",
                                        "TRIAL_CONTINUE", "TRIAL_END", "TRIAL_FAIL", "TRIAL_REPEAT"};
    if (outcome >= 0 && outcome < static_cast<int>(std::size(names)))
        return Format("%s (%d)", names[outcome], outcome);
    return FormatInt(outcome);
}

// The run waits for the task to end a trial whose recording has ended, or for a pass that
// does not stop on an error: each said once a trial, after a while, in the log and the status
// bar, which it leaves when the wait is over.
class CWaitNotice {
public:
    explicit CWaitNotice(COrvixDoc& doc) : doc_(doc) {}
    ~CWaitNotice()
    {
        if (!shown_.empty())
            doc_.ShowStatusMessage(std::string());
    }
    CWaitNotice(const CWaitNotice&) = delete;
    CWaitNotice& operator=(const CWaitNotice&) = delete;

    // The outcome of a pass that did not end the run's trial, and why it stopped ("" when it
    // went through).
    void Pass(int outcome, const std::string& failure)
    {
        uint32_t now = TickMs();
        if (outcome != TRIAL_CONTINUE) {
            if (!waiting_)
                since_ = now;
            waiting_ = true;
            returned_ = outcome;
        }
        if (failure.empty()) {
            failing_ = false;
            if (!shown_.empty() && shown_ == failingText_)
                Show(std::string());
        } else if (!failing_) {
            failing_ = true;
            failingSince_ = now;
        }
        if (failing_ && failingText_.empty() && now - failingSince_ >= CTestRun::kWaitNoticeMs) {
            failingText_ = Format("The Test run waits: every pass of the task for %u s stopped on an error (the last: "
                                  "%s); the trial goes on once a pass goes through (Stop ends the run).",
                                  (now - failingSince_) / 1000, failure.c_str());
            Tell(failingText_);
        }
        if (!waiting_ || told_ || now - since_ < CTestRun::kWaitNoticeMs)
            return;
        told_ = true;
        const std::string returned = OutcomeName(returned_);
        // Short enough for the status bar beside its panes; the log has the whole of it.
        Tell(Format("The Test run waits: the task ended the trial's recording %u s ago and returns %s "
                    "where the run waits for TRIAL_END, TRIAL_REPEAT or TRIAL_FAIL (Stop ends the run).",
                    (now - since_) / 1000, returned.c_str()),
             "Test run waiting: the task returns " + returned + " (the log says more)");
    }

private:
    // The log's line; the status bar's, when it needs a shorter one.
    void Tell(const std::string& text, const std::string& shortText = std::string())
    {
        doc_.AddLogLine(text);
        Show(shortText.empty() ? text : shortText);
    }
    void Show(const std::string& text)
    {
        shown_ = text;
        doc_.ShowStatusMessage(text);
    }

    COrvixDoc& doc_;
    bool waiting_ = false;
    bool told_ = false;
    uint32_t since_ = 0;
    int returned_ = TRIAL_CONTINUE; // the last outcome that was not TRIAL_CONTINUE
    bool failing_ = false;          // the passes stop on an error, since failingSince_
    uint32_t failingSince_ = 0;
    std::string failingText_;       // told (once a trial)
    std::string shown_;             // on the status bar
};

} // namespace

int CTestRun::RunTrial(CTrial* trial)
{
    engine_.SetPendingTrial(trial);
    CWaitNotice wait(doc_);
    for (;;) {
        // The passes wait while the experiment is off or a scene loads.
        if (State().IsOn()) {
            if (!engine_.IsSwitchJoystick())
                doc_.ApplyAnalogInputs();
            int s = engine_.Step();
            lastOutcome_ = s;
            if (s == TRIAL_END || s == TRIAL_FAIL)
                return s;
            if (s == TRIAL_REPEAT) {
                trial->activeChannels = 0;
                // Inside the run a box would stall the trials: the problem goes to the log.
                if (std::string problem = trial->ComputeResponse(0); !problem.empty())
                    doc_.AddLogLine(problem);
                return s;
            }
            wait.Pass(s, engine_.PassFailure());
            engine_.SampleEye();
            doc_.UpdateAllViews(nullptr, HINT_PASS);
            if (!Pump(kPassWaitMs)) {
                StopToQuit();
                return TRIAL_FAIL;
            }
            if (!State().IsRunning())
                return TRIAL_FAIL;
        } else {
            // The experiment was switched off: wait until it is on again or the run stops.
            if (!Pump(kPauseWaitMs)) {
                StopToQuit();
                return TRIAL_FAIL;
            }
            if (State().IsOn() || !State().IsRunning())
                return TRIAL_FAIL;
        }
    }
}

bool CTestRun::Pump(int maxWaitMs)
{
    return host_.PumpRunEvents(maxWaitMs) && !(watch_ && watch_->QuitRequested());
}

void CTestRun::StopToQuit()
{
    quitRequested_ = true;
    if (State().IsRunning())
        State().SetRun(RunState::Stopping);
}

void CTestRun::Finish(int trialsBefore)
{
    RestoreParams();
    int accumed = doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0)).GetInt();
    bool grew = doc_.GetTrialCount() > trialsBefore;
    // Trials recorded are saveable however the run ended (a run whose trials were all
    // repeated counts no repeat); a run that recorded nothing leaves a document without
    // unsaved trials with nothing to save.
    if (grew)
        doc_.SetModifiedFlag(true);
    else if (accumed == 0 && !doc_.HasUnsavedTrials())
        doc_.SetModifiedFlag(false);
    Abandon();
    engine_.TurnOnFig();
    engine_.TurnOffTarget();
    host_.RunFinished(accumed > 0, grew);
}

void CTestRun::Abandon()
{
    // The runner must not fill or hold the spare trial once it is gone.
    engine_.SetPendingTrial(nullptr);
    if (spare_) {
        engine_.EndTrial();
        spare_.reset();
    }
    // The counter counts only while trials of a run need it.
    engine_.StopSpikeCounter();
    State().SetRun(RunState::Idle);
}

bool CTestRun::Discard()
{
    int a = doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0)).GetInt();
    // With no repeat recorded the rule below would take every trial of the document.
    if (a <= 0)
        return false;
    for (int i = doc_.GetTrialCount() - 1; i >= 0; --i)
        if (doc_.GetTrial(i)->repetition >= a - 1)
            doc_.RemoveTrial(i);
    doc_.GetExpParam("AccumedTimes", CParam(nullptr, 0)) = std::max(a - 1, 0);
    doc_.SetModifiedFlag(true);
    doc_.UpdateAllViews(nullptr, HINT_REBUILD);
    doc_.UpdateChannelRates(nullptr);
    return true;
}

} // namespace orvix
