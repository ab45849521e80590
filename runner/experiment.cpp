#include "runner/experiment.h"

#include "document/orvixdoc.h"
#include "platform/devices/simsubject.h"
#include "platform/devices/spikesim.h"
#include "platform/runtime/clock.h"

namespace orvix {

CExperiment::CExperiment(ITaskFrame& frame) : runner(deviceIO, state, frame)
{
    console.SetDeviceIO(&deviceIO);
    deviceIO.SetConsole(&console);
    state.AddListener(this);
}

CExperiment::~CExperiment()
{
    Attach(nullptr);
    // The I/O layer's own destructor closes the link: nobody is left to tell.
    ending_ = true;
    state.RemoveListener(this);
}

void CExperiment::Attach(COrvixDoc* doc)
{
    if (doc_ && doc_ != doc)
        doc_->SetExperiment(nullptr);
    doc_ = doc;
    if (doc)
        doc->SetExperiment(this);
    deviceIO.SetHost(doc);
    runner.SetDocument(doc);
}

void CExperiment::StopRun()
{
    if (!ending_)
        state.SetExperiment(ExpState::Off);
}

void CExperiment::RestartLoopTiming()
{
    if (!ending_)
        runner.SetLastLoopTime(Clock().Counter());
}

void CExperiment::OnStateChanged(const CExperimentState& now)
{
    // Raised while a run makes passes; back at every end of it (Stop, an exception, a quit)
    // and while the experiment is switched off during the run.
    if (!now.RunMakesPasses()) {
        priority_.Restore();
        if (!now.IsRunGoing())
            toldNormalPriority_ = false;
        return;
    }
    std::string why;
    if (priority_.Raise(&why) == CThreadPriority::Raised::None && !why.empty() && !toldNormalPriority_) {
        toldNormalPriority_ = true;
        if (doc_)
            doc_->AddLogLine("The test runs at normal priority: " + why + ".");
    }
}

void CExperiment::LoadParameters() { runner.LoadParameters(doc_); }

void CExperiment::FeedSimulators(CSimulatedSubject* subject)
{
    if (subject && doc_)
        doc_->GetBehavParam("FPCalFrames", CParam("FPCalFrames", kDemoCalFrames));
    deviceIO.onCommandSent = [this, subject](int id, const std::string& text) {
        if (!doc_ || id < 0 || id >= doc_->GetGraphParamCount())
            return;
        const std::string& name = doc_->GetGraphParam(id).GetName();
        SpikeSimSee(name, text);
        if (subject)
            subject->See(name, text, TickMs());
    };
}

void CExperiment::Detach(COrvixDoc& doc)
{
    if (doc_ == &doc)
        Attach(nullptr);
}

} // namespace orvix
