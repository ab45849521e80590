// The document's menu commands, channel choice and rates, and what it tells its observers.
#include <QAction>
#include <QMenu>

#include "app/orvixapp.h"
#include "document/runrules.h"
#include "tests/panel/panel_fixture.h"
#include "views/mainframe.h"

using namespace orvix;

TEST_F(PanelTest, ChannelCommandsSelectAndUnselect)
{
    // Ids 32825 to 32831 give channels 1 to 7 and 32832 gives channel 0. The neighbours on each
    // side, 32824 and 32833, give -1.
    EXPECT_EQ(COrvixDoc::ChannelOfCommand(32832), 0);
    EXPECT_EQ(COrvixDoc::ChannelOfCommand(32825), 1);
    EXPECT_EQ(COrvixDoc::ChannelOfCommand(32831), 7);
    EXPECT_EQ(COrvixDoc::ChannelOfCommand(32833), -1);
    EXPECT_EQ(COrvixDoc::ChannelOfCommand(32824), -1);

    // The fixture's document starts with channel 1 selected.
    EXPECT_EQ(doc->GetSelectedChannel(), 1);
    ASSERT_TRUE(doc->OnCommand(32827)); // "Channel &3"
    EXPECT_EQ(doc->GetSelectedChannel(), 3);
    bool enabled = false, checked = false;
    ASSERT_TRUE(doc->OnUpdateCommand(32827, enabled, checked));
    EXPECT_TRUE(checked);
    doc->OnUpdateCommand(32832, enabled, checked);
    EXPECT_FALSE(checked);
    // Choosing the selected channel again leaves none selected, so the channel commands toggle.
    doc->OnCommand(32827);
    EXPECT_EQ(doc->GetSelectedChannel(), -1);
    doc->OnUpdateCommand(32827, enabled, checked);
    EXPECT_FALSE(checked);
    // The two selection changes above leave two rebuild hints, and the update queries in between
    // added none.
    EXPECT_EQ(views.hints, (std::vector<int>{HINT_REBUILD, HINT_REBUILD}));
    doc->OnCommand(32832);
    EXPECT_EQ(doc->GetSelectedChannel(), 0);

    // An id the document does not handle gives false from OnCommand. ID_CONTROL_PANEL gives false
    // from OnUpdateCommand.
    EXPECT_FALSE(doc->OnCommand(12345));
    EXPECT_FALSE(doc->OnUpdateCommand(COrvixDoc::ID_CONTROL_PANEL, enabled, checked));
}

// The state takes only the changes of its diagram: a test run starts from Idle with the
// experiment on and no wait, a replay from Idle with no wait, Stopping comes from Running,
// and both end in Idle.
TEST(ExperimentState, ChangesTheDesignDoesNotHaveAreRefused)
{
    using E = ExpState;
    using R = RunState;
    // Each case sets the experiment, run and busy values, then tries one run change. `taken` says
    // whether SetRun must accept it.
    struct Case {
        E experiment;
        R from;
        Busy busy;
        R to;
        bool taken;
    } cases[] = {
        {E::On, R::Idle, Busy::None, R::Running, true},        {E::Off, R::Idle, Busy::None, R::Running, false},
        {E::Loading, R::Idle, Busy::None, R::Running, false},  {E::On, R::Idle, Busy::Scene, R::Running, false},
        {E::On, R::Idle, Busy::None, R::Stopping, false},      {E::Off, R::Idle, Busy::None, R::Replaying, true},
        {E::On, R::Idle, Busy::Switching, R::Replaying, false}, {E::On, R::Running, Busy::None, R::Stopping, true},
        {E::On, R::Running, Busy::None, R::Replaying, false},  {E::On, R::Stopping, Busy::None, R::Running, false},
        {E::On, R::Stopping, Busy::None, R::Idle, true},       {E::On, R::Replaying, Busy::None, R::Running, false},
        {E::Off, R::Replaying, Busy::None, R::Idle, true},
    };
    for (const Case& c : cases) {
        CExperimentState state;
        ASSERT_TRUE(state.Change(E::On, R::Idle, Busy::None));
        // Stopping can only be reached from Running, so a case that starts in Stopping passes
        // through Running first.
        if (c.from == R::Stopping)
            ASSERT_TRUE(state.SetRun(R::Running));
        ASSERT_TRUE(state.SetRun(c.from));
        // Change sets the experiment and busy values while keeping the run just reached.
        ASSERT_TRUE(state.Change(c.experiment, c.from, c.busy));
        // A refused change leaves the run where it was. For example, On, Idle, Busy::Scene to
        // Running is refused, so Run() stays Idle.
        EXPECT_EQ(state.SetRun(c.to), c.taken) << int(c.from) << " to " << int(c.to);
        EXPECT_EQ(state.Run(), c.taken ? c.to : c.from);
    }
}

