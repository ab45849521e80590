// The test run without a window: trial order, outcomes, repeats counted, commands sent.
#include <QCoreApplication>
#include <QMouseEvent>
#include <sys/resource.h>
#include <set>
#include <thread>

#include "run_fixture.h"
#include "platform/runtime/threadpriority.h"
#include "tests/common/fakes.h"

using namespace orvix;
using orvix_test::Command;
using Pairs = std::vector<std::pair<int, int>>;

namespace {
// Builds the commands a run is expected to send, in order. For each condition index c it adds two
// commands: first the orIndex parameter set to ors[c], then the sizeIndex parameter set to
// sizes[c]. For example {0, 2} gives (orIndex,"0"), (sizeIndex,"1"), (orIndex,"90"),
// (sizeIndex,"3"). Each index must be 0, 1 or 2, since both arrays hold three entries.
std::vector<Command> ConditionCommands(int orIndex, int sizeIndex, std::initializer_list<int> conditions)
{
    const char* ors[] = {"0", "45", "90"};
    const char* sizes[] = {"1", "2", "3"};
    std::vector<Command> out;
    for (int c : conditions) {
        out.push_back({orIndex, ors[c]});
        out.push_back({sizeIndex, sizes[c]});
    }
    return out;
}
} // namespace

// In the expected results, each pair from Trials() is (condition, repeat number). Here
// UseThreeConditions(2, 0) gives two repeats in list order: conditions 0..2 run for repeat 0, then
// again for repeat 1.
TEST_F(RunTest, ListOrderRunsEveryConditionOncePerRepeat)
{
    UseThreeConditions(2, 0);
    Start();
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(Accumed(), 2);
    // The commands follow the trial order exactly: one orIndex/sizeIndex pair per trial, with
    // nothing sent between trials.
    auto expected = ConditionCommands(orIndex, sizeIndex, {0, 1, 2, 0, 1, 2});
    // The values from before the run come back at its end.
    expected.push_back({orIndex, "7"});
    expected.push_back({sizeIndex, "2.0"});
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(doc->GetGraphParam(orIndex).GetText(), "7");
    // runningCalls gets true when the run starts and false when it ends. It gets nothing per
    // trial.
    EXPECT_EQ(runningCalls, (std::vector<bool>{true, false}));
    EXPECT_EQ(finished, (std::vector<std::pair<bool, bool>>{{true, true}}));
    // The figure calls are checked as one ordered list. A change to how the engine's figure is
    // switched at start or end shows up here.
    EXPECT_EQ(engine.figureCalls,
              (std::vector<std::string>{"TurnOffFig", "TurnOffTarget", "TurnOnFig", "TurnOffTarget"}));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(doc->State().IsRunGoing());
    EXPECT_FALSE(run->State().IsRunGoing());
    EXPECT_EQ(engine.pending, nullptr);
    EXPECT_EQ(doc->trialTable.GetRowCount(), 6);
    // Each stored trial is shown with hint 2; the end of the run shows all again.
    ASSERT_EQ(views.hints.size(), 7u);
    EXPECT_EQ(views.hints[0].object, doc->GetTrial(0));
    EXPECT_EQ(views.hints[6].hint, HINT_TRIAL_ADDED);
    EXPECT_EQ(views.hints[6].object, nullptr);

    // A second run continues the repeat numbers.
    sent.clear();
    // Repeat numbers go on from AccumedTimes, which is 2 after the first run. So trial 6 is (0,2),
    // trial 11 is (2,3), and the count ends at 4.
    Start();
    EXPECT_EQ(doc->GetTrialCount(), 12);
    EXPECT_EQ(Trials()[6], std::make_pair(0, 2));
    EXPECT_EQ(Trials()[11], std::make_pair(2, 3));
    EXPECT_EQ(Accumed(), 4);
}

