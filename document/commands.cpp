// The document's menu commands, channel selection and rates, and what it tells its
// observers for the control panel and the channel bar (nothing while nobody listens).
#include <ctime>

#include "document/orvixdoc.h"

#include "io/deviceio.h"

#include "platform/files/logmirror.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {
// Cell ids name the cell in data-file names as the letters a..z.
constexpr int kMaxCellId = 26;
} // namespace

// Maps a menu id to a channel: ID_CHANNEL_1 .. ID_CHANNEL_1 + 6 give channels 1 .. 7, ID_CHANNEL_0
// gives 0, and any other id gives -1. For example, ID_CHANNEL_1 + 2 gives channel 3.
int COrvixDoc::ChannelOfCommand(int id)
{
    if (id >= ID_CHANNEL_1 && id <= ID_CHANNEL_1 + 6)
        return id - ID_CHANNEL_1 + 1;
    if (id == ID_CHANNEL_0)
        return 0;
    return -1;
}

bool COrvixDoc::OnCommand(int id)
{
    // Channel ids are tested before the switch, so an id in the channel range never reaches the
    // cases below.
    int channel = ChannelOfCommand(id);
    if (channel >= 0) {
        OnSelectChannel(channel);
        return true;
    }
    switch (id) {
    case ID_RESET_PARAMETERS: OnResetParameters(); return true;
    case ID_SAVE_PARAMETERS: OnSaveParameters(); return true;
    case ID_ENABLE: OnEnable(); return true;
    case ID_TRANSFORM: OnTransform(); return true;
    case ID_LOAD_FORMAT: OnLoadFormat(); return true;
    case ID_FILE_MERGING_MODE: OnFileMergingMode(); return true;
    default: return false;
    }
}

bool COrvixDoc::OnUpdateCommand(int id, bool& enabled, bool& checked) const
{
    // The same channel-first order as OnCommand, so a channel entry is always enabled and is
    // checked only for the selected channel.
    int channel = ChannelOfCommand(id);
    if (channel >= 0) {
        enabled = true;
        checked = OnUpdateSelectChannel(channel);
        return true;
    }
    switch (id) {
    case ID_ENABLE:
        enabled = true;
        checked = OnUpdateEnable();
        return true;
    case ID_LOAD_FORMAT:
        enabled = true;
        checked = loadFormat == 1;
        return true;
    case ID_FILE_MERGING_MODE:
        // Merging and ridge switching stay disabled until the document holds at least one stimulus
        // command.
        enabled = GetCommandCount() > 0;
        checked = mergeMode != 0;
        return true;
    case ID_SWITCH_RIDGE:
        enabled = GetCommandCount() > 0;
        checked = false;
        return true;
    default:
        return false;
    }
}

void COrvixDoc::OnTransform()
{
    std::string name, expression, problem;
    // A message appears only when the user confirmed the dialog, the insertion failed and a reason
    // was given. A cancelled dialog or a failure without a reason shows nothing.
    if (UI().AskTransform(name, expression) && !InsertExpressionColumn(name, expression, false, true, &problem)
        && !problem.empty())
        MessageBox(problem);
}

void COrvixDoc::OnSelectChannel(int n)
{
    // Toggles the selection: choosing the channel already selected clears it to -1. With 3
    // selected, channel 3 gives -1 and channel 5 gives 5.
    selectedChannel_ = selectedChannel_ == n ? -1 : n;
    UpdateAllViews(nullptr, HINT_REBUILD);
}

// ---- Log and observers ----

void COrvixDoc::AddLogLine(const std::string& text)
{
    // "HH:MM:SS: " takes 10 characters plus the terminator, which fits in 16.
    char stamp[16];
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%H:%M:%S: ", &local);
    std::string line = stamp + text;
    // The mirror and every observer get the same line, stamp included.
    MirrorLogLine(line);
    Notify([&](IDocObserver& o) { o.OnLogLine(line); });
}

void COrvixDoc::ShowStatusMessage(const std::string& text)
{
    Notify([&](IDocObserver& o) { o.OnStatusMessage(text); });
}

void COrvixDoc::UpdateBehavParamItem(int i)
{
    // A negative index, such as a failed Find from the name overload, notifies nobody.
    if (i >= 0)
        Notify([&](IDocObserver& o) { o.OnParamChanged(KIND_BEHAV, i); });
}

// A null name is looked up as the empty string.
void COrvixDoc::UpdateBehavParamItem(const char* name) { UpdateBehavParamItem(behav_.Find(name ? name : "")); }

void COrvixDoc::UpdateGraphParamItem(int i)
{
    if (i >= 0)
        Notify([&](IDocObserver& o) { o.OnParamChanged(KIND_GRAPH, i); });
}

