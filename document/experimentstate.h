// CExperimentState: what the experiment and its test run are doing, held in one place. The
// experiment owns it; whoever changes it does so through Change, and whoever follows it
// (the main loop, the menus, the Test page, the thread's priority) listens. Nobody else
// keeps a copy of it.
#pragma once
#include <vector>

namespace orvix {

// The experiment passes. The run flag's numbers (0, -1, 1) are mapped by RunFlag and
// SetRunFlag only; the task runner offers them to the tests.
enum class ExpState {
    Off,     // no passes: never enabled, paused, or the renderer link is down
    Loading, // a scene load waits for the renderer's parameter definitions
    On,      // the main loop, or a test run, makes experiment passes
};

// The Test page's run, which records trials into the document.
enum class RunState {
    Idle,
    Running,
    Stopping, // Stop was asked (or the program is to quit): the run finishes its loop
};

// A wait that serves events meanwhile, during which nothing may switch the experiment on
// again or load another scene, and the main loop makes no pass.
enum class Busy {
    None,
    Switching,   // "&Enable" connects and waits for the renderer and its scene
    Definitions, // a scene's graph-parameter definitions are being read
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
    Busy Waiting() const { return busy_; }

    bool IsOn() const { return experiment_ == ExpState::On; }
    bool IsLoading() const { return experiment_ == ExpState::Loading; }
    bool IsOff() const { return experiment_ == ExpState::Off; }
    // A test run records into the document, also while it finishes after Stop.
    bool IsRunGoing() const { return run_ != RunState::Idle; }
    // A test run goes on: no Stop asked.
    bool IsRunning() const { return run_ == RunState::Running; }
    bool IsBusy() const { return busy_ != Busy::None; }
    // The main loop's own passes: the experiment is on, no test run makes its passes and no
    // wait serves events.
    bool PassesRun() const { return IsOn() && !IsRunGoing() && !IsBusy(); }
    // A test run makes passes: the thread goes at raised priority.
    bool RunMakesPasses() const { return IsRunGoing() && IsOn(); }

    // The one change of the state; the listeners are told when anything differs.
    void Change(ExpState experiment, RunState run, Busy busy);
    void SetExperiment(ExpState experiment) { Change(experiment, run_, busy_); }
    void SetRun(RunState run) { Change(experiment_, run, busy_); }

    // The run flag as the task runner's numbers have it: 0 off, 1 on, -1 loading.
    int RunFlag() const;
    void SetRunFlag(int flag);

    void AddListener(IStateListener* listener);
    void RemoveListener(IStateListener* listener);

    // Busy for the life of a scope; the state before comes back at its end, however it ends.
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
    ExpState experiment_ = ExpState::Off;
    RunState run_ = RunState::Idle;
    Busy busy_ = Busy::None;
    std::vector<IStateListener*> listeners_;
};

} // namespace orvix
