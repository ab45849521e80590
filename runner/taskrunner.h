// CTaskRunner: the experiment engine, one step per main-loop pass. It compiles the task
// file, evaluates its TaskEntry once per pass, records the task's state changes into the
// current trial and ends the trial on an outcome. It switches the experiment off (in the
// experiment's state) when it cannot go on. It is the task language's host: the built-in
// functions reach the document, the trial and the devices through it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "document/experimentstate.h"
#include "platform/runtime/random.h"
#include "tasklang/taskcompiler.h"
#include "tasklang/taskhost.h"

namespace orvix {

class CDeviceIO;
class COrvixDoc;
class CTrial;

enum TrialOutcome {
    TRIAL_NONE = 0,
    TRIAL_EARLY = 1,
    TRIAL_HIT = 2,
    TRIAL_MISS = 3,
    TRIAL_CONTINUE = 4,
    TRIAL_END = 5,
    TRIAL_FAIL = 6,
    TRIAL_REPEAT = 7,
};

enum TaskState { STATE_ITI = 0, STATE_FOREP = 3, STATE_ISI = 18 };

// The main frame's and the keyboard's part of the built-ins, which the program hands in when
// it builds the experiment.
class ITaskFrame {
public:
    virtual ~ITaskFrame() = default;
    // Shapes drawn on the eye-position view.
    virtual void FPCircle(int x, int y, int radius, int colour) = 0;
    virtual void FPRectangle(int x, int y, int width, int height, int colour) = 0;
    // Whether a key (a virtual key code) is down, as the frame's keyboard saw it; nothing
    // without a frame that watches the keyboard.
    virtual std::optional<bool> IsKeyDown(int virtualKey) = 0;
};

class CTaskRunner : public ITaskHost {
public:
    static constexpr int kLatencyBins = 10000;
    static constexpr const char* kDefaultTaskFile = "c:\\orvix\\task\\Task.c";

    // The runner works the devices and the renderer link of this I/O layer, within the
    // experiment's state; it draws and reads keys through the frame.
    CTaskRunner(CDeviceIO& io, CExperimentState& state, ITaskFrame& frame);
    ~CTaskRunner() override;
    CTaskRunner(const CTaskRunner&) = delete;
    CTaskRunner& operator=(const CTaskRunner&) = delete;

    // Trials belong to the document: another document (or none) leaves no trial behind.
    void SetDocument(COrvixDoc* doc)
    {
        if (doc != doc_)
            current_ = pending_ = nullptr;
        doc_ = doc;
    }
    COrvixDoc* GetDocument() const { return doc_; }
    CDeviceIO& GetDeviceIO() const { return io_; }

    CExperimentState& State() const { return state_; }
    // The run flag in its numbers (0 off, 1 on, -1 loading), as the experiment's state has it.
    int GetRunFlag() const { return state_.RunFlag(); }
    void SetRunFlag(int flag) { state_.SetRunFlag(flag); }

    // Counts per second of the high-resolution counter.
    double GetPerformanceFrequency() const;

    // Finds the parameters the runner uses (adding missing behaviour parameters with their
    // defaults), then asks for the task file to be loaded. The document argument, when
    // given, becomes the runner's document.
    void LoadParameters();
    void LoadParameters(COrvixDoc* doc);
    bool IsSwitchJoystick() const;

    // ---- Passes and trials ----
    // One pass; returns the trial outcome of TaskEntry (TRIAL_CONTINUE while it runs on).
    int Step();
    // The trial the next trial start fills (not owned); null at the end of a run.
    void SetPendingTrial(CTrial* trial)
    {
        pending_ = trial;
        if (!trial)
            recordingEnded_ = false;
    }
    CTrial* GetPendingTrial() const { return pending_; }
    CTrial* GetCurrentTrial() const { return current_; }
    int StartTrial();
    int EndTrial();
    void CollectSpikes();
    void SampleEye();
    bool IsIdle() const { return nTaskState == 0; }

    // ---- The task file ----
    // Loads the task file now, or at the next quiet moment when a test runs.
    void RequestReload();
    bool IsReloadRequested() const { return reloadRequested_; }
    void LoadTaskFile();
    // The name LoadTaskFile would load.
    std::string GetTaskFileName();
    bool HasProgram() const { return compiler_.GetProgram() != nullptr; }
    CTaskCompiler& Compiler() { return compiler_; }
    CTaskSymbol* FindSymbol(const std::string& name) { return compiler_.Symbols().FindSymbol(name); }

    // ---- Eye position ----
    float GetFPH() override { return eyeH_; }
    float GetFPV() override { return eyeV_; }
    int GetRawFPH() const { return rawH_; }
    int GetRawFPV() const { return rawV_; }

    // ---- Display texts ----
    // "BACK", "CENTER", "FORTH", "LEFT", "RIGHT" by the last input byte; any other byte
    // keeps the previous text.
    const std::string& GetKeyPosName();
    // The event name of the task state (0..19), else its number.
    std::string GetStateName() const;
    static std::string StateName(int state);

    // ---- Loop-latency histogram ----
    void StartLatencyMeasurement();
    void ReportLatency();
    bool IsMeasuringLatency() const { return latencyMeasuring_; }
    // Passes counted in bin ms (0 without a histogram).
    int GetLatencyCount(int ms) const;

