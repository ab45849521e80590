// The experiment switch ("&Enable"): the first use connects to the renderer, opens the
// devices and loads the scene; later uses pause and resume the experiment passes. Also the
// scene load itself and the manual stimulus control from the analog inputs.
#include <cerrno>
#include <memory>

#include "document/orvixdoc.h"
#include "io/deviceio.h"
#include "io/sockets.h"
#include "model/param.h"
#include "platform/runtime/clock.h"
#include "platform/text/numbers.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {
constexpr int kConsoleConnectMs = 5000;
} // namespace

void COrvixDoc::OnEnable()
{
    // A click while the switch still waits for the renderer or the scene, or while a scene's
    // definitions come, is one too many: it would start a second switch inside the first.
    if (State().IsBusy())
        return;
    host_.CreateControlPanel();
    if (!experiment_)
        return;
    CDeviceIO& io = experiment_->DeviceIO();

    // A test run's thread priority follows the switch (the experiment's state says so).
    if (io.IsRendererRunning()) {
        if (State().IsOff()) {
            State().SetExperiment(ExpState::On);
            io.ResetSerial();
            io.SetOutputBit2(true);
        } else if (State().IsOn()) {
            State().SetExperiment(ExpState::Off);
            io.StopSerial();
            io.SetOutputBit2(false);
        }
        return;
    }

    // Events are served while the switch waits: none may start a second switch inside it.
    CExperimentState::CBusyScope switching(State(), Busy::Switching);
    // Where no other copy can be asked, the user decides knowing it: the renderer and the
    // devices are never taken blind.
    if (const std::string why = host_.NoInstanceCheck(); !why.empty()
        && MessageBox("No check for other running copies can be made: " + why
                          + ".\nAnother copy of the Orvix program may be using the system resources.\n"
                            "Switch the experiment on anyway?",
                      MB_YESNO | MB_ICONWARNING)
               != IDYES)
        return;
    if (host_.AskOtherInstances()) {
        MessageBox("Only one copy of the Orvix program can access the system resources at the same time.\n"
                   "Please close other running Orvix programs first.");
        return;
    }
    std::string host = GetBehavParam("SGI", CParam("SGI", kDefaultRendererHost)).GetText();
    CConsoleSocket& console = experiment_->Console();
    if (!console.HasSocket())
        console.Create();
    int error = console.Connect(host, RendererConsolePort(), kConsoleConnectMs);
    if (error) {
        errno = error;
        MessageBox("Can't make a network connection with \"" + host + "\"\n" + GetSystemErrorText()
                   + "\nPlease check the network connection, then restart the program.");
        return;
    }
    if (!io.Open(this))
        return;

    uint32_t t0 = TickMs();
    while (!io.IsRendererRunning()) {
        if (TickMs() - t0 > kRendererStartMs)
            return;
        if (!host_.PumpMessages(kPumpSliceMs))
            return;
    }

    host_.SaveTestSettings();
    std::string scene = GetExpParam("IVFile", CParam("IVFile", 0)).GetText();
    const SceneLoad loaded = LoadScene(scene.c_str(), false);
    if (loaded != SceneLoad::Refused && loaded != SceneLoad::Quit) {
        RestoreParams(KIND_GRAPH);
        LoadInitParams(KIND_GRAPH);
        ParametersChanged();
        io.SetOutputBit2(true);
    }
}

bool COrvixDoc::OnUpdateEnable() const
{
    return State().IsOn() && IsRendererRunning();
}

SceneLoad COrvixDoc::LoadScene(const char* sceneFile, bool keepGraphParams)
{
    CDeviceIO* io = Devices();
    if (!io)
        return SceneLoad::Refused;
    const std::string scene = sceneFile ? sceneFile : "";
    if (State().Waiting() == Busy::Definitions || State().Waiting() == Busy::Scene) {
        // Asked for from an event served while the last scene loads: the renderer's answers
        // to the two would meet in one block.
        AddLogLine("Scene \"" + scene
                   + "\" not loaded: the renderer is still sending the graph parameters of the last one.");
        return SceneLoad::Refused;
    }
    // No pass runs until the user's values are back on the new scene's parameters.
    CExperimentState::CBusyScope loading(State(), Busy::Scene);
    std::vector<std::unique_ptr<CParam>> old;
    if (!keepGraphParams)
        for (CParam* p : graph_.TakeAll())
            old.emplace_back(p);

    bool sent = io->SendText(sceneFile);
    State().SetExperiment(ExpState::Loading);
    io->StopSerial();
    // A name the link refused (too long) brings no definitions: no use waiting a minute.
    if (!sent && io->IsRendererRunning())
        State().SetExperiment(ExpState::Off);
    uint32_t t0 = TickMs();
    while (State().IsLoading()) {
        if (!io->IsRendererRunning())
            break;
        if (TickMs() - t0 > kSceneTimeoutMs) {
            State().SetExperiment(ExpState::Off);
            AddLogLine("The renderer did not answer the scene \"" + scene + "\" within "
                       + FormatInt(static_cast<int>(kSceneTimeoutMs / 1000)) + " s: no graph parameters came.");
            break;
        }
        if (!host_.PumpMessages(kPumpSliceMs))
            return SceneLoad::Quit;
    }

    if (!keepGraphParams) {
        // Values the user set survive a scene change for every name the new scene has too.
        for (auto& p : old) {
            int pos = graph_.Find(p->GetName());
            if (pos < 0)
                continue;
            CParam* now = graph_.At(pos);
            if (now->GetText() != p->GetText()) {
                *now = p->GetText().c_str();
                SendGraphParam(pos);
            }
        }
    }
    loadedScene = scene;
    io->ResetSerial();
    if (State().IsOn())
        return SceneLoad::Loaded;
    return io->IsRendererRunning() ? SceneLoad::NoAnswer : SceneLoad::RendererGone;
}

void COrvixDoc::LoadSceneKeepingSwitch(const std::string& scene, bool keepGraphParams)
{
    // The switch is the user's: a scene loaded for an opened file or another test type leaves
    // a paused experiment paused. One that did not load leaves it as the load ended.
    const bool paused = !State().IsOn();
    if (LoadScene(scene.c_str(), keepGraphParams) == SceneLoad::Loaded && paused)
        State().SetExperiment(ExpState::Off);
}

void COrvixDoc::ApplyAnalogInputs()
{
    CDeviceIO* io = Devices();
    if (!io)
        return;
    int h = io->ReadPosStepH();
    int v = io->ReadPosStepV();
    int angle = io->ReadAngleStep();
    ApplyAnalogSteps(h, v, angle);
}

void COrvixDoc::ApplyAnalogSteps(int stepH, int stepV, int stepAngle)
{
    auto apply = [this](const char* name, int step, bool wrap) {
        int pos = FindGraphParam(name);
        if (pos < 0 || step == 0)
            return;
        CParam& p = *graph_.At(pos);
        p += step;
        if (wrap) {
            double value = p.GetDouble();
            if (value > 360.0)
                p = value - 360.0;
            else if (value < 0.0)
                p = value + 360.0;
        }
        SendGraphParam(pos);
        analogRefreshPending_ = true;
        lastAnalogChange_ = TickMs();
    };
    apply("POSH", stepH, false);
    apply("POSV", stepV, false);
    apply("OR", stepAngle, true);

    if (analogRefreshPending_ && TickMs() - lastAnalogChange_ > kPanelRefreshMs) {
        for (const char* name : {"POSH", "POSV", "OR"})
            UpdateGraphParamItem(FindGraphParam(name));
        analogRefreshPending_ = false;
    }
}

} // namespace orvix