// A replay, like a test run, keeps the main loop's passes away; the end of a run is
// remembered for a late Stop; a listener that throws keeps none of the others from hearing.
TEST(ExperimentState, PassesRunOnlyWhileNothingElseDrivesTheRenderer)
{
    // The fake clock lets RunEndedWithin be checked at exact times. It is unset at the end, before
    // the local clock goes out of scope.
    CFakeClock clock;
    SetClock(&clock);
    CExperimentState state;
    state.SetExperiment(ExpState::On);
    EXPECT_TRUE(state.PassesRun());
    state.SetRun(RunState::Replaying);
    // A replay turns the passes off as a test run does, but IsRunGoing stays false for it.
    EXPECT_FALSE(state.PassesRun());
    EXPECT_FALSE(state.IsRunGoing());
    state.SetRun(RunState::Idle);
    // Ending a replay records no run end.
    EXPECT_FALSE(state.RunEndedWithin(1000)); // a replay is no run
    state.SetRun(RunState::Running);
    EXPECT_FALSE(state.PassesRun());
    struct Throwing : IStateListener {
        void OnStateChanged(const CExperimentState&) override { throw std::runtime_error("listener"); }
    } throwing;
    struct Counting : IStateListener {
        int told = 0;
        void OnStateChanged(const CExperimentState&) override { ++told; }
    } counting;
    state.AddListener(&throwing);
    state.AddListener(&counting);
    // The throwing listener was added first. Its exception reaches SetRun's caller, but the run
    // has already changed and the counting listener was told once.
    EXPECT_THROW(state.SetRun(RunState::Idle), std::runtime_error);
    EXPECT_EQ(state.Run(), RunState::Idle);
    EXPECT_EQ(counting.told, 1);
    // The run end counts as within 1000 ms at once. After the fake clock moves exactly 1000 ms it
    // no longer does, so the limit itself lies outside the window.
    EXPECT_TRUE(state.RunEndedWithin(1000));
    clock.AdvanceMs(1000);
    EXPECT_FALSE(state.RunEndedWithin(1000));
    // The listeners are locals, so they are removed before they go out of scope.
    state.RemoveListener(&throwing);
    state.RemoveListener(&counting);
    SetClock(nullptr);
}

// The table's look-up: ids that come in kinds share one rule, an id it does not name is refused
// during a run or a replay, the two Starts each stop their own, and a refusal says why once.
TEST_F(PanelTest, TheRunTableAnswersForEveryIdAndRefusesWhatItDoesNotName)
{
    // FILE1+7 is the last recent-file id the table names, and +8 has no rule. X_PARAM_0+10 is the
    // last x-axis parameter, and +11 is a rule of its own.
    EXPECT_STREQ(FindRunRule(ICommandTarget::ID_FILE_MRU_FILE1 + 7)->name, "a recent file");
    EXPECT_EQ(FindRunRule(ICommandTarget::ID_FILE_MRU_FILE1 + 8), nullptr);
    EXPECT_STREQ(FindRunRule(ICommandTarget::ID_X_PARAM_0 + 10)->name, "an x-axis parameter");
    EXPECT_STREQ(FindRunRule(ICommandTarget::ID_X_PARAM_0 + 11)->name, "Time (ms)");
    EXPECT_STREQ(FindRunRule(ICommandTarget::ID_CHANNEL_1 + 6)->name, "Channel 1-7");
    EXPECT_STREQ(FindRunRule(PlaybackPageIds::IDC_EYE_PARAM)->name, "the play-back fields");
    const int unknown = 12345, testStart = TestPageIds::IDC_START, playStart = PlaybackPageIds::IDC_PLAY_START;
    CExperimentState& state = doc->State();
    state.SetExperiment(ExpState::On);
    // With no run or replay going, every id is allowed, even one the table does not name.
    for (int id : {unknown, testStart, playStart, int(ICommandTarget::ID_FILE_OPEN)})
        EXPECT_TRUE(RunAllows(id, state)) << id;
    struct : IDocObserver {
        std::vector<std::string> texts;
        void OnStatusMessage(const std::string& text) override { texts.push_back(text); }
    } status;
    doc->AddObserver(&status);
    state.SetRun(RunState::Running);
    // During a test run an unknown id is refused, the Test page's Start passes, the play-back
    // Start is refused, and ID_ENABLE passes.
    EXPECT_FALSE(PassRunRule(unknown, *doc));
    EXPECT_TRUE(PassRunRule(testStart, *doc));
    EXPECT_FALSE(PassRunRule(playStart, *doc));
    EXPECT_TRUE(PassRunRule(ICommandTarget::ID_ENABLE, *doc));
    state.SetRun(RunState::Idle);
    // The run goes back to Idle first, because the state refuses Running to Replaying.
    state.SetRun(RunState::Replaying);
    EXPECT_FALSE(PassRunRule(ICommandTarget::ID_FILE_OPEN, *doc));
    EXPECT_FALSE(PassRunRule(testStart, *doc));
    EXPECT_TRUE(PassRunRule(playStart, *doc));
    state.SetRun(RunState::Idle);
    doc->RemoveObserver(&status);
    // Four refusals leave four messages. A named rule quotes its name, and the unknown id gets a
    // general text. The passes added nothing.
    EXPECT_EQ(status.texts,
              (std::vector<std::string>{
                  "This command waits until the test run ends: Stop it on the Test page first.",
                  "\"Start (play back)\" waits until the test run ends: Stop it on the Test page first.",
                  "\"Open\" waits until the replay ends: Stop it on the Play back page first.",
                  "\"Start\" waits until the replay ends: Stop it on the Play back page first."}));
}

