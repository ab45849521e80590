// CExperimentState: what the experiment, its test run and a replay are doing, held in one
// place. The experiment owns it; whoever changes it does so through Change, and whoever
// follows it (the main loop, the menus, the Test and Play back pages, the thread's priority)
// listens. Nobody else keeps a copy of it.
#pragma once
#include <cstdint>
#include <vector>

namespace orvix {

// The experiment passes. The run flag's numbers (0, -1, 1) are mapped by RunFlag and
// SetRunFlag only; the task runner offers them to the tests.
enum class ExpState {
    Off,     // no passes: never enabled, paused, or the renderer link is down
    Loading, // a scene load waits for the renderer's parameter definitions
    On,      // the main loop, or a test run, makes experiment passes
};

// What drives the renderer besides the main loop: the Test page's run, which records trials
// into the document, or the Play back page's replay of recorded trials. One at a time.
enum class RunState {
    Idle,
    Running,
    Stopping,  // Stop was asked (or the program is to quit): the run finishes its loop
    Replaying, // recorded trials go to the renderer; nothing else drives it meanwhile
};

// A wait that serves events meanwhile, during which nothing may switch the experiment on
// again or load another scene, and the main loop makes no pass.
enum class Busy {
    None,
    Switching,   // "&Enable" connects and waits for the renderer and its scene
    Scene,       // a scene loads: from the request until the user's values are back
    Definitions, // a scene's graph-parameter definitions are being read
};

// How a scene load ended.
enum class SceneLoad {
    Loaded,       // the scene's graph-parameter definitions came: the experiment is on
    NoAnswer,     // they did not come in time, or the link refused the name: it is off
    RendererGone, // the renderer went away meanwhile
    Refused,      // not asked for: another scene still loads, or there is no renderer link
    Quit,         // a request to quit ended the wait
};

class CExperimentState;

class IStateListener {
public:
    virtual ~IStateListener() = default;
    // Told after every change, with the state as it is now.
    virtual void OnStateChanged(const CExperimentState& state) = 0;
};

class CExperimentState {
public:
    ExpState Experiment() const { return experiment_; }
    RunState Run() const { return run_; }
    Busy Waiting() const { return busy_; }

    bool IsOn() const { return experiment_ == ExpState::On; }
    bool IsLoading() const { return experiment_ == ExpState::Loading; }
    bool IsOff() const { return experiment_ == ExpState::Off; }
    // A test run records into the document, also while it finishes after Stop.
    bool IsRunGoing() const { return run_ == RunState::Running || run_ == RunState::Stopping; }
    // A test run goes on: no Stop asked.
    bool IsRunning() const { return run_ == RunState::Running; }
    bool IsReplaying() const { return run_ == RunState::Replaying; }
    bool IsBusy() const { return busy_ != Busy::None; }
    // The main loop's own passes: the experiment is on, no test run or replay drives the
    // renderer and no wait serves events. A test run may start exactly then.
    bool PassesRun() const { return IsOn() && run_ == RunState::Idle && !IsBusy(); }
    // A test run makes passes: the thread goes at raised priority.
    bool RunMakesPasses() const { return IsRunGoing() && IsOn(); }
    // A test run ended (by itself or by Stop) less than `ms` ago.
    bool RunEndedWithin(uint32_t ms) const;

    // The one change of the state; the listeners are told when anything differs. A change
    // the design does not have is refused (false, nothing changes): a test run starts only
    // from Idle with the experiment on and no wait, a replay only from Idle with no wait,
    // Stopping comes only from Running, and a run or a replay ends only in Idle. Every
    // listener is told even when one throws; the first exception goes on afterwards.
    bool Change(ExpState experiment, RunState run, Busy busy);
    bool SetExperiment(ExpState experiment) { return Change(experiment, run_, busy_); }
    bool SetRun(RunState run) { return Change(experiment_, run, busy_); }

    // The run flag as the task runner's numbers have it: 0 off, 1 on, -1 loading.
    int RunFlag() const;
    void SetRunFlag(int flag);

    void AddListener(IStateListener* listener);
    void RemoveListener(IStateListener* listener);

    // Busy for the life of a scope; the wait before comes back at its end, however it ends.
    class CBusyScope {
    public:
        CBusyScope(CExperimentState& state, Busy busy);
        ~CBusyScope();
        CBusyScope(const CBusyScope&) = delete;
        CBusyScope& operator=(const CBusyScope&) = delete;

    private:
        CExperimentState& state_;
        Busy before_;
    };

private:
    static bool RunMayChange(RunState from, RunState to, ExpState experiment, Busy busy);

    ExpState experiment_ = ExpState::Off;
    RunState run_ = RunState::Idle;
    Busy busy_ = Busy::None;
    bool runEnded_ = false;
    uint32_t runEndedAt_ = 0;
    std::vector<IStateListener*> listeners_;
};

} // namespace orvix
