// The task runner as the task language's host: what the built-in functions do to the
// document, the current trial, the renderer and the devices.
#include <algorithm>
#include <cstdint>

#include <QGuiApplication>

#include "document/orvixdoc.h"
#include "io/deviceio.h"
#include "model/trial.h"
#include "platform/devices/virtualkeys.h"
#include "platform/runtime/clock.h"
#include "platform/text/numbers.h"
#include "runner/taskrunner.h"

namespace orvix {

// ---- Compilation ----

int CTaskRunner::FindBehavParam(const std::string& name)
{
    if (!doc_)
        return -1;
    CParam none;
    return doc_->FindBehavParam(name.c_str(), false, none);
}

int CTaskRunner::FindGraphParam(const std::string& name) { return doc_ ? doc_->FindGraphParam(name.c_str()) : -1; }

void CTaskRunner::LogLine(const std::string& text)
{
    if (doc_)
        doc_->AddLogLine(text);
}

// ---- Parameters ----

int CTaskRunner::GetGraphParamCount() { return doc_ ? doc_->GetGraphParamCount() : 0; }
int CTaskRunner::GetGraphParamInt(int index) { return GraphInt(index); }

double CTaskRunner::GetGraphParamReal(int index)
{
    if (!doc_ || index < 0 || index >= doc_->GetGraphParamCount())
        return 0.0;
    return doc_->GetGraphParam(index).GetDouble();
}

int CTaskRunner::GetBehavParamCount() { return doc_ ? doc_->GetBehavParamCount() : 0; }
int CTaskRunner::GetBehavParamInt(int index) { return BehavInt(index, 0); }

double CTaskRunner::GetBehavParamReal(int index)
{
    if (!doc_ || index < 0 || index >= doc_->GetBehavParamCount())
        return 0.0;
    return doc_->GetBehavParam(index).GetDouble();
}

void CTaskRunner::SetGraphParamValue(int index, int value)
{
    if (!doc_ || index < 0 || index >= doc_->GetGraphParamCount())
        return;
    doc_->GetGraphParam(index) = value;
    doc_->UpdateGraphParamItem(index);
}

// ---- Renderer ----

void CTaskRunner::SendToObject(int objectId, const char* text, bool wait)
{
    if (objectId < 0 || objectId > 255)
        return;
    io_.SendCommand(objectId, text, wait);
}

void CTaskRunner::SendObjectCommand(int objectId, const std::string& text, bool wait)
{
    SendToObject(objectId, text.c_str(), wait);
}

void CTaskRunner::SendToNamed(int objectId, const char* param, const char* text, bool wait)
{
    if (objectId < 0)
        NoteIgnoredCall(std::string("sent nothing, as the scene has no graph parameter ") + param);
    SendToObject(objectId, text, wait);
}

void CTaskRunner::TurnOnTarget() { SendToNamed(targetId_, "TARGET", "1", false); }
void CTaskRunner::TurnOffTarget() { SendToNamed(targetId_, "TARGET", "0", false); }
void CTaskRunner::FlipTarget() { SendToNamed(targetId_, "TARGET", "2", false); }

void CTaskRunner::TurnOnFig()
{
    if (!io_.IsRendererRunning())
        return;
    SendToObject(resetId_, "0", false);
    SendToNamed(figureId_, "FIGURE", "1", true);
    nCurrentTime = static_cast<int>(TickMs());
    if (current_)
        AppendEvent(EVENT_FIG_ON);
}

void CTaskRunner::TurnOffFig()
{
    if (!io_.IsRendererRunning())
        return;
    SendToNamed(figureId_, "FIGURE", "0", true);
    nCurrentTime = static_cast<int>(TickMs());
    if (current_)
        AppendEvent(EVENT_FIG_OFF);
}

// ---- Subject, eye and devices ----

int CTaskRunner::OnFP()
{
    int units = BehavInt(behavIndex_[B_UNITSPERDEG], 60);
    if (units == 0)
        units = 60;
    int64_t x = DoubleToInt(eyeH_ * static_cast<float>(units));
    int64_t y = DoubleToInt(eyeV_ * static_cast<float>(units));
    int64_t dx = x - GraphInt(tposH_);
    int64_t dy = y - GraphInt(tposV_);
    int64_t r = BehavInt(behavIndex_[B_FPWINRAD], 300);
    // 64 bits: a far-off eye must not wrap back into the window.
    return dx * dx + dy * dy < r * r ? 1 : 0;
}

int CTaskRunner::GetKeyPos() { return io_.ReadDigitalInput(); }

void CTaskRunner::DoEarlyAct()
{
    io_.PulseEarly();
    CountAction(false);
}

void CTaskRunner::DoHitAct()
{
    io_.PulseHit();
    CountAction(true);
}

void CTaskRunner::DoMissAct()
{
    io_.PulseMiss();
    CountAction(false);
}

int CTaskRunner::ReadAICh_mv(int channel, int gainCode)
{
    int mv = io_.ReadMillivolts(channel, gainCode);
    if (!io_.HasAnalogInput())
        NoteIgnoredCall(Format("read %d, as there is no analog-input board", mv));
    else if (int status = io_.GetAnalogStatus())
        NoteIgnoredCall(Format("read %d, the reading before, as the board refused the read (error %d)", mv, status));
    return mv;
}

int CTaskRunner::KeyDown(int virtualKey)
{
    if (const std::optional<bool> down = frame_.IsKeyDown(virtualKey))
        return *down ? 1 : 0;
    // Without the main frame's keyboard: the Shift and Ctrl keys as the window system reports
    // them now (no side named, so either side reads as both); other keys read as up.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 0;
    const Qt::KeyboardModifiers now = QGuiApplication::queryKeyboardModifiers();
    HeldModifiers held;
    held.shift = now.testFlag(Qt::ShiftModifier);
    held.control = now.testFlag(Qt::ControlModifier);
    return std::max(ModifierKeyDown(virtualKey, held), 0);
}

// ---- Trial and document ----

int CTaskRunner::Recording() { return state_.IsRunning() ? 1 : 0; }

bool CTaskRunner::IsRecordingTrial(const char* what)
{
    if (current_ && startedThisPass_) {
        // The runner started the trial before this pass: what the task saves now belongs to
        // the trial before, whose recording ended a pass ago, and would be stored in this one.
        NoteIgnoredCall(Format("%s, as trial %d began at this pass, before the task ran (a trial takes values from "
                               "its second pass to the pass that returns its outcome)",
                               what, doc_ ? doc_->GetTrialCount() + 1 : 1));
        return false;
    }
    if (current_)
        return true;
    // Outside a run nothing is ever recorded; in a run it is a call at the wrong moment once a
    // trial's recording has ended (before the run's first trial, the task finishes what it
    // was doing when the run started: nothing of that is wanted).
    if (recordingEnded_ && Recording())
        NoteIgnoredCall(std::string(what) + ", as no trial was being recorded (a recording ends with the pass that "
                        "returns an outcome other than TRIAL_CONTINUE)");
    return false;
}

void CTaskRunner::SaveKeyState(int keyCode)
{
    if (!IsRecordingTrial("stored nothing"))
        return;
    current_->keyTimes.push_back(static_cast<uint32_t>(nCurrentTime) - trialStart_);
    current_->keyCodes.push_back(static_cast<uint16_t>(keyCode));
}

void CTaskRunner::SaveResponse(const std::array<int, 5>& v, bool showOnPage)
{
    // Only a trial being recorded has a line on the response page: the passes before and
    // after a run record nothing, and the page shows exactly the run's trials.
    if (!IsRecordingTrial("stored nothing"))
        return;
    current_->SetResponse(v[0], v[1], v[2], v[3], v[4]);
    if (showOnPage && doc_)
        doc_->AddTrialResult(v[0], v[1], v[2], v[3], v[4]);
}

void CTaskRunner::FPUpdate(int flag)
{
    if (doc_)
        doc_->UpdateAllViews(nullptr, flag ? HINT_EYE_SAMPLING_ON : HINT_EYE_SAMPLING_OFF);
}

void CTaskRunner::FPCircle(int a, int b, int c, int d)
{
    frame_.FPCircle(a, b, c, d);
}

void CTaskRunner::FPRectangle(int a, int b, int c, int d, int e)
{
    frame_.FPRectangle(a, b, c, d, e);
}

} // namespace orvix