TEST_F(PanelTest, NotificationsAreHarmlessWithoutAPanel)
{
    // With no panel, each notification returns without effect except one channel-display update.
    // Only the update for channel 3 reaches the bar, and the one for 8 adds nothing.
    AddGraph("POSH", "1");
    doc->AddLogLine("no panel yet");
    doc->UpdateGraphParamItem(0);
    doc->UpdateBehavParamItem(0);
    doc->RefreshBehavPage();
    doc->UpdateStatVariables(-1);
    doc->AddTrialResult(2, 1, 1, 1, 1);
    doc->UpdateChannelDisplay(3);
    doc->UpdateChannelDisplay(8);
    doc->ParametersChanged();
    EXPECT_EQ(bar.buttons, (std::vector<int>{3}));
}

TEST_F(PanelTest, ChannelRatesAreTheMeansOfThePositiveResponses)
{
    // No trials: the sums are divided by 1; 0 and -1 (not computed) add nothing.
    const double first[8] = {-1.0, 0.0, 10.5, 99.9, 1, 2, 3, 4};
    doc->AddChannelResponses(first);
    doc->UpdateChannelRates(nullptr);
    ASSERT_EQ(bar.levels.size(), 1u);
    // Positive values are cut toward zero: 10.5 gives 10 and 99.9 gives 99.
    EXPECT_EQ(bar.levels[0], (std::vector<int>{0, 0, 10, 99, 1, 2, 3, 4}));

    // Four trials: (10.5 + 31.5) / 4 = 10.5 -> 10; 99.9 / 4 = 24.975 -> 24.
    const double second[8] = {8, -1, 31.5, 0, 3, 2, 1, 0};
    doc->AddChannelResponses(second);
    // The sums now hold both calls: channel 0 is 8, channel 2 is 42, channels 4 to 7 are 4 each.
    // Over four trials these give 2, 10 and 1.
    records.trials.resize(4);
    doc->UpdateChannelRates(nullptr);
    EXPECT_EQ(bar.levels.back(), (std::vector<int>{2, 0, 10, 24, 1, 1, 1, 1}));
    EXPECT_EQ(doc->GetChannelLevels()[3], 24);
}

TEST_F(PanelTest, RecomputedRatesUseTheAnalysisTime)
{
    doc->channelSums.fill(50.0f);
    records.trials.resize(2);
    records.trials[0].channels[1] = 12;
    records.trials[1].channels[1] = -1;
    // The old sums of 50 are dropped. Each trial is computed with the 800 ms analysis time,
    // channel 1 takes only the positive 12, and channel 0 ends at 0.
    doc->RecomputeChannelRates();
    EXPECT_EQ(records.computeWindows, (std::vector<int>{800, 800}));
    EXPECT_EQ(doc->GetBehavParam("AnalysisTime", CParam("", 0)).GetInt(), 800);
    EXPECT_EQ(doc->channelSums[1], 12.0f);
    EXPECT_EQ(doc->channelSums[0], 0.0f);
}