TEST_F(RunTest, ListOrderRepeatStoresAndRepeatsFailOnlyRepeats)
{
    UseThreeConditions(1, 0);
    // The outcomes are used one per attempt, in order. Attempt 2 returns TRIAL_REPEAT: its trial
    // is stored, and condition 1 runs again. Attempt 4 returns TRIAL_FAIL: nothing is stored, and
    // condition 2 runs again. Five attempts therefore give four trials but five sets of commands.
    engine.outcomes = {TRIAL_END, TRIAL_REPEAT, TRIAL_END, TRIAL_FAIL, TRIAL_END};
    Start();
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {1, 0}, {1, 0}, {2, 0}}));
    // A stored trial that was repeated has no active channels. The attempt that replaces it has
    // the full 0x0F.
    EXPECT_EQ(doc->GetTrial(1)->activeChannels, 0);    // the repeated trial
    EXPECT_EQ(doc->GetTrial(2)->activeChannels, 0x0F);
    EXPECT_EQ(Accumed(), 1);
    auto expected = ConditionCommands(orIndex, sizeIndex, {0, 1, 1, 2, 2});
    expected.push_back({orIndex, "7"});
    expected.push_back({sizeIndex, "2.0"});
    EXPECT_EQ(sent, expected);
    // The failed attempt is shown as an update without a trial.
    int withoutTrial = 0;
    for (auto& h : views.hints)
        withoutTrial += h.hint == HINT_TRIAL_ADDED && !h.object;
    // The two hints without a trial are the one for the failed attempt and the closing hint at the
    // end of the run.
    EXPECT_EQ(withoutTrial, 2);
}

TEST_F(RunTest, RandomOrdersFollowTheSeededGenerator)
{
    // Worked out from state = state * 214013 + 2531011, index = floor(r * m / 32768).
    UseThreeConditions(2, 1);
    // A fixed seed makes the shuffled order reproducible. The expected lists depend on this seed
    // and change with any change to the generator or to how it is drawn.
    run->seed = 1;
    std::vector<int> accumed; // as the status bar's "Accum:" shows it during the run
    engine.onPass = [&](int) { accumed.push_back(Accumed()); };
    Start();
    engine.onPass = nullptr;
    // When balanced, each repeat is its own shuffled block. Every condition appears once in the
    // first three trials and once in the last three.
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {2, 0}, {1, 0}, {2, 1}, {1, 1}, {0, 1}}));
    EXPECT_EQ(Accumed(), 2);
    // The count read during the run takes each value from 0 to 2. It rises as blocks finish,
    // rather than showing the total from the start.
    EXPECT_EQ(std::set<int>(accumed.begin(), accumed.end()), (std::set<int>{0, 1, 2}));
    auto expected = ConditionCommands(orIndex, sizeIndex, {0, 2, 1, 2, 1, 0});
    expected.push_back({orIndex, "7"});
    expected.push_back({sizeIndex, "2.0"});
    EXPECT_EQ(sent, expected);

    // Plain random: all repeats in one pool; repeat numbers go on from AccumedTimes.
    settings.isBalanced = 0;
    settings.Save(*doc);
    Start();
    Pairs all = Trials();
    EXPECT_EQ(Pairs(all.begin() + 6, all.end()), (Pairs{{0, 2}, {0, 3}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
    EXPECT_EQ(Accumed(), 4);
}

TEST_F(RunTest, RandomOrderFailAndRepeatKeepTheConditionInTheBlock)
{
    UseThreeConditions(2, 1);
    run->seed = 1;
    // The failed second attempt stores nothing. Its condition stays in the current block and is
    // drawn again, so each block still holds conditions 0, 1 and 2 once each.
    engine.outcomes = {TRIAL_END, TRIAL_FAIL};
    Start();
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {2, 1}}));
    EXPECT_EQ(Accumed(), 2);

    doc->OnNewDocument();
    engine.outcomes = {TRIAL_END, TRIAL_REPEAT};
    Start();
    // The TRIAL_REPEAT trial (2,0) is stored with no channels. Condition 2 stays in the block and
    // runs again as the fourth trial, before the second block begins.
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {2, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {2, 1}}));
    EXPECT_EQ(doc->GetTrial(1)->activeChannels, 0);
    EXPECT_EQ(Accumed(), 2);
}

TEST_F(RunTest, StopEndsTheRunAndCountsWhatWasDone)
{
    UseThreeConditions(2, 1);
    run->seed = 1;
    // Stop pressed during the fifth trial.
    onPump = [this] {
        if (doc->GetTrialCount() == 4 && run->State().IsRunGoing())
            Start();
        return true;
    };
    Start();
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {2, 0}, {1, 0}, {2, 1}}));
    // The largest per-condition count: condition 2 has had two.
    EXPECT_EQ(Accumed(), 2);
    EXPECT_GE(engine.endTrialCalls, 1);
    EXPECT_EQ(engine.pending, nullptr);
    EXPECT_FALSE(doc->State().IsRunGoing());

    // In list order each pass begun counts.
    doc->OnNewDocument();
    settings.isRandom = 0;
    settings.Save(*doc);
    Start();
    // In list order the stop comes during the second pass, so the count is 2 even though only
    // condition 0 ran in that pass.
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {1, 0}, {2, 0}, {0, 1}}));
    EXPECT_EQ(Accumed(), 2);
}

