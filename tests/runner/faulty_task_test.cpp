// Tasks that go wrong while they run, through the real compiler, task runner and Test run:
// a failed pass never stores, ends or counts a trial, every error names its file and line,
// a task state the data file cannot hold is refused, a call at the wrong moment is told,
// and a run that the task keeps waiting says so.
#include <malloc.h>

#include "runner/testrun.h"
#include "runner/trialengine.h"
#include "runner_fixture.h"
#include "tests/common/fakes.h"

using namespace orvix;

namespace {

// One row of the table that FailuresAreToldAndNeverMakeATrial runs as a Test run of two trials.
// Length, event codes and saved outcome are checked against every stored trial alike. The log is
// compared whole, less its "Loading task file" lines, and the status list is compared in order.
struct FaultyTask {
    const char* what;
    std::string task;
    // A row that expects 0 is a task that does not compile or never ends a trial, so none of the
    // per-trial fields are checked for it.
    int trials;                         // stored by a run of two trials
    uint32_t length;                    // ms, of each stored trial
    std::vector<uint8_t> events;        // event codes of each stored trial
    // Only the first "@" of each line is replaced with the file's path, since the test's `named`
    // searches once per line.
    std::vector<std::string> log;       // "@" stands for the task file's name
    std::vector<std::string> status;    // what the status bar was told
    // The default of 0 is what a trial holds when no response was stored for it; only "responses
    // saved in time" expects 2, which is TRIAL_HIT.
    int saved = 0;                      // the "Status" each stored trial holds
};

// An else-if chain of 20,000 entries from line 3 on.
std::string ElseIfChain()
{
    std::string task = "int x;\nint TaskEntry() {\n  if (x == 0) x = 1;\n";
    // i runs from 1 to 19,999, so with the first if the chain has 20,000 entries, twice the limit
    // of 10,000 levels that the expected message gives.
    for (int i = 1; i < 20000; ++i)
        task += "  else if (x == " + std::to_string(i) + ") x = 1;\n";
    return task + "  return TRIAL_END;\n}\n";
}

// Suffix of the message for a SaveResponse that comes after the pass that ended the recording.
const std::string kRecordingEnded = ", as no trial was being recorded (a recording ends with the pass that returns an "
                                    "outcome other than TRIAL_CONTINUE)";
// The row of a task whose every pass fails expects this both in the log and on the status bar;
// `named` replaces the "@" in both.
const std::string kFailing = "The Test run waits: every pass of the task for 3 s stopped on an error (the last: Task "
                             "evaluation stopped at line 4 of \"@\": Division by zero); the trial goes on once a pass "
                             "goes through (Stop ends the run).";
// Expected when the task ends its trial with TRIAL_HIT, which the run does not take as the trial's
// end; that row stores no trial.
const std::string kWaits = "The Test run waits: the task ended the trial's recording 3 s ago and returns TRIAL_HIT "
                           "(2) where the run waits for TRIAL_END, TRIAL_REPEAT or TRIAL_FAIL (Stop ends the run).";

const std::string kRefused = " refused (a task state is 0 to 255)";
const std::string kBeganHere = " began at this pass, before the task ran (a trial takes values from its second pass "
                               "to the pass that returns its outcome)";

// Rows with a failure in every pass of a trial log the first failure at once and then one summary
// line, for example "in 49 passes", for the rest. So two trials give four lines, where a single
// failure per trial gives two.
const FaultyTask kFaultyTasks[] = {
    {"a zero divisor in a trial's first pass",
     "int t; int z;\n"
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { t = nCurrentTime; nTaskState = FOREP; return 1 / z; }\n"
     "  if (nCurrentTime - t >= 100) { nTaskState = ITI; return TRIAL_END; }\n"
     "  return TRIAL_CONTINUE;\n"
     "}\n",
     2, 100, {0, 3, 0},
     {"Task evaluation stopped at line 3 of \"@\": Division by zero",
      "Task evaluation stopped at line 3 of \"@\": Division by zero"},
     {}},
    {"a zero divisor in every pass of 50 ms",
     "int t; int z;\n"
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { t = nCurrentTime; nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  if (nCurrentTime - t < 50) return z % z;\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_END;\n"
     "}\n",
     2, 50, {0, 3, 0},
     {"Task evaluation stopped at line 4 of \"@\": Division by zero",
      "Task evaluation stopped at line 4 of \"@\" in 49 passes: Division by zero",
      "Task evaluation stopped at line 4 of \"@\": Division by zero",
      "Task evaluation stopped at line 4 of \"@\" in 49 passes: Division by zero"},
     {}},
    {"a task state the data file cannot hold",
     "int n;\n"
     "int TaskEntry() {\n"
     "  n++;\n"
     "  if (nTaskState == ITI) { n = 0; nTaskState = FOREP; }\n"
     "  else if (n == 1) nTaskState += 259;\n"
     "  else if (n == 3) { nTaskState = ITI; return TRIAL_END; }\n"
     "  return TRIAL_CONTINUE;\n"
     "}\n",
     2, 3, {0, 3, 0},
     {"Task evaluation stopped at line 5 of \"@\": nTaskState = 262 refused (a task state is 0 to 255)",
      "Task evaluation stopped at line 5 of \"@\": nTaskState = 262 refused (a task state is 0 to 255)"},
     {}},
    {"a constant task state out of range",
     "int TaskEntry() {\n"
     "  nTaskState = 262;\n"
     "  return TRIAL_END;\n"
     "}\n",
     0, 0, {},
     {"Task file - nTaskState = 262 refused (a task state is 0 to 255) at line: 2"},
     {}},
    {"responses saved after the recording ended",
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  if (nTaskState == FOREP) { nTaskState = USER_STATE; return TRIAL_HIT; }\n"
     "  SaveResponse(TRIAL_HIT, 300, 0, 0, 0);\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_END;\n"
     "}\n",
     2, 1, {0, 3, 100},
     {"Task call at line 4 of \"@\": SaveResponse(2, 300, 0, 0, 0) stored nothing" + kRecordingEnded,
      "Task call at line 4 of \"@\": SaveResponse(2, 300, 0, 0, 0) stored nothing" + kRecordingEnded},
     {}},
    {"a hit where the run waits for the trial's end",
     "int t;\n"
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { t = nCurrentTime; nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  if (nCurrentTime - t < 100) return TRIAL_CONTINUE;\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_HIT;\n"
     "}\n",
     0, 0, {},
     {kWaits},
     {"Test run waiting: the task returns TRIAL_HIT (2) (the log says more)", ""}},
    {"a refused task state whose value changes every pass, after the figure came on",
     "int n; int t;\n"
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { t = nCurrentTime; nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  if (nCurrentTime - t < 50) { TurnOnFig(); nTaskState = 256 + ++n; }\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_END;\n"
     "}\n",
     2, 50, {0, 3, 6, 0},
     {"Task evaluation stopped at line 4 of \"@\": nTaskState = 257" + kRefused,
      "Task evaluation stopped at line 4 of \"@\" in 49 passes, the last: nTaskState = 305" + kRefused,
      "Task evaluation stopped at line 4 of \"@\": nTaskState = 306" + kRefused,
      "Task evaluation stopped at line 4 of \"@\" in 49 passes, the last: nTaskState = 354" + kRefused},
     {}},
    {"a response saved one pass late, in the pass that starts the next trial",
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { SaveResponse(TRIAL_HIT, 300, 0, 0, 0); nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_END;\n"
     "}\n",
     2, 1, {0, 3, 0},
     {"Task call at line 2 of \"@\": SaveResponse(2, 300, 0, 0, 0) stored nothing, as trial 1" + kBeganHere,
      "Task call at line 2 of \"@\": SaveResponse(2, 300, 0, 0, 0) stored nothing, as trial 2" + kBeganHere},
     {}},
    {"responses saved in time",
     "int TaskEntry() {\n"
     "  if (nTaskState == ITI) { nTaskState = FOREP; return TRIAL_CONTINUE; }\n"
     "  SaveResponse(TRIAL_HIT, 300, 0, 0, 0);\n"
     "  nTaskState = ITI;\n"
     "  return TRIAL_END;\n"
     "}\n",
     2, 1, {0, 3, 0}, {}, {}, 2},
    {"a task whose every pass fails",
     "int z;\n"
     "int TaskEntry() {\n"
     "  nTaskState = FOREP;\n"
     "  return 1 / z;\n"
     "}\n",
     0, 0, {},
     {"Task evaluation stopped at line 4 of \"@\": Division by zero", kFailing,
      "Task evaluation stopped at line 4 of \"@\" in 10001 passes: Division by zero"},
     {kFailing, ""}},
    {"a built-in called with a wrong number of arguments",
     "int TaskEntry() {\n  SaveResponse(1, 2, 3, 4);\n  return TRIAL_END;\n}\n",
     0, 0, {},
     {"Task file - Wrong number of arguments: \"SaveResponse\" takes 5, this call has 4 at line: 2"},
     {}},
    {"a function of the file called with an argument",
     "int f() return 1;\nint TaskEntry() {\n  return f(2);\n}\n",
     0, 0, {},
     {"Task file - Wrong number of arguments: \"f\" takes none (a function of a task file takes no arguments), this "
      "call has 1 at line: 3"},
     {}},
    {"an #include",
     "#include \"common.c\"\nint TaskEntry() {\n  return TRIAL_END;\n}\n",
     0, 0, {},
     {"Task file - The task language has no #include or other preprocessor lines: \"#include \"common.c\"\" at line: 1"},
     {}},
    {"an array",
     "int a[3];\nint TaskEntry() {\n  a[1] = 2;\n  return TRIAL_END;\n}\n",
     0, 0, {},
     {"Task file - The task language has no arrays: \"int a[3];\" at line: 1",
      "Task file - The task language has no arrays: \"a[1]\" at line: 3"},
     {}},
    {"an else-if chain too deep",
     ElseIfChain(),
     0, 0, {},
     {"Task file - Statements nested too deeply (more than 10000 levels; a call counts the levels of the function it "
      "calls) at line: 3"},
     {}},
};

// Fixture for running the table's tasks and the heap test through a real CTestRun on the fixture's
// runner and fake clock.
class FaultyTaskTest : public RunnerTest {
protected:
    // One condition (SIZE 1), run `times` times in order.
    CTestSettings OneCondition(int times)
    {
        CTestSettings settings;
        // Loaded from the document so that the fields not set here keep the document's values.
        // Saved back so the document holds the same settings that OnStart is given.
        settings.Load(*doc);
        settings.param2Change = "SIZE";
        // begin equals end with a step of 0 gives a single SIZE value, so `times` is the number of
        // trials the run asks for.
        settings.begin = settings.end = 1;
        settings.step = 0;
        settings.accumTimes = times;
        settings.isRandom = 0;
        settings.Save(*doc);
        return settings;
    }
};

TEST_F(FaultyTaskTest, FailuresAreToldAndNeverMakeATrial)
{
    // Collects every status message in the order it came, so that a later message, an empty one
    // included, is checked as well.
    struct StatusBar : IDocObserver {
        std::vector<std::string> told;
        void OnStatusMessage(const std::string& text) override { told.push_back(text); }
    } bar;
    doc->AddObserver(&bar);
    const std::string file = dir + "/task.c";
    for (const FaultyTask& row : kFaultyTasks) {
        SCOPED_TRACE(row.what);
        // Trials left by the previous row are removed, so the count and the indices below refer to
        // this row's run only.
        while (doc->GetTrialCount() > 0)
            doc->RemoveTrial(0);
        bar.told.clear();
        // The runner is shared by every row, so its task state is reset and each row starts from
        // the same state whatever the previous task left.
        runner.nTaskState = 0;
        orvix_test::WriteFile(file, row.task);
        SetTaskFile(file);
        // Cleared before LoadParameters, so a compile error is part of this row's log.
        ClearLog();
        runner.LoadParameters(doc.get());
        // A task that did not compile runs with the flag cleared, so the run stores no trial for
        // it.
        runner.SetRunFlag(runner.HasProgram() ? 1 : 0);

        const CTestSettings settings = OneCondition(2);
        CTaskRunnerEngine engine(runner);
        orvix_test::CFakeRunHost runHost;
        CTestRun run(*doc, engine, runHost);
        // A pass a millisecond; a run still going after 10 s is stopped, as a user would.
        const uint32_t start = TickMs();
        runHost.pump = [&](int) {
            fakeClock.AdvanceMs(1);
            if (TickMs() - start > 10000)
                run.Stop();
            return true;
        };
        // OnStart drives the whole run through `pump` and returns only when the run has ended, so
        // everything below sees its final state.
        run.OnStart(settings);

        // ASSERT rather than EXPECT, so the loop below never reads a trial that was not stored.
        ASSERT_EQ(doc->GetTrialCount(), row.trials);
        for (int i = 0; i < row.trials; ++i) {
            EXPECT_EQ(doc->GetTrial(i)->GetLength(), row.length) << "trial " << i;
            EXPECT_EQ(doc->GetTrial(i)->eventCodes, row.events) << "trial " << i;
            EXPECT_EQ(doc->GetTrial(i)->responses[0], row.saved) << "trial " << i;
        }
        // Takes its lines by value, so the row's expected text is left untouched for display in a
        // failure message.
        auto named = [&](std::vector<std::string> lines) {
            for (std::string& line : lines)
                if (size_t at = line.find('@'); at != std::string::npos)
                    line.replace(at, 1, file);
            return lines;
        };
        std::vector<std::string> log;
        for (const std::string& line : Log())
            if (line.rfind("Loading task file", 0) != 0)
                log.push_back(line);
        // The whole log: its size is the lines listed.
        EXPECT_EQ(log, named(row.log));
        std::vector<std::string> status = named(row.status);
        for (std::string& line : status)
            line = orvix_test::AsText(line); // the bar shows the program's text
        EXPECT_EQ(bar.told, status);
    }
    // Removed before `bar` goes out of scope at the end of this test.
    doc->RemoveObserver(&bar);
}

// A task that fails every pass, each time with another value, after recording a figure and a
// key: a hundred thousand passes of one trial cost a few log lines, one pass's records and no
// memory beyond the first thousand passes.
TEST_F(FaultyTaskTest, ATaskFailingEveryPassCostsNoMoreThanItsFirstPasses)
{
    LoadEntry("  if (nTaskState == ITI) nTaskState = FOREP;\n"
              "  TurnOnFig();\n"
              "  SaveKeyState(n);\n"
              "  nTaskState = 256 + ++n;\n"
              "  return TRIAL_CONTINUE;",
              "int n;\n");
    // The task never returns an outcome other than TRIAL_CONTINUE, so the single trial lasts until
    // Stop.
    const CTestSettings settings = OneCondition(1);
    CTaskRunnerEngine engine(runner);
    orvix_test::CFakeRunHost runHost;
    CTestRun run(*doc, engine, runHost);
    deviceIO.sendHookForTest = [](int, const std::string&, bool) {}; // the fixture's record grows
    // Bytes in use from the malloc arena plus those in mmapped blocks, read through glibc's
    // mallinfo2.
    auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    int passes = 0;
    size_t heapAfterWarmUp = 0, heapAtEnd = 0;
    runHost.pump = [&](int) {
        fakeClock.AdvanceMs(1);
        // Cleared every pass so that the fixture's own growing record does not count against the
        // heap measure.
        trovik.codes.clear(); // the fixture's record of the device's calls
        // The baseline is taken after 1,000 passes, so that allocations of the first passes, which
        // the test allows, are not compared.
        if (++passes == 1000)
            heapAfterWarmUp = heap();
        // Checked from inside the pump, while the trial is still current, before Stop ends the
        // run.
        if (passes == 100000) {
            heapAtEnd = heap();
            const CTrial* trial = runner.GetCurrentTrial();
            // The first pass's: the figure, then the state it set before it stopped; its key
            // came in the trial's first pass, and was refused.
            EXPECT_EQ(trial->eventCodes, (std::vector<uint8_t>{0, 6, 3}));
            EXPECT_TRUE(trial->keyCodes.empty());
            run.Stop();
        }
        return true;
    };
    run.OnStart(settings);
    ASSERT_EQ(passes, 100000);
    // Before, each pass added a line of its own and kept it: megabytes by now.
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024) << heapAfterWarmUp << " " << heapAtEnd;
    const std::vector<std::string> log = Log();
    // In order: the refused key call, the first refused state, the notice after 3 s of failing
    // passes, and the summary. n rises by one each pass, so the last value is 256 + 100000 =
    // 100256.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("Task call at line 5 of", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("Task evaluation stopped at line 6 of", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("The Test run waits: every pass of the task for 3 s", 0), 0u) << log[2];
    EXPECT_NE(log[3].find("in 100000 passes, the last: nTaskState = 100256 refused"), std::string::npos) << log[3];
}

} // namespace