TEST_F(PanelTest, TrialResponsesComeFromTheRecords)
{
    records.trials.resize(1);
    records.trials[0].responses[0] = 3;
    records.trials[0].responses[4] = 9;
    int r1 = 0, r2 = 0, r3 = 0, r4 = 0, status = 0;
    // responses[0] comes back as r1 and responses[4] as the status. An unset response reads -1,
    // and an index past the last trial gives false.
    ASSERT_TRUE(doc->GetTrialResponse(0, &r1, &r2, &r3, &r4, &status));
    EXPECT_EQ(r1, 3);
    EXPECT_EQ(r2, -1);
    EXPECT_EQ(status, 9);
    EXPECT_FALSE(doc->GetTrialResponse(1, &r1, &r2, &r3, &r4, &status));
}

namespace {
// A document whose test-type selection can be made to fail.
class CRefusingDoc : public COrvixDoc {
public:
    CRefusingDoc() : COrvixDoc(orvix_test::DocHost()) {}
    bool refuse = false;
    // Overriding SetTestType lets the test make NextCell's new test-type selection fail.
    bool SetTestType(int i) override { return refuse ? false : COrvixDoc::SetTestType(i); }
};
} // namespace

TEST_F(PanelTest, NextCellStepsTheMainChannelsCellUpToZ)
{
    CRefusingDoc cells;
    cells.AddObserver(&bar);
    ASSERT_TRUE(cells.AddTestType("Orient"));
    bar.buttons.clear();
    // NextCell steps the cell of channel 3, the main channel here, to 2.
    ASSERT_TRUE(cells.NextCell());
    EXPECT_EQ(cells.cellIds[3], 2);
    // The new document shows every channel, then the main channel's new cell.
    EXPECT_EQ(bar.buttons, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 3}));

    // A refused test-type selection (the user kept the old document) takes the step back.
    cells.refuse = true;
    // With the selection refused, NextCell gives false and the cell id is back at 2.
    EXPECT_FALSE(cells.NextCell());
    EXPECT_EQ(cells.cellIds[3], 2);

    // Past cell z there is no letter for a data-file name.
    cells.refuse = false;
    cells.cellIds[3] = 26;
    // At 26 there is no next letter, so NextCell refuses, leaves the id as it was and shows one
    // message.
    EXPECT_FALSE(cells.NextCell());
    EXPECT_EQ(cells.cellIds[3], 26);
    EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(DocTest, MenuEntriesReachTheDocumentsCommands)
{
    // A full application with its main frame. ExitInstance at the end takes it down.
    COrvixApp app;
    ASSERT_TRUE(app.InitInstance(QStringList{"orvix"}));
    COrvixDoc* d = app.Document();
    // The panel exists from the start, hidden.
    CControlPanel* made = app.ControlPanels()->Get();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isVisible());
    QAction* panel = app.MainFrame()->Action(COrvixDoc::ID_CONTROL_PANEL);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text(), "&Control Panel...");
    // The panel action toggles the panel: one trigger shows it and the next hides it.
    panel->trigger();
    EXPECT_TRUE(made->isVisible());
    panel->trigger();
    EXPECT_FALSE(made->isVisible());

    QAction* ch3 = app.MainFrame()->Action(32827);
    QAction* ch0 = app.MainFrame()->Action(32832);
    ASSERT_NE(ch3, nullptr);
    ASSERT_NE(ch0, nullptr);
    EXPECT_EQ(ch3->text(), "Channel &3");
    ch3->trigger();
    EXPECT_EQ(d->GetSelectedChannel(), 3);
    QMenu* view = qobject_cast<QMenu*>(ch3->parent());
    ASSERT_NE(view, nullptr);
    // UpdateCommandStates asks the document for the state of each action in this menu. Only then
    // do the check marks follow the selection.
    app.MainFrame()->UpdateCommandStates(view);
    EXPECT_TRUE(ch3->isChecked());
    EXPECT_FALSE(ch0->isChecked());
    ch3->trigger();
    app.MainFrame()->UpdateCommandStates(view);
    EXPECT_EQ(d->GetSelectedChannel(), -1);
    EXPECT_FALSE(ch3->isChecked());

    QAction* open = app.MainFrame()->Action(COrvixApp::ID_FILE_OPEN);
    // During a test run the Open entry is disabled. The run is set back to Idle before the
    // application exits.
    d->State().SetExperiment(orvix::ExpState::On);
    d->State().SetRun(orvix::RunState::Running);
    app.MainFrame()->UpdateCommandStates(qobject_cast<QMenu*>(open->parent()));
    EXPECT_FALSE(open->isEnabled());
    d->State().SetRun(orvix::RunState::Idle);
    app.ExitInstance();
}
