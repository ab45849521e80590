/*
 * Keeps the experiment state, the run state and the busy mark together: Change lets through only
 * the run transitions RunMayChange allows, stamps when a run ends and tells each registered
 * listener. RunFlag and SetRunFlag map the experiment state to 1, -1 and 0. CBusyScope sets a busy
 * mark for its lifetime and restores the earlier one.
 */
#include "document/experimentstate.h"

#include <algorithm>
#include <exception>

#include "platform/runtime/clock.h"

namespace orvix {

bool CExperimentState::RunMayChange(RunState from, RunState to, ExpState experiment, Busy busy)
{
    if (from == to)
        return true;
    switch (from) {
    case RunState::Idle:
        // A run starts only while nothing is busy; recording also needs the experiment On, a
        // replay does not. For example, Idle to Running with the experiment Loading is refused.
        return busy == Busy::None
            && (to == RunState::Replaying || (to == RunState::Running && experiment == ExpState::On));
    case RunState::Running: return to == RunState::Stopping || to == RunState::Idle;
    case RunState::Stopping:
    case RunState::Replaying: return to == RunState::Idle;
    }
    return false;
}

bool CExperimentState::Change(ExpState experiment, RunState run, Busy busy)
{
    // Only the run transition is checked; the experiment state and busy mark may take any value.
    if (!RunMayChange(run_, run, experiment, busy))
        return false;
    if (experiment == experiment_ && run == run_ && busy == busy_)
        return true;
    // Stamps the moment a run that IsRunGoing reports returns to Idle; RunEndedWithin measures
    // from it.
    if (IsRunGoing() && run == RunState::Idle) {
        runEnded_ = true;
        runEndedAt_ = TickMs();
    }
    experiment_ = experiment;
    run_ = run;
    busy_ = busy;
    // A listener may leave while it is told: each is looked up again before its turn. One
    // that throws keeps none of the others from hearing of the change.
    std::exception_ptr first;
    const std::vector<IStateListener*> listeners = listeners_;
    for (IStateListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
            continue;
        try {
            listener->OnStateChanged(*this);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
    return true;
}

bool CExperimentState::RunEndedWithin(uint32_t ms) const { return runEnded_ && TickMs() - runEndedAt_ < ms; }

int CExperimentState::RunFlag() const
{
    switch (experiment_) {
    case ExpState::On: return 1;
    case ExpState::Loading: return -1;
    default: return 0;
    }
}

void CExperimentState::SetRunFlag(int flag)
{
    // Any flag other than 1 or -1 turns the experiment Off, the inverse of RunFlag.
    SetExperiment(flag == 1 ? ExpState::On : flag == -1 ? ExpState::Loading : ExpState::Off);
}

void CExperimentState::AddListener(IStateListener* listener)
{
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void CExperimentState::RemoveListener(IStateListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

CExperimentState::CBusyScope::CBusyScope(CExperimentState& state, Busy busy) : state_(state), before_(state.busy_)
{
    // Experiment and run stay as they are; the destructor puts back the busy value saved here, so
    // scopes nest.
    state_.Change(state_.experiment_, state_.run_, busy);
}

CExperimentState::CBusyScope::~CBusyScope()
{
    // A destructor must not throw: a listener's failure here was the listener's to report.
    try {
        state_.Change(state_.experiment_, state_.run_, before_);
    } catch (...) {
    }
}

} // namespace orvix