TEST_F(RunTest, StartNeedsAnEnabledExperimentAndCommands)
{
    UseThreeConditions(1, 0);
    // With the experiment off, Start does nothing at all: no trial, no message, no engine step.
    doc->State().SetExperiment(orvix::ExpState::Off);
    Start();
    EXPECT_EQ(doc->GetTrialCount(), 0);
    EXPECT_TRUE(runningCalls.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(engine.steps, 0);

    doc->State().SetExperiment(orvix::ExpState::On);
    // A file holding only a comment and blank lines yields no commands. The start is refused with
    // a message, and the count stays 0.
    settings.customItems = WriteCommandFile("# only a comment\n\n   \n");
    settings.Save(*doc);
    Start();
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "There are no stimulus commands to run.\nPlease check the command file or the "
                              "parameter to test."}));
    EXPECT_FALSE(doc->State().IsRunGoing());
    EXPECT_TRUE(runningCalls.empty());
    EXPECT_EQ(Accumed(), 0);
}

TEST_F(RunTest, CommandListFailuresStopTheStart)
{
    // A list from before stays no longer than its file.
    doc->commandLines = {"OR 1"};
    // Loads a one-line command list first, so the test can show that a failed file read also
    // empties the list kept from before.
    doc->ParseCommandFile(kNoAngleOffset);
    settings.useCustomItems = 1;
    settings.customItems = orvix_test::AsText(dir + "/none.oxq");
    settings.Save(*doc);
    Start();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, orvix_test::AsText("Can't open command file: \"" + dir + "/none.oxq\""));
    // The list is reported as changed once, when it is emptied.
    EXPECT_EQ(run->commandListChanged, 1);
    EXPECT_EQ(doc->GetCommandCount(), 0);
    EXPECT_EQ(doc->GetCommandRowCount(), 0);

    // A sweep that walks away from End is refused before anything runs.
    settings.useCustomItems = 0;
    settings.param2Change = "OR";
    settings.begin = 0;
    settings.end = 1;
    // A negative Step with End above Begin can never reach End. The start is refused before the
    // engine takes any step.
    settings.step = -0.5f;
    Start();
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "The sweep never reaches End: the Step must lead from Begin towards End.");
    EXPECT_EQ(engine.steps, 0);
    EXPECT_FALSE(doc->State().IsRunGoing());

    // Rows that disagree: the document says so and nothing runs.
    settings.useCustomItems = 1;
    // The two rows name their parameters in different orders, which the document rejects when it
    // parses them.
    settings.customItems = WriteCommandFile("OR 1, SIZE 2\nSIZE 2, OR 1\n");
    Start();
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_EQ(ui.messages[2].text,
              "Command file format error!\nParameters in every command should be in the same order.");
    EXPECT_EQ(engine.steps, 0);
    EXPECT_FALSE(doc->State().IsRunGoing());
}