    // Hits and outcome actions of the session, shown in the status bar; a new document
    // starts them again.
    int GetHitCount() const { return hitCount_; }
    int GetActionCount() const { return actionCount_; }
    void ResetActionCounts() { hitCount_ = actionCount_ = 0; }
    // An outcome action fired; a hit counts as a hit too.
    void CountAction(bool hit)
    {
        ++actionCount_;
        if (hit)
            ++hitCount_;
    }
    // ---- Loop timing (the I/O layer restarts the measurement at an acknowledgement) ----
    int64_t GetLastLoopTime() const { return lastLoopTime_; }
    void SetLastLoopTime(int64_t counter) { lastLoopTime_ = counter; }

    void SeedRandom(uint32_t seed) { random_.Seed(seed); }

    // Bound to the task variables of the same names.
    int nTaskState = 0;
    int nKeyPos = 'C';
    int nCurrentTime = 0;

    // ---- ITaskHost ----
    int FindBehavParam(const std::string& name) override;
    int FindGraphParam(const std::string& name) override;
    void LogLine(const std::string& text) override;
    void NoteIgnoredCall(const std::string& why) override { compiler_.Messages().NoteIgnoredCall(why); }
    TaskBoundVariables BoundVariables() override { return {&nCurrentTime, &nKeyPos, &nTaskState}; }
    int GetGraphParamCount() override;
    int GetGraphParamInt(int index) override;
    double GetGraphParamReal(int index) override;
    int GetBehavParamCount() override;
    int GetBehavParamInt(int index) override;
    double GetBehavParamReal(int index) override;
    void SetGraphParamValue(int index, int value) override;
    void SendObjectCommand(int objectId, const std::string& text, bool wait) override;
    void TurnOnTarget() override;
    void TurnOffTarget() override;
    void FlipTarget() override;
    void TurnOnFig() override;
    void TurnOffFig() override;
    int OnFP() override;
    int GetKeyPos() override;
    void DoEarlyAct() override;
    void DoHitAct() override;
    void DoMissAct() override;
    int ReadAICh_mv(int channel, int gainCode) override;
    int KeyDown(int virtualKey) override;
    int NextRandom() override { return random_.Next(); }
    int Recording() override;
    void SaveKeyState(int keyCode) override;
    void SaveResponse(const std::array<int, 5>& values, bool showOnPage) override;
    void FPUpdate(int flag) override;
    void FPCircle(int a, int b, int c, int d) override;
    void FPRectangle(int a, int b, int c, int d, int e) override;

    // Why the last pass stopped on an error, as the log told it; "" when it went through.
    const std::string& PassFailure() { return compiler_.Messages().LastFailure(); }

private:
    enum CalIndex { CAL_DTOAH, CAL_H0, CAL_DTOAV, CAL_V0, CAL_DTOAH2, CAL_DTOAV2, CAL_COUNT };
    enum BehavIndex { B_FPWINRAD, B_SWITCHJOYSTICK, B_ANALYSISTIME, B_UNITSPERDEG, B_COUNT };

    // Behaviour parameter values by a kept index; def when the index is stale or missing.
    int BehavInt(int index, int def) const;
    float BehavFloat(int index, float def) const;
    int GraphInt(int index) const;
    // Object ids travel in one byte: anything else is not sent.
    void SendToObject(int objectId, const char* text, bool wait);
    // The same to the object of a graph parameter the runner looks for (RESET, TARGET,
    // FIGURE); a task's call is told when the scene has no such parameter.
    void SendToNamed(int objectId, const char* param, const char* text, bool wait);
    // A task's call that records into the trial: told when it comes after the recording of a
    // run's trial ended, or in the first pass of a trial that started before that pass.
    bool IsRecordingTrial(const char* what);
    // A pass that stopped on an error again drops what it recorded into the trial.
    void DropRecordsAfter(size_t events, size_t keys);
    // A failure the user should hear of: a message box, except inside a pass, where a
    // box would stall the loop; there it becomes a log line.
    void Report(const std::string& text);
    void AppendEvent(uint8_t code);
    // Adds the samples to the current trial and computes the eye position from the last.
    void TakeEyeSamples(const std::vector<uint16_t>& samples);

    CDeviceIO& io_;
    int calIndex_[CAL_COUNT] = {-1, -1, -1, -1, -1, -1};
    int tposH_ = -1, tposV_ = -1;
    int behavIndex_[B_COUNT] = {-1, -1, -1, -1};
    int resetId_ = -1, targetId_ = -1, figureId_ = -1;
    CTrial* current_ = nullptr;
    COrvixDoc* doc_ = nullptr;
    uint32_t trialStart_ = 0;
    int rawH_ = 256, rawV_ = 128;
    float eyeH_ = 0.0f, eyeV_ = 0.0f;
    CTrial* pending_ = nullptr;
    CTaskCompiler compiler_;
    bool reloadRequested_ = false;
    std::unique_ptr<int[]> histogram_;
    int hitCount_ = 0;
    int actionCount_ = 0;
    int64_t lastLoopTime_ = 0;
    bool latencyMeasuring_ = false;
    CExperimentState& state_;
    ITaskFrame& frame_;
    int lastOutcome_ = TRIAL_NONE;
    bool inPass_ = false;
    // The current trial started in this pass, before the task ran.
    bool startedThisPass_ = false;
    // A trial of the run ended its recording and the next has not started.
    bool recordingEnded_ = false;
    std::string keyPosName_;
    CRandom15 random_;
};

} // namespace orvix
