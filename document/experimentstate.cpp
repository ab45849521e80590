#include "document/experimentstate.h"

#include <algorithm>

namespace orvix {

void CExperimentState::Change(ExpState experiment, RunState run, Busy busy)
{
    if (experiment == experiment_ && run == run_ && busy == busy_)
        return;
    experiment_ = experiment;
    run_ = run;
    busy_ = busy;
    // A listener may leave while it is told: each is looked up again before its turn.
    const std::vector<IStateListener*> listeners = listeners_;
    for (IStateListener* listener : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            listener->OnStateChanged(*this);
}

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
    state_.Change(state_.experiment_, state_.run_, busy);
}

CExperimentState::CBusyScope::~CBusyScope() { state_.Change(state_.experiment_, state_.run_, before_); }

} // namespace orvix
