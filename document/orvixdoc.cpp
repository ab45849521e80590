#include "document/orvixdoc.h"

#include "io/deviceio.h"
#include "platform/runtime/notices.h"
#include "platform/settings/registry.h"

namespace orvix {

COrvixDoc::COrvixDoc(IDocHost& host) : ownRecords_(*this), host_(host)
{
    // What the settings file and the disks could not give or take goes to this document's log.
    SetNoticeReporter(this, [this](const std::string& line) { AddLogLine(line); });
    ReadRegistry();
    curTestType_ = -1;
    trialRecords_ = &ownRecords_;
}

COrvixDoc::~COrvixDoc()
{
    RemoveNoticeReporter(this);
    if (experiment_)
        experiment_->Detach(*this);
}

CDeviceIO* COrvixDoc::Devices() const { return experiment_ ? &experiment_->DeviceIO() : nullptr; }

bool COrvixDoc::IsRendererRunning() const { return experiment_ && experiment_->DeviceIO().IsRendererRunning(); }

void COrvixDoc::LoadRunnerParameters()
{
    if (experiment_)
        experiment_->LoadParameters();
}

} // namespace orvix
