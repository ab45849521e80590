/*
 * Replays recorded trials on the renderer. OnOK reads the named parameters and values, switches
 * the experiment state to Replaying, builds a CPlaybackRun and begins the trial at the slider's
 * position; a 1 ms precise timer then calls RunPass, which advances the run and, when a trial
 * ends, begins the one after the slider. Finish stops the timer, drops the run and returns the
 * state to Idle. The page listens to the document's state to enable Start, and its destructor
 * unregisters and returns the state to Idle if a replay still plays.
 */
#include "panel/playback.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "document/orvixdoc.h"
#include "io/deviceio.h"
#include "model/fieldtext.h"
#include "panel/playback_run.h"
#include "platform/runtime/clock.h"
#include "platform/text/qtext.h"
#include "platform/ui/objectname.h"
#include "platform/ui/ui.h"

namespace orvix {

namespace {
// A field's text as the program's; false when refused (a letter the code page cannot hold),
// the message naming the field by its accessible name.
bool Take(QWidget* page, int id, std::string& value)
{
    // The field is found by the object name "ctl" plus its id, as CTest::Control does; a missing
    // field counts as taken and leaves value unchanged.
    auto* edit = page->findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
    return !edit || TakeField(*edit, value, "the " + FromShown(edit->accessibleName()) + " field");
}
} // namespace

CPlayBack::CPlayBack(COrvixDoc* doc, CDeviceIO& io, QWidget* parent) : QWidget(parent), doc_(doc), io_(io)
{
    setObjectName("Play back");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Event", this), 0, 0);
    grid->addWidget(new QLabel("Parameter", this), 0, 1);
    grid->addWidget(new QLabel("value", this), 0, 2);
    struct Row {
        const char* label;
        int paramId;
        const char* param;
        int valueId;
        const char* value;
    };
    const Row rows[] = {
        {"TARGET_ON:", IDC_TARGET_ON_PARAM, "TARGET", IDC_TARGET_ON_VALUE, "1"},
        {"TARGET_OFF:", IDC_TARGET_OFF_PARAM, "TARGET", IDC_TARGET_OFF_VALUE, "0"},
        {"TARGET_FLIP:", IDC_TARGET_FLIP_PARAM, "TARGET", IDC_TARGET_FLIP_VALUE, "2"},
        {"FIG_ON:", IDC_FIG_ON_PARAM, "FIGURE", IDC_FIG_ON_VALUE, "1"},
        {"FIG_OFF:", IDC_FIG_OFF_PARAM, "FIGURE", IDC_FIG_OFF_VALUE, "0"},
    };
    int r = 1;
    for (const Row& row : rows) {
        grid->addWidget(new QLabel(row.label, this), r, 0);
        // The event name is the label without its colon: "FIG_ON:" gives fields named "FIG_ON
        // parameter" and "FIG_ON value".
        const std::string event(row.label, std::strlen(row.label) - 1);
        grid->addWidget(AddField(row.paramId, row.param, event + " parameter"), r, 1);
        grid->addWidget(AddField(row.valueId, row.value, event + " value"), r, 2);
        ++r;
    }
    grid->addWidget(new QLabel("Key:", this), r, 0);
    grid->addWidget(AddField(IDC_KEY_PARAM, "CURSORDEPTH", "Key parameter"), r++, 1);
    grid->addWidget(new QLabel("Eye:", this), r, 0);
    grid->addWidget(AddField(IDC_EYE_PARAM, "FPPOS", "Eye parameter"), r++, 1);

    slider_ = Named(new QSlider(Qt::Horizontal, this), IDC_SLIDER);
    slider_->setTickPosition(QSlider::TicksBelow);
    // One tick per 100 trials.
    slider_->setTickInterval(100);
    start_ = Named(new QPushButton("&Start", this), IDC_PLAY_START);
    connect(start_, &QPushButton::clicked, this, [this] { OnOK(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(slider_);
    layout->addWidget(start_);
    layout->addStretch(1);

    // Passes run about every millisecond while a replay plays; times come from Clock().
    timer_ = new QTimer(this);
    timer_->setInterval(1);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { RunPass(); });
    UpdateRange();
    doc_->State().AddListener(this);
    // Called once so Start's enabled state matches the state at construction, not only after its
    // next change.
    OnStateChanged(doc_->State());
}

CPlayBack::~CPlayBack()
{
    doc_->State().RemoveListener(this);
    // Otherwise the state would stay Replaying with no page left to run passes or stop it.
    if (IsPlaying())
        doc_->State().SetRun(RunState::Idle);
}

void CPlayBack::OnStateChanged(const CExperimentState& state)
{
    start_->setEnabled(RunAllows(IDC_PLAY_START, state));
}

bool CPlayBack::IsPlaying() const { return doc_->State().IsReplaying(); }

QLineEdit* CPlayBack::AddField(int id, const char* text, const std::string& name)
{
    QLineEdit* edit = Named(new QLineEdit(text, this), id);
    edit->setAccessibleName(ToQ(name));
    return edit;
}

void CPlayBack::UpdateRange()
{
    // With 12 recorded trials the range is 0 to 11; with none it is 0 to 0.
    slider_->setRange(0, std::max(0, doc_->GetRecordedTrialCount() - 1));
    slider_->setValue(0);
}

void CPlayBack::OnOK()
{
    // "&Stop" always ends a replay, also when the renderer went away meanwhile.
    if (IsPlaying()) {
        // Checked before the run rule and the renderer check, so Stop works whatever they would
        // say.
        Finish();
        return;
    }
    if (!PassRunRule(IDC_PLAY_START, *doc_))
        return;
    if (!io_.IsRendererRunning()) {
        MessageBox("Inventor is not running.\nSorry, I can't play back.");
        return;
    }
    std::string eye, targetOff, figureOn, figureOff, key;
    CPlaybackSettings s;
    // The chain stops at the first refused field, whose message is already shown; nothing has
    // changed state yet, so a plain return is enough.
    if (!Take(this, IDC_EYE_PARAM, eye) || !Take(this, IDC_TARGET_OFF_PARAM, targetOff)
        || !Take(this, IDC_FIG_ON_PARAM, figureOn) || !Take(this, IDC_FIG_OFF_PARAM, figureOff)
        || !Take(this, IDC_KEY_PARAM, key) || !Take(this, IDC_TARGET_OFF_VALUE, s.targetOffValue)
        || !Take(this, IDC_FIG_ON_VALUE, s.figureOnValue) || !Take(this, IDC_FIG_OFF_VALUE, s.figureOffValue))
        return;
    // Refused while a wait serves events (the experiment switch, a scene load).
    if (!doc_->State().SetRun(RunState::Replaying))
        return;
    // From here on every early end goes through Finish, which restores the label and the Idle
    // state.
    start_->setText("&Stop");
    s.eye = doc_->FindGraphParam(eye.c_str());
    s.targetOff = doc_->FindGraphParam(targetOff.c_str());
    s.figureOn = doc_->FindGraphParam(figureOn.c_str());
    s.figureOff = doc_->FindGraphParam(figureOff.c_str());
    s.key = doc_->FindGraphParam(key.c_str());
    s.bin = static_cast<float>(doc_->GetBehavParam("EyePointBin", CParam("", 16.6667f)).GetDouble());
    s.units = static_cast<float>(doc_->GetBehavParam("UnitsPerDeg", CParam("", 60.0)).GetDouble());
    // Each start builds a fresh run from these settings; the previous one was dropped by Finish.
    run_ = std::make_unique<CPlaybackRun>(*doc_, io_, s);
    pos_ = slider_->value();
    // With no recorded trials, position 0 is already past the end, so the replay ends at once and
    // the timer never starts.
    if (pos_ >= doc_->GetRecordedTrialCount() || !run_->BeginTrial(pos_, TickMs())) {
        Finish();
        return;
    }
    timer_->start();
}

void CPlayBack::RunPass()
{
    // A tick can arrive after the state left Replaying elsewhere or after the run was dropped.
    if (!IsPlaying() || !run_)
        return;
    // True means the current trial still runs; false means it ended and the next one is chosen
    // below.
    if (run_->Pass(TickMs()))
        return;
    // Moving the slider during a replay jumps there.
    pos_ = slider_->value() + 1;
    // The next trial follows the slider, not pos_: dragged to 7 during trial 3, the replay goes on
    // with 8; at slider 9 of 10 trials, position 10 ends the replay.
    if (pos_ >= doc_->GetRecordedTrialCount() || !run_->BeginTrial(pos_, TickMs())) {
        Finish();
        return;
    }
    // Setting the slider to the trial just begun makes the next step, slider plus one, advance one
    // trial at a time.
    slider_->setValue(pos_);
}

void CPlayBack::Finish()
{
    timer_->stop();
    run_.reset();
    start_->setText("&Start");
    // Only a Replaying state goes back to Idle; a state something else set meanwhile is kept.
    if (IsPlaying())
        doc_->State().SetRun(RunState::Idle);
}

} // namespace orvix