void COrvixDoc::RefreshBehavPage()
{
    // Index -1 tells observers that the whole behaviour page changed, not a single item.
    Notify([&](IDocObserver& o) { o.OnParamChanged(KIND_BEHAV, -1); });
}

void COrvixDoc::UpdateStatVariables(int arg)
{
    Notify([&](IDocObserver& o) { o.OnTableColumnsChanged(arg); });
}

void COrvixDoc::AddTrialResult(int r1, int r2, int r3, int r4, int status)
{
    std::array<int, 5> values{r1, r2, r3, r4, status};
    Notify([&](IDocObserver& o) { o.OnTrialResult(values); });
}

void COrvixDoc::ClearResponsePage()
{
    Notify([](IDocObserver& o) { o.OnResponsesCleared(); });
}

void COrvixDoc::ParametersChanged()
{
    // Runner parameters are reloaded before the views rebuild and the observers hear of the
    // change, so both see the new values.
    LoadRunnerParameters();
    UpdateAllViews(nullptr, HINT_PARAMS_RELOADED);
    Notify([](IDocObserver& o) { o.OnParametersChanged(); });
}

void COrvixDoc::SendGraphParam(int i)
{
    CDeviceIO* io = Devices();
    // Sends only when the parameter exists and devices are present. The table index also serves as
    // the command number.
    if (CParam* p = graph_.At(i); p && io)
        io->SendCommand(i, p->GetText().c_str(), false);
}

// ---- Trials and channels ----

bool COrvixDoc::GetTrialResponse(int i, int* r1, int* r2, int* r3, int* r4, int* status) const
{
    int v[5] = {0, 0, 0, 0, 0};
    // On false the output pointers are left untouched.
    if (!trialRecords_ || !trialRecords_->GetTrialResponse(i, v))
        return false;
    *r1 = v[0];
    *r2 = v[1];
    *r3 = v[2];
    *r4 = v[3];
    *status = v[4];
    return true;
}

void COrvixDoc::AddChannelResponses(const double responses[8])
{
    for (size_t c = 0; c < kChannelCount; ++c)
        if (responses[c] > 0)
            channelSums[c] += static_cast<float>(responses[c]);
}

void COrvixDoc::UpdateChannelRates(const CTrial* trial)
{
    if (trial && trialRecords_) {
        double responses[8];
        trialRecords_->GetChannelResponses(*trial, responses);
        AddChannelResponses(responses);
    }
    // A level is the channel's sum divided by the recorded trial count. For example, a sum of 40
    // over 8 trials gives 5. With no trials the divisor becomes 1, so the levels equal the sums.
    int n = GetRecordedTrialCount();
    if (n <= 0)
        n = 1;
    for (size_t c = 0; c < kChannelCount; ++c)
        channelLevels_[c] = DoubleToInt(channelSums[c] / static_cast<float>(n));
    Notify([&](IDocObserver& o) { o.OnChannelLevels(channelLevels_); });
}

void COrvixDoc::RecomputeChannelRates()
{
    // The sums are reset first, and nothing is published here: UpdateChannelRates(nullptr)
    // afterwards turns them into levels.
    channelSums.fill(0.0f);
    int count = GetRecordedTrialCount();
    if (count <= 0)
        return;
    // Each trial's response window is the behaviour parameter AnalysisTime, 800 when it is absent.
    const int window = GetBehavParam("AnalysisTime", CParam("", 800)).GetInt();
    for (int i = 0; i < count; ++i) {
        double responses[8];
        trialRecords_->ComputeChannelResponses(i, window, responses);
        AddChannelResponses(responses);
    }
}

void COrvixDoc::UpdateChannelDisplay(int n)
{
    // An out-of-range channel is ignored silently.
    if (n < 0 || n >= kChannelCount)
        return;
    Notify([&](IDocObserver& o) { o.OnChannelChanged(n); });
}

bool COrvixDoc::NextCell()
{
    if (mainChannel < 0 || mainChannel >= kChannelCount)
        return false;
    auto& cell = cellIds[static_cast<size_t>(mainChannel)];
    // Cell ids stop at 26, the letter z, so a main channel at 26 cannot advance.
    if (cell >= kMaxCellId) {
        MessageBox("The main channel already records cell z; there is no next cell.");
        return false;
    }
    ++cell;
    // The test type is set again with the new cell id. If that fails, the increment is undone so
    // the id stays as it was.
    if (!SetTestType(curTestType_)) {
        --cell;
        return false;
    }
    UpdateChannelDisplay(mainChannel);
    return true;
}

} // namespace orvix
