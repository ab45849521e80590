// Tasks that go wrong while they run, through the real compiler, task runner and Test run:
// a failed pass never stores, ends or counts a trial, every error names its file and line,
// a task state the data file cannot hold is refused, a call at the wrong moment is told,
// and a run that the task keeps waiting says so.
#include "runner/testrun.h"
#include "runner/trialengine.h"
#include "runner_fixture.h"
#include "tests/common/fakes.h"

using namespace orvix;

namespace {

struct FaultyTask {
    const char* what;
    const char* task;
    int trials;                         // stored by a run of two trials
    uint32_t length;                    // ms, of each stored trial
    std::vector<uint8_t> events;        // event codes of each stored trial
    std::vector<std::string> log;       // "@" stands for the task file's name
    std::vector<std::string> status;    // what the status bar was told
};

const std::string kRecordingEnded = ", as no trial was being recorded (a recording ends with the pass that returns an "
                                    "outcome other than TRIAL_CONTINUE)";
const std::string kWaits = "The Test run waits: the task ended the trial's recording 3 s ago and returns TRIAL_HIT "
                           "(2) where the run waits for TRIAL_END, TRIAL_REPEAT or TRIAL_FAIL (Stop ends the run).";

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
};

class FaultyTaskTest : public RunnerTest {};

TEST_F(FaultyTaskTest, FailuresAreToldAndNeverMakeATrial)
{
    struct StatusBar : IDocObserver {
        std::vector<std::string> told;
        void OnStatusMessage(const std::string& text) override { told.push_back(text); }
    } bar;
    doc->AddObserver(&bar);
    const std::string file = dir + "/task.c";
    for (const FaultyTask& row : kFaultyTasks) {
        SCOPED_TRACE(row.what);
        while (doc->GetTrialCount() > 0)
            doc->RemoveTrial(0);
        bar.told.clear();
        runner.nTaskState = 0;
        orvix_test::WriteFile(file, row.task);
        SetTaskFile(file);
        ClearLog();
        runner.LoadParameters(doc.get());
        runner.SetRunFlag(runner.HasProgram() ? 1 : 0);

        CTestSettings settings;
        settings.Load(*doc);
        settings.param2Change = "SIZE";
        settings.begin = settings.end = 1;
        settings.step = 0;
        settings.accumTimes = 2;
        settings.isRandom = 0;
        settings.Save(*doc);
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
        run.OnStart(settings);

        ASSERT_EQ(doc->GetTrialCount(), row.trials);
        for (int i = 0; i < row.trials; ++i) {
            EXPECT_EQ(doc->GetTrial(i)->GetLength(), row.length) << "trial " << i;
            EXPECT_EQ(doc->GetTrial(i)->eventCodes, row.events) << "trial " << i;
        }
        std::vector<std::string> expected;
        for (std::string line : row.log) {
            if (size_t at = line.find('@'); at != std::string::npos)
                line.replace(at, 1, file);
            expected.push_back(line);
        }
        std::vector<std::string> log;
        for (const std::string& line : Log())
            if (line.rfind("Loading task file", 0) != 0)
                log.push_back(line);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(bar.told, row.status);
    }
    doc->RemoveObserver(&bar);
}

} // namespace