TEST_F(RunTest, AnExceptionLeavesThePageIdle)
{
    UseThreeConditions(1, 0);
    // An exception thrown from the third pass ends the run. Its message is shown to the user, and
    // both states are left idle with nothing pending in the engine.
    engine.onPass = [](int pass) {
        if (pass == 3)
            throw std::runtime_error("Disk full");
    };
    Start();
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Disk full"}));
    EXPECT_EQ(runningCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(run->State().IsRunGoing());
    EXPECT_FALSE(doc->State().IsRunGoing());
    EXPECT_EQ(engine.pending, nullptr);

    // An exception that is not a std::exception gets the fixed generic message instead of its own
    // text.
    engine.onPass = [](int pass) {
        if (pass == 5)
            throw 42;
    };
    Start();
    EXPECT_EQ(ui.Texts().back(), "Something wrong. Exception captured!");
    EXPECT_FALSE(run->State().IsRunGoing());
    EXPECT_FALSE(doc->State().IsRunGoing());

    // A listener that fails as the run starts: the run ends there, and says why.
    struct Failing : IStateListener {
        void OnStateChanged(const CExperimentState& state) override
        {
            if (state.IsRunning())
                throw std::runtime_error("No room for the trials");
        }
    } failing;
    engine.onPass = nullptr;
    doc->State().AddListener(&failing);
    Start();
    doc->State().RemoveListener(&failing);
    EXPECT_EQ(ui.Texts().back(), "No room for the trials");
    EXPECT_EQ(doc->State().Run(), RunState::Idle);
}

TEST_F(RunTest, QuitAndPause)
{
    UseThreeConditions(1, 0);
    // A pump that returns false means quit. The run stops before any trial is stored, yet the pass
    // it began counts, giving 1.
    onPump = [] { return false; }; // the program is asked to quit
    Start();
    EXPECT_TRUE(run->QuitRequested());
    EXPECT_EQ(doc->GetTrialCount(), 0);
    EXPECT_FALSE(run->State().IsRunGoing());
    EXPECT_EQ(Accumed(), 1); // the pass that was cut short

    // Switched off during a trial: the run waits, and the attempt is made again.
    int paused = 0;
    bool switchedOff = false;
    // Switches the experiment off once, during the first attempt. onPump then turns it back on at
    // the third pump it sees while off.
    engine.onPass = [this, &switchedOff](int) {
        if (!switchedOff)
            doc->State().SetExperiment(orvix::ExpState::Off);
        switchedOff = true;
    };
    onPump = [this, &paused] {
        if (doc->State().IsOff() && ++paused == 3)
            doc->State().SetExperiment(orvix::ExpState::On);
        return true;
    };
    Start();
    EXPECT_FALSE(run->QuitRequested());
    EXPECT_EQ(paused, 3);
    // The interrupted attempt is made again, and every condition is stored once. Repeat numbers
    // start at 1 because the run cut short by the quit above counted one pass.
    EXPECT_EQ(Trials(), (Pairs{{0, 1}, {1, 1}, {2, 1}}));
}

TEST_F(RunTest, BehaviourParametersChangeAndComeBackUnknownNamesAreIgnored)
{
    settings.useCustomItems = 1;
    // Speed is a behaviour parameter. It is set from each row but never sent as a command. Foo
    // matches no parameter, so it is skipped, and neither table gains an entry named Foo.
    settings.customItems = WriteCommandFile("OR 10, Speed 3, Foo 1\nOR 20, Speed 4, Foo 2\n");
    settings.accumTimes = 1;
    settings.isRandom = 0;
    settings.Save(*doc);
    std::vector<std::string> speeds;
    engine.onPass = [this, &speeds](int) { speeds.push_back(doc->GetBehavParam(speedIndex).GetText()); };
    Start();
    EXPECT_EQ(speeds, (std::vector<std::string>{"3", "3", "4", "4"}));
    // After the run, Speed is back to its value from before the run, and OR's value of 7 is sent
    // last.
    EXPECT_EQ(doc->GetBehavParam(speedIndex).GetText(), "10");
    EXPECT_EQ(doc->FindBehavParam("Foo", false, CParam()), -1);
    EXPECT_EQ(doc->FindGraphParam("Foo"), -1);
    EXPECT_EQ(sent, (std::vector<Command>{{orIndex, "10"}, {orIndex, "20"}, {orIndex, "7"}}));
}

TEST_F(RunTest, DiscardTakesTheLastRepeatAndNeverEverything)
{
    UseThreeConditions(2, 0);
    Start();
    ASSERT_EQ(doc->GetTrialCount(), 6);
    doc->SetModifiedFlag(false);
    // Discard takes off the last whole repeat, three trials here. It lowers the count by one and
    // marks the document modified.
    EXPECT_TRUE(run->Discard());
    EXPECT_EQ(Trials(), (Pairs{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(doc->trialTable.GetRowCount(), 3);
    EXPECT_EQ(Accumed(), 1);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(run->Discard());
    EXPECT_EQ(doc->GetTrialCount(), 0);
    EXPECT_EQ(Accumed(), 0);
    // With no trials left, Discard returns false.
    EXPECT_FALSE(run->Discard());

    // Trials recorded without a whole repeat (every attempt repeated, then Stop): nothing
    // is counted, and Discard does not take them all.
    settings.isRandom = 1;
    settings.Save(*doc);
    run->seed = 1;
    // Every attempt is repeated and the run is stopped at three trials. No repeat is ever
    // completed, so the count stays 0, and Discard refuses rather than removing trials that no
    // repeat holds.
    engine.outcomes = {TRIAL_REPEAT, TRIAL_REPEAT, TRIAL_REPEAT};
    onPump = [this] {
        if (doc->GetTrialCount() == 3 && run->State().IsRunGoing())
            Start();
        return true;
    };
    Start();
    EXPECT_EQ(doc->GetTrialCount(), 3);
    EXPECT_EQ(Accumed(), 0);
    // They stay saveable: Save on, and leaving the document asks.
    EXPECT_EQ(finished.back(), std::make_pair(false, true));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_FALSE(run->Discard());
    EXPECT_EQ(doc->GetTrialCount(), 3);
}

TEST(SweepTest, LinesOfASweep)
{
    std::vector<std::string> lines;
    std::string error;
    // Begin and End are both written, with each step between them.
    ASSERT_TRUE(SweepLines("P", 0, 1, 0.25f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 0", "P 0.25", "P 0.5", "P 0.75", "P 1"}));
    ASSERT_TRUE(SweepLines("P", 1, 0, -0.5f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 1", "P 0.5", "P 0"}));
    // A zero Step, or a Step larger than the whole span, gives only Begin. So does a Begin equal
    // to End.
    ASSERT_TRUE(SweepLines("P", 3, 9, 0, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 3"}));
    ASSERT_TRUE(SweepLines("Contrast", 10, 20, 15, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"Contrast 10"}));
    ASSERT_TRUE(SweepLines("P", -1.5f, -1.5f, 1, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P -1.5"}));
    // Decimal steps reach the End typed when it lies on the grid, and write the decimals typed.
    ASSERT_TRUE(SweepLines("P", 0, 1, 0.1f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 0", "P 0.1", "P 0.2", "P 0.3", "P 0.4", "P 0.5", "P 0.6", "P 0.7",
                                               "P 0.8", "P 0.9", "P 1"}));
    ASSERT_TRUE(SweepLines("P", 0, 0.9f, 0.3f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 0", "P 0.3", "P 0.6", "P 0.9"}));
    // When End is off the grid, the sweep stops at the last grid point short of End: 0.9 for a
    // Step of 0.3 and End of 1.
    ASSERT_TRUE(SweepLines("P", 0, 1, 0.3f, lines, error)); // End off the grid
    EXPECT_EQ(lines, (std::vector<std::string>{"P 0", "P 0.3", "P 0.6", "P 0.9"}));
    ASSERT_TRUE(SweepLines("P", 0.05f, 0.4f, 0.1f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 0.05", "P 0.15", "P 0.25", "P 0.35"}));
    ASSERT_TRUE(SweepLines("P", -0.5f, -1.1f, -0.2f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P -0.5", "P -0.7", "P -0.9", "P -1.1"}));
    // Values finer than a float holds are written as the grid has them.
    ASSERT_TRUE(SweepLines("P", 16777216, 16777218, 0.5f, lines, error));
    EXPECT_EQ(lines, (std::vector<std::string>{"P 16777216", "P 16777216.5", "P 16777217", "P 16777217.5",
                                               "P 16777218"}));
    std::vector<std::string> tenths;
    // Builds "OR -20" up to "OR 20" in tenths. For example k = -15 gives "OR -1.5", k = -5 gives
    // "OR -0.5", and k = 30 gives "OR 3", since whole values get no decimal part.
    for (int k = -200; k <= 200; ++k)
        tenths.push_back(std::string("OR ") + (k < 0 ? "-" : "") + std::to_string(std::abs(k) / 10)
                         + (k % 10 ? "." + std::to_string(std::abs(k) % 10) : ""));
    ASSERT_TRUE(SweepLines("OR", -20, 20, 0.1f, lines, error));
    EXPECT_EQ(lines, tenths);
    std::reverse(tenths.begin(), tenths.end());
    ASSERT_TRUE(SweepLines("OR", 20, -20, -0.1f, lines, error));
    EXPECT_EQ(lines, tenths);

    EXPECT_FALSE(SweepLines("P", 0, 1, -0.5f, lines, error));
    EXPECT_FALSE(SweepLines("P", 1, 0, 0.5f, lines, error));
    EXPECT_EQ(error, "The sweep never reaches End: the Step must lead from Begin towards End.");
    // A Step this small would give more than a million commands. The call fails with that message
    // and leaves lines empty.
    EXPECT_FALSE(SweepLines("P", 0, 1, 1e-7f, lines, error));
    EXPECT_EQ(error, "The sweep gives more than 1000000 commands. Please choose a larger Step.");
    EXPECT_TRUE(lines.empty());
}

TEST_F(DocTest, CommandFileLines)
{
    std::string path = dir + "/c.oxq";
    std::string longLine(2000, 'x');
    // Outer spaces and the CR of a CRLF ending are trimmed. A line starting with #, an empty line
    // and a tab-only line each yield no command.
    orvix_test::WriteFile(path, "  OR 1, P 2  \r\n#skipped\n\n\t\nOR 3, P 4\n" + longLine + "\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(ReadCommandFileLines(orvix_test::AsText(path), lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "OR 1, P 2");
    EXPECT_EQ(lines[1], "OR 3, P 4");
    EXPECT_EQ(lines[2], longLine); // a long line stays one command
    EXPECT_FALSE(ReadCommandFileLines(dir + "/missing.oxq", lines));

    // UTF-8 lines become the code page's bytes; a line that is not UTF-8 is the code page's.
    orvix_test::WriteFile(path, "Label 5\xC2\xB5V\nLabel caf\xC3\xA9\r\nLabel 30\xB0\n");
    ASSERT_TRUE(ReadCommandFileLines(orvix_test::AsText(path), lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Label 5\xB5V", "Label caf\xE9", "Label 30\xB0"}));
    orvix_test::WriteFile(path, "Label 5\xC2\xB5V\n# note\nLabel 1\xCE\xA9\n");
    std::string refusal;
    // A letter outside the code page refuses the whole file. The refusal names the letter, its
    // line and its column, and the comment line is counted in the line number.
    EXPECT_FALSE(ReadCommandFileLines(orvix_test::AsText(path), lines, &refusal));
    EXPECT_EQ(refusal, orvix_test::AsText("The letter U+03A9 at line 3, column 8 of the command file \"" + path
                                          + "\" cannot be kept: the program's text holds only the letters of the "
                                            "code page Windows-1252."));
}

TEST_F(DocTest, TestSettingsTableHoldsExactlyItsEntries)
{
    COrvixDoc doc{orvix_test::DocHost()};
    // Stale has no place in the settings table. YTitle and AccumedTimes do, and their values must
    // survive the Save below.
    doc.GetExpParam("Stale", CParam(nullptr, 5));
    doc.GetExpParam("YTitle", CParam(nullptr, "Rate"));
    doc.GetExpParam("AccumedTimes", CParam(nullptr, 3));
    CTestSettings s;
    // Settings missing from the document load with the defaults checked below, while AccumedTimes
    // reads the 3 stored above.
    s.Load(doc);
    EXPECT_EQ(s.isRandom, 1);
    EXPECT_EQ(s.isBalanced, 1);
    EXPECT_EQ(s.accumTimes, 1000);
    EXPECT_EQ(s.param2Change, "NULL");
    EXPECT_EQ(s.customItems, "mytest.oxq");
    EXPECT_EQ(s.ivFile, "mytest.iv");
    EXPECT_EQ(s.taskFile, "Task.c");
    EXPECT_EQ(s.accumedTimes, 3);
    s.begin = 0.5f;
    // Save rewrites the table to exactly its 17 names, in order and with their types. Stale is
    // dropped, and the values set beforehand, such as YTitle and AccumedTimes, are kept.
    s.Save(doc);
    ASSERT_EQ(doc.GetExpParamCount(), 17);
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(doc.GetExpParam(i)->GetName(), kTestSettingNames[i]);
    EXPECT_EQ(doc.GetExpParam(0)->GetType(), PARAM_INT);
    EXPECT_EQ(doc.GetExpParam(7)->GetType(), PARAM_REAL);
    EXPECT_EQ(doc.GetExpParam(7)->GetText(), "0.5");
    EXPECT_EQ(doc.GetExpParam(6)->GetType(), PARAM_TEXT);
    EXPECT_EQ(doc.GetExpParam(13)->GetText(), "0");
    EXPECT_EQ(doc.GetExpParam(13)->GetType(), PARAM_TEXT);
    EXPECT_EQ(doc.GetExpParam(14)->GetText(), "Rate");
    EXPECT_EQ(doc.GetExpParam(16)->GetInt(), 3);
    EXPECT_EQ(doc.FindExpParam("Stale", false, CParam()), -1);
}

namespace {
// Records the button of each mouse press that reaches this object, so the test can see which
// presses are let through during a run.
class CPressCounter : public QObject {
public:
    std::vector<Qt::MouseButton> presses;
protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress)
            presses.push_back(static_cast<QMouseEvent*>(e)->button());
        return QObject::event(e);
    }
};
// Sends the press synchronously, so any filter installed on the application sees it before this
// returns.
void Press(QObject& target, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
}
} // namespace

TEST_F(RunTest, RightAndMiddlePressesAreDroppedDuringARunAndQuitComesBackAfterIt)
{
    UseThreeConditions(1, 0);
    CPressCounter target;
    bool quitSent = false;
    onPump = [&] {
        Press(target, Qt::LeftButton);
        Press(target, Qt::RightButton);
        Press(target, Qt::MiddleButton);
        // A Quit event is sent only on the first pump. The run must take it as a request to quit
        // rather than letting it end the test's own loop.
        if (!quitSent) {
            quitSent = true;
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        }
        return true;
    };
    Start();
    EXPECT_TRUE(run->QuitRequested());
    EXPECT_FALSE(doc->State().IsRunGoing());
    // Only the left press arrived during the run; the right and middle presses were dropped.
    EXPECT_EQ(target.presses, std::vector<Qt::MouseButton>{Qt::LeftButton});
    Press(target, Qt::RightButton);
    EXPECT_EQ(target.presses.back(), Qt::RightButton); // delivered again after the run
    // The quit request was made again for the program's own loop; take it away.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
}

// During a run the thread goes raised (the real-time class, or a lower nice value), a thread
// it makes meanwhile goes as any other, while the experiment is paused it goes as before, and
// each way out of a run puts it back: each way on an engine of its own, and each seen to
// happen.
TEST_F(RunTest, ARunGoesAtRaisedPriorityAndEveryWayOutPutsItBack)
{
    // Reads the calling thread's scheduling policy together with its nice value, from getpriority
    // with PRIO_PROCESS and 0.
    auto where = [] { return std::make_pair(sched_getscheduler(0), getpriority(PRIO_PROCESS, 0)); };
    const auto before = where();
    orvix::CThreadPriority probe;
    // Raising is tried once beforehand. If this user may not raise a thread, the test is skipped,
    // and the probe must restore the thread exactly.
    if (probe.Raise() == orvix::CThreadPriority::Raised::None)
        GTEST_SKIP() << "this user may not raise a thread";
    probe.Restore();
    ASSERT_EQ(where(), before);

    enum Way { ENDS, STOP, EXCEPTION, QUIT, PAUSE };
    for (Way way : {ENDS, STOP, EXCEPTION, QUIT, PAUSE}) {
        SCOPED_TRACE(way);
        // A new engine for each way, so hooks and outcomes from the previous way cannot affect
        // this one.
        UseNewEngine();
        UseThreeConditions(1, 0);
        std::vector<bool> raised;
        std::pair<int, int> made{-1, -1};
        bool paused = false;
        engine.onPass = [&](int pass) {
            raised.push_back(where() != before);
            if (pass == 1)
                std::thread([&] { made = where(); }).join();
            if (pass == 3 && way == STOP)
                run->Stop();
            if (pass == 3 && way == EXCEPTION)
                throw std::runtime_error("Disk full");
            // Switching the experiment off must put the thread back at once; it is raised again
            // when the experiment is turned on.
            if (pass == 3 && way == PAUSE) {
                doc->State().SetExperiment(orvix::ExpState::Off);
                paused = where() == before;
                doc->State().SetExperiment(orvix::ExpState::On);
            }
        };
        onPump = [&] { return way != QUIT; };
        Start();
        ASSERT_FALSE(raised.empty());
        EXPECT_EQ(std::count(raised.begin(), raised.end(), false), 0);
        EXPECT_EQ(made, std::make_pair(SCHED_OTHER, std::max(before.second, 0)));
        EXPECT_EQ(where(), before);
        // The way was taken, not a plain run to the end.
        EXPECT_EQ(doc->GetTrialCount() == 3, way == ENDS || way == PAUSE);
        EXPECT_EQ(run->QuitRequested(), way == QUIT);
        EXPECT_EQ(!ui.messages.empty() && ui.messages.back().text == "Disk full", way == EXCEPTION);
        EXPECT_EQ(paused, way == PAUSE);
        ui.messages.clear();
        onPump = nullptr;
        doc->DeleteContents();
    }
}
