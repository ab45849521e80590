// The Test page driven through its controls, with a scripted task engine (and, for long
// runs, the task runner with the simulated subject).
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <filesystem>
#include <set>

#include "app/filedialogs.h"
#include "model/inputstringdlg.h"
#include "panel/logpages.h"
#include "panel/testpage.h"
#include "panel_fixture.h"
#include "platform/devices/serialport.h"
#include "platform/devices/simsubject.h"
#include "platform/runtime/clock.h"
#include "tests/runner/run_fixture.h"

using namespace orvix;

class TestPageTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        orIndex = AddGraph("OR", "7");
        page = Panel()->TestPage();
        runHost.pump = [this](int) {
            if (onPump)
                onPump();
            return true;
        };
        runHost.page = page;
        page->UseEngine(engine, runHost);
    }
    // A test's pump callback holds that test's locals: the panel's end may still pump.
    void TearDown() override
    {
        onPump = nullptr;
        PanelTest::TearDown();
    }
    QPushButton* Button(int id) { return Control<QPushButton>(page, id); }
    QLineEdit* Edit(int id) { return Control<QLineEdit>(page, id); }
    QCheckBox* Check(int id) { return Control<QCheckBox>(page, id); }
    QComboBox* Combo() { return Control<QComboBox>(page, CTest::IDC_TEST_TYPE); }
    void Type(int id, const std::string& text)
    {
        Edit(id)->setText(QString::fromStdString(text)); // as typed: a path's letters too
        page->OnKillFocusField();
    }
    // Three conditions of OR from a command file, list order, two repeats.
    void SetUpListRun()
    {
        std::string path = dir + "/or.oxq";
        orvix_test::WriteFile(path, "OR 0\nOR 45\nOR 90\n");
        if (!Check(CTest::IDC_USE_CUSTOM_ITEMS)->isChecked())
            Check(CTest::IDC_USE_CUSTOM_ITEMS)->click();
        if (Check(CTest::IDC_RANDOM)->isChecked())
            Check(CTest::IDC_RANDOM)->click();
        Type(CTest::IDC_CUSTOM_ITEMS, path);
        Type(CTest::IDC_ACCUM_TIMES, "2");
        doc->State().SetExperiment(orvix::ExpState::On);
    }
    // Answers the next "Input a string" dialog with this text.
    void AnswerName(const std::string& name)
    {
        ui.onModal = [name](QDialog& d) {
            auto* dlg = dynamic_cast<CInputStringDlg*>(&d);
            if (!dlg)
                return static_cast<int>(IDCANCEL);
            dlg->Edit()->setText(QString::fromLatin1(name.c_str()));
            dlg->accept();
            return static_cast<int>(IDOK);
        };
    }
    std::vector<std::string> ComboItems()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Combo()->count(); ++i)
            out.push_back(Combo()->itemText(i).toLatin1().toStdString());
        return out;
    }

    CTest* page = nullptr;
    orvix_test::CScriptedEngine engine;
    orvix_test::CFakeRunHost runHost;
    std::function<void()> onPump;
    int orIndex = -1;
};

TEST_F(TestPageTest, TheTestPageIsThePanelsFirstTab)
{
    QTabWidget* tabs = Panel()->Tabs();
    ASSERT_EQ(tabs->count(), 8);
    EXPECT_EQ(tabs->widget(0), page);
    EXPECT_EQ(tabs->tabText(0), "Test");
    EXPECT_EQ(tabs->tabText(1), "GraphParam");
    EXPECT_EQ(tabs->tabText(7), "Play back");
    // A new page shows the stored settings with their defaults.
    EXPECT_EQ(Edit(CTest::IDC_ACCUM_TIMES)->text(), "1000");
    EXPECT_EQ(Edit(CTest::IDC_IV_FILE)->text(), "mytest.iv");
    EXPECT_TRUE(Check(CTest::IDC_RANDOM)->isChecked());
    EXPECT_FALSE(Button(CTest::IDC_DISCARD)->isEnabled());
}

TEST_F(TestPageTest, StartRunsTheTestAndTheControlsFollowTheRun)
{
    SetUpListRun();
    std::vector<std::string> buttonTexts;
    bool comboEnabledDuringRun = true;
    onPump = [&] {
        buttonTexts.push_back(Button(CTest::IDC_START)->text().toStdString());
        comboEnabledDuringRun = comboEnabledDuringRun && Combo()->isEnabled();
    };
    Button(CTest::IDC_START)->click();
    EXPECT_EQ(doc->GetTrialCount(), 6);
    EXPECT_EQ(doc->GetExpParam("AccumedTimes", CParam()).GetInt(), 2);
    ASSERT_FALSE(buttonTexts.empty());
    EXPECT_EQ(buttonTexts.front(), "&Stop");
    EXPECT_FALSE(comboEnabledDuringRun);
    EXPECT_EQ(Button(CTest::IDC_START)->text(), "&Start");
    EXPECT_TRUE(Combo()->isEnabled());
    EXPECT_TRUE(Button(CTest::IDC_DISCARD)->isEnabled());
    EXPECT_TRUE(Button(CTest::IDC_SAVE)->isEnabled());
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(Panel()->Tabs()->currentIndex(), 0);
    // The stored trials hold the set-up they were made with.
    EXPECT_FALSE(Edit(CTest::IDC_BEGIN)->isEnabled());
    std::vector<orvix_test::Sent> expected;
    for (const char* v : {"0", "45", "90", "0", "45", "90", "7"})
        expected.push_back({orIndex, v, false});
    EXPECT_EQ(sent, expected);

    // Discard takes one repeat at a time, and none once none is counted.
    Button(CTest::IDC_DISCARD)->click();
    EXPECT_EQ(doc->GetTrialCount(), 3);
    EXPECT_TRUE(Button(CTest::IDC_DISCARD)->isEnabled());
    Button(CTest::IDC_DISCARD)->click();
    EXPECT_EQ(doc->GetTrialCount(), 0);
    EXPECT_EQ(doc->GetExpParam("AccumedTimes", CParam()).GetInt(), 0);
    EXPECT_FALSE(Button(CTest::IDC_DISCARD)->isEnabled());

    // With the last trials gone no stored trial holds the set-up: it opens again.
    const int setUp[] = {CTest::IDC_USE_CUSTOM_ITEMS, CTest::IDC_PARAM_TO_CHANGE, CTest::IDC_BEGIN, CTest::IDC_END,
                         CTest::IDC_STEP, CTest::IDC_BROWSE_COMMANDS, CTest::IDC_BROWSE_TASK, CTest::IDC_IV_FILE,
                         CTest::IDC_TASK_FILE};
    for (int id : setUp)
        EXPECT_TRUE(Control<QWidget>(page, id)->isEnabled()) << id;
}

// A New File or New Cell whose save question or Save As is cancelled keeps the run's trials
// and its locked set-up. Without a test type the steps say how to go on.
TEST_F(TestPageTest, TheSetUpOpensOnlyForANewFileOrCell)
{
    Button(CTest::IDC_RELOAD_SCENE)->click();
    EXPECT_NE(ui.Texts().back().find("press \"New Test\""), std::string::npos);
    AnswerName("Orient");
    Button(CTest::IDC_NEW_TEST)->click();
    SetUpListRun();
    Button(CTest::IDC_START)->click();
    doc->dataFilePath.clear(); // a document without a file: Yes asks where it goes
    doc->SetPathName("");
    ui.answers = {IDYES, IDCANCEL}; // New File: Yes, then Save As is cancelled; New Cell: Cancel
    Button(CTest::IDC_NEW_FILE)->click();
    Button(CTest::IDC_NEW_CELL)->click();
    EXPECT_EQ(doc->GetTrialCount(), 6);
    EXPECT_FALSE(Edit(CTest::IDC_BEGIN)->isEnabled());
    ui.answers = {IDNO};
    Button(CTest::IDC_NEW_CELL)->click();
    EXPECT_TRUE(Edit(CTest::IDC_BEGIN)->isEnabled());
}

TEST_F(TestPageTest, StopButtonEndsTheRunAndDisabledExperimentStartsNothing)
{
    SetUpListRun();
    onPump = [&] {
        if (doc->GetTrialCount() == 2 && doc->State().IsRunGoing())
            Button(CTest::IDC_START)->click();
    };
    Button(CTest::IDC_START)->click();
    EXPECT_EQ(doc->GetTrialCount(), 2);
    EXPECT_FALSE(doc->State().IsRunGoing());
    EXPECT_EQ(Button(CTest::IDC_START)->text(), "&Start");

    // Start with the experiment switched off runs nothing and says why.
    doc->State().SetExperiment(orvix::ExpState::Off);
    Type(CTest::IDC_ACCUM_TIMES, "5");
    Button(CTest::IDC_START)->click();
    EXPECT_EQ(doc->GetTrialCount(), 2);
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{
                              "The experiment is not enabled. Please switch it on with \"Enable\" first."});
}

TEST_F(TestPageTest, SweepCommandsAreShownByView)
{
    if (Check(CTest::IDC_USE_CUSTOM_ITEMS)->isChecked())
        Check(CTest::IDC_USE_CUSTOM_ITEMS)->click();
    Type(CTest::IDC_PARAM_TO_CHANGE, "Contrast");
    Type(CTest::IDC_BEGIN, "0");
    Type(CTest::IDC_END, "1");
    Type(CTest::IDC_STEP, "0.5");
    std::vector<std::string> shown;
    ui.onModal = [&](QDialog& d) {
        if (auto* list = dynamic_cast<CViewListDlg*>(&d))
            shown = Lines(list->List());
        return static_cast<int>(IDOK);
    };
    Button(CTest::IDC_VIEW_COMMANDS)->click();
    EXPECT_EQ(shown, (std::vector<std::string>{"001: Contrast 0", "002: Contrast 0.5", "003: Contrast 1"}));
    EXPECT_EQ(doc->GetExpParam("Step", CParam()).GetText(), "0.5");

    // A sweep that never reaches End is refused with a message.
    Type(CTest::IDC_STEP, "-0.5");
    Button(CTest::IDC_VIEW_COMMANDS)->click();
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{
                              "The sweep never reaches End: the Step must lead from Begin towards End."}));
}

TEST_F(TestPageTest, NewTestNames)
{
    AnswerName("a_1");
    Button(CTest::IDC_NEW_TEST)->click();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"a_1"}));
    EXPECT_EQ(Combo()->currentIndex(), 0);

    const std::string rule = "Test name should begin with an alphabetic character or underscore.\n"
                             "Rest of the characters can also be numbers.\nMax length of the name is 24 characters.";
    for (const std::string& bad : std::vector<std::string>{"1a", "a-b", std::string(25, 'x')}) {
        AnswerName(bad);
        Button(CTest::IDC_NEW_TEST)->click();
        EXPECT_EQ(ui.messages.back().text, rule) << bad;
    }
    AnswerName("A_1");
    Button(CTest::IDC_NEW_TEST)->click();
    EXPECT_EQ(ui.messages.back().text, "A test named \"a_1\" already exists.");
    EXPECT_EQ(ui.messages.size(), 4u);
    AnswerName(std::string(24, 'y'));
    Button(CTest::IDC_NEW_TEST)->click();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"a_1", std::string(24, 'y')}));
    EXPECT_EQ(doc->GetCurrentTestType(), 1);
}

TEST_F(TestPageTest, DeleteTestAndRefusedSwitches)
{
    for (const char* name : {"A", "B", "C"}) {
        AnswerName(name);
        Button(CTest::IDC_NEW_TEST)->click();
    }
    ASSERT_EQ(doc->GetCurrentTestType(), 2);

    // Choosing a type in the list switches the document.
    Combo()->setCurrentIndex(0);
    EXPECT_EQ(doc->GetCurrentTestType(), 0);

    // A modified document whose save question is cancelled keeps its type: the list goes
    // back, and Delete Test changes nothing.
    doc->SetModifiedFlag(true);
    ui.answers = {IDCANCEL};
    Combo()->setCurrentIndex(1);
    EXPECT_EQ(doc->GetCurrentTestType(), 0);
    EXPECT_EQ(Combo()->currentIndex(), 0);
    ui.answers = {IDYES, IDCANCEL};
    Button(CTest::IDC_DELETE_TEST)->click();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(doc->GetTestTypeNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(doc->GetCurrentTestType(), 0);

    // Deleting the first type moves to the next one.
    doc->SetModifiedFlag(false);
    ui.answers = {IDYES};
    Button(CTest::IDC_DELETE_TEST)->click();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(doc->GetTestTypeName(), "B");
    EXPECT_EQ(Combo()->currentIndex(), 0);
    // The last one moves to the one before; No keeps it.
    Combo()->setCurrentIndex(1);
    ui.answers = {IDNO};
    Button(CTest::IDC_DELETE_TEST)->click();
    EXPECT_EQ(doc->GetTestTypeCount(), 2);
    ui.answers = {IDYES};
    Button(CTest::IDC_DELETE_TEST)->click();
    EXPECT_EQ(ComboItems(), (std::vector<std::string>{"B"}));
    ui.answers = {IDYES};
    Button(CTest::IDC_DELETE_TEST)->click();
    EXPECT_EQ(ui.messages.back().text, "Only one test setting. Can't delete.");
    EXPECT_EQ(doc->GetTestTypeCount(), 1);
    EXPECT_EQ(ui.messages[0].text, "Save changes to MOaa4aA01.oxv?");
    EXPECT_EQ(ui.messages[1].text, "Are you sure to delete this test setting?");
}

TEST_F(TestPageTest, OrderChecksEnableTheirFields)
{
    QWidget* balanced = Check(CTest::IDC_BALANCED);
    QWidget* size = Edit(CTest::IDC_GROUP_SIZE);
    if (!Check(CTest::IDC_RANDOM)->isChecked())
        Check(CTest::IDC_RANDOM)->click();
    if (!Check(CTest::IDC_BALANCED)->isChecked())
        Check(CTest::IDC_BALANCED)->click();
    EXPECT_TRUE(balanced->isEnabled());
    EXPECT_FALSE(size->isEnabled());
    Check(CTest::IDC_BALANCED)->click();
    EXPECT_TRUE(size->isEnabled());
    EXPECT_EQ(doc->GetExpParam("IsBalanced", CParam()).GetInt(), 0);
    Check(CTest::IDC_RANDOM)->click();
    EXPECT_FALSE(balanced->isEnabled());
    EXPECT_FALSE(size->isEnabled());
    EXPECT_EQ(doc->GetExpParam("IsRandom", CParam()).GetInt(), 0);
}

TEST_F(TestPageTest, NotesAndSave)
{
    doc->notes = "old";
    Panel()->SetNotes("cell looked good");
    auto* notes = Control<QPlainTextEdit>(page, CTest::IDC_NOTES);
    EXPECT_EQ(notes->toPlainText(), "cell looked good");

    std::vector<std::string>& recent = host.recentFiles;
    recent.clear();
    // Nothing to save: Save is off. Something to save without a data file named yet: the
    // warning says so.
    EXPECT_FALSE(Button(CTest::IDC_SAVE)->isEnabled());
    doc->SetModifiedFlag(true);
    Button(CTest::IDC_SAVE)->click();
    EXPECT_EQ(ui.Texts().back().rfind("Warning: failed to save file\nThe document has no data file name yet", 0), 0u)
        << ui.Texts().back();

    std::string path = dir + "/saved.oxv";
    doc->dataFilePath = orvix_test::AsText(path);
    doc->commandLines = {"OR 0"};
    doc->ParseCommandFile(kNoAngleOffset);
    doc->SetModifiedFlag(false);
    // What is typed is the document's at once, and makes it modified; the notes shown from the
    // document are no edit. A letter the file cannot keep is refused as it is typed.
    Panel()->SetNotes("shown");
    EXPECT_FALSE(doc->IsModified());
    notes->setPlainText("second cell");
    EXPECT_EQ(doc->notes, "second cell");
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Button(CTest::IDC_SAVE)->isEnabled());
    const size_t shown = ui.messages.size();
    notes->insertPlainText(QString::fromUtf8("\u03A9"));
    ASSERT_EQ(ui.messages.size(), shown + 1);
    EXPECT_EQ(doc->notes, "second cell");
    notes->setPlainText("second cell");
    Button(CTest::IDC_SAVE)->click();
    EXPECT_EQ(doc->notes, "second cell");
    EXPECT_FALSE(Button(CTest::IDC_SAVE)->isEnabled());
    EXPECT_EQ(doc->GetPathName(), orvix_test::AsText(path));
    EXPECT_EQ(recent, std::vector<std::string>{orvix_test::AsText(path)}); // on File's recent-file list
    // File > Save puts it there as well, with a field still being typed in.
    recent.clear();
    doc->SetModifiedFlag(true);
    Edit(CTest::IDC_ACCUM_TIMES)->setText("7");
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(recent, std::vector<std::string>{orvix_test::AsText(path)});
    COrvixDoc back{orvix_test::DocHost()};
    ASSERT_TRUE(back.OnOpenDocument(path));
    EXPECT_EQ(back.GetExpParam("AccumTimes", CParam()).GetInt(), 7);
    EXPECT_FALSE(orvix_test::ReadFile(path).empty());
    // A refused save is one message: the page's words and the reason.
    const size_t before = ui.messages.size();
    doc->SetModifiedFlag(true);
    doc->dataFilePath = orvix_test::AsText(path + "/not/a/folder.oxv");
    Button(CTest::IDC_SAVE)->click();
    ASSERT_EQ(ui.messages.size(), before + 1);
    EXPECT_EQ(ui.Texts().back(), orvix_test::AsText("Warning: failed to save file\nCan't save the data file \"" + path
                                     + "/not/a/folder.oxv\".\nNot a directory."));
    // A new document clears the page's notes too.
    doc->OnNewDocument();
    EXPECT_EQ(notes->toPlainText(), "");
}

// Browse opens where the file named in its box lies, with that file selected (a relative
// name in the working folder, the "c:\\..." form where it maps to), and the box takes the file
// chosen.
TEST_F(TestPageTest, BrowseOpensAtTheFileInItsBox)
{
    const std::string work = dir + "/work", task = dir + "/drives/c/orvix/task";
    std::filesystem::create_directories(task);
    std::filesystem::create_directories(work);
    orvix_test::WriteFile(work + "/mytest.oxq", "OR 0\n");
    orvix_test::WriteFile(task + "/Task.c", "");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(work);
    std::string startedIn, selected;
    ui.onAskOpenFile = [](std::string& path, const std::string& f) { return AskExistingFile(nullptr, path, f); };
    ui.onModal = [&](QDialog& d) {
        startedIn = dynamic_cast<QFileDialog&>(d).directory().absolutePath().toStdString();
        selected = dynamic_cast<QFileDialog&>(d).selectedFiles().value(0).toStdString();
        if (std::filesystem::exists(selected))
            d.accept();
        return static_cast<int>(d.result() == QDialog::Accepted ? IDOK : IDCANCEL);
    };
    using Case = std::tuple<int, int, const char*, std::string, const char*>;
    for (auto [edit, browse, text, folder, file] :
         {Case{CTest::IDC_CUSTOM_ITEMS, CTest::IDC_BROWSE_COMMANDS, "mytest.oxq", work, "/mytest.oxq"},
          Case{CTest::IDC_TASK_FILE, CTest::IDC_BROWSE_TASK, "c:\\orvix\\task\\Task.c", task, "/Task.c"}}) {
        Type(edit, text);
        Button(browse)->setEnabled(true);
        Button(browse)->click();
        EXPECT_EQ(startedIn, folder) << text;
        EXPECT_EQ(selected, folder + file);
        EXPECT_EQ(Edit(edit)->text().toStdString(), folder + file);
    }
    std::filesystem::current_path(cwd);
}

namespace {

// A task of a few milliseconds a trial: the fixation point on, then off, and the trial ends.
const char* const kShortTask = R"(int tStart;
int TaskEntry()
{
    if (nTaskState == ITI) {
        if (nCurrentTime - tStart >= 1) { TurnOnTarget(); tStart = nCurrentTime; nTaskState = FOREP; }
    } else if (nTaskState == FOREP) {
        if (nCurrentTime - tStart >= 2) { TurnOffTarget(); tStart = nCurrentTime; nTaskState = ITI; return TRIAL_END; }
    }
    return TRIAL_CONTINUE;
}
)";

} // namespace

// Long runs through the task runner with the simulated subject on the fake clock (1 ms a
// pass). Stop ends the run with the trial in progress after thousands of trials, and a
// Stop that comes just after the run ended by itself does not start another run.
TEST_F(PanelTest, StopEndsALongRunWithTheTrialInProgress)
{
    constexpr int kTrials = 2000;
    // The subject answers on the simulated board; the eye tracker follows its gaze.
    CSimulatedSubject subject(CSimulatedSubject::Settings(), 7, {}, false);
    for (const char* name : {"RESET", "TARGET", "FIGURE", "TPOSH", "TPOSV", "OR"})
        AddGraph(name, "0");
    setenv("ORVIX_RENDERER_PORT", "1", 1); // nobody listens: the renderer is marked running below
    doc->GetBehavParam("SGI", CParam(nullptr, "127.0.0.1"));
    doc->GetBehavParam("SerialPort", CParam(nullptr, kSimulatedSerialPort));
    deviceIO.SetAnalogLibraryName("orvix-no-such-library");
    deviceIO.Open(doc.get());
    deviceIO.SetRendererRunningForTest(true);
    experiment.FeedSimulators(&subject);
    std::string task = dir + "/short.c";
    orvix_test::WriteFile(task, kShortTask);

    CTest* page = Panel()->TestPage();
    std::function<void()> onPump;
    orvix::CTaskRunnerEngine runnerEngine(experiment.runner);
    orvix_test::CFakeRunHost pumps;
    pumps.page = page;
    page->UseEngine(runnerEngine, pumps);
    pumps.pump = [&](int) {
        clock.AdvanceMs(1);
        subject.Tick(TickMs());
        if (onPump)
            onPump();
        return true;
    };
    auto start = page->findChild<QPushButton*>(QStringLiteral("ctl%1").arg(CTest::IDC_START));

    struct Case {
        const char* name;
        int accumTimes;     // trials of the one-line sweep
        bool stopDuringRun; // else Stop comes right after the run's own end
    } cases[] = {{"stop after 2000 of 3000 trials", 3000, true},
                 {"stop just after a run of 2000 trials ended", kTrials, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestSettings s;
        s.Load(*doc);
        s.useCustomItems = 0;
        s.isRandom = 0;
        s.param2Change = "OR";
        s.begin = s.end = s.step = 0;
        s.accumTimes = c.accumTimes;
        s.taskFile = orvix_test::AsText(task);
        s.Save(*doc);
        page->LoadSettings();
        experiment.runner.LoadParameters(doc.get());
        ASSERT_TRUE(experiment.runner.HasProgram());
        experiment.runner.SetRunFlag(1);
        clock.AdvanceMs(5000); // well after the previous run

        const int before = doc->GetTrialCount();
        uint32_t stopAt = 0;
        onPump = [&] {
            if (c.stopDuringRun && !stopAt && doc->GetTrialCount() - before >= kTrials) {
                stopAt = TickMs();
                start->click();
            }
        };
        start->click();
        if (!c.stopDuringRun) {
            ASSERT_FALSE(doc->State().IsRunGoing());
            stopAt = TickMs();
            start->click();
        }
        onPump = nullptr;
        EXPECT_FALSE(doc->State().IsRunGoing());
        EXPECT_FALSE(doc->State().IsRunGoing());
        EXPECT_EQ(doc->GetTrialCount() - before, kTrials);
        EXPECT_LE(TickMs() - stopAt, 1000u);
        EXPECT_EQ(start->text(), "&Start");
    }
    deviceIO.onCommandSent = nullptr;
    deviceIO.Close();
    unsetenv("ORVIX_RENDERER_PORT");
}

// Through a run the page offers Stop, the notes and the task's "Re&load", and nothing else
// of its set-up: every other control is off, and its handler, reached anyway (a click queued
// before the run), changes nothing and says why on the status bar, without a box. The task's
// reload waits for the next pass between trials. After the run the controls follow the
// document again.
TEST_F(TestPageTest, ARunLeavesStopTheNotesAndTheTaskReloadAndRefusesTheRest)
{
    doc->AddTestType("Second");
    page->LoadSettings();
    SetUpListRun();
    Check(CTest::IDC_RANDOM)->click();
    if (!Check(CTest::IDC_BALANCED)->isChecked())
        Check(CTest::IDC_BALANCED)->click();
    const int types = doc->GetTestTypeCount(), type = doc->GetCurrentTestType();
    const int merge = doc->mergeMode;
    struct : IDocObserver {
        std::vector<std::string> texts;
        void OnStatusMessage(const std::string& text) override { texts.push_back(text); }
    } status;
    doc->AddObserver(&status);
    const std::set<int> offered = {CTest::IDC_START, CTest::IDC_NOTES, CTest::IDC_RELOAD_TASK};
    std::vector<std::string> wrong;
    bool walked = false, reloadQueued = false;
    size_t said = 0;
    onPump = [&] {
        if (walked || doc->GetTrialCount() != 1)
            return;
        walked = true;
        const size_t asked = ui.messages.size();
        for (QWidget* control : page->findChildren<QWidget*>(QRegularExpression("^ctl")))
            if (control->isEnabled() != (offered.count(control->objectName().mid(3).toInt()) == 1))
                wrong.push_back(control->objectName().toStdString());
        // A named table, and the page taken once: a braced list of member pointers walked in
        // this callback failed UBSan's alignment check.
        using Handler = void (CTest::*)();
        const Handler handlers[] = {&CTest::OnDeleteTest,        &CTest::OnNewTest,        &CTest::OnNewFile,
                                    &CTest::OnNewCell,           &CTest::OnReloadScene,    &CTest::OnCancel,
                                    &CTest::OnSave,              &CTest::OnViewCommands,   &CTest::OnBrowseCommandFile,
                                    &CTest::OnBrowseTaskFile,    &CTest::OnRandom,         &CTest::OnBalanced};
        for (CTest* const shown = page; Handler handler : handlers)
            (shown->*handler)();
        said = status.texts.size();
        if (ui.messages.size() != asked)
            wrong.push_back("asked: " + ui.messages.back().text);
        page->OnReloadTask();
        reloadQueued = experiment.runner.IsReloadRequested();
    };
    Button(CTest::IDC_START)->click();
    doc->RemoveObserver(&status);
    EXPECT_TRUE(walked);
    EXPECT_EQ(wrong, std::vector<std::string>{});
    EXPECT_EQ(said, 12u);
    EXPECT_EQ(status.texts.front(), "\"Delete Test\" waits until the test run ends: Stop it on the Test page first.");
    EXPECT_TRUE(reloadQueued);
    EXPECT_EQ(doc->GetTrialCount(), 6);
    EXPECT_EQ(doc->GetTestTypeCount(), types);
    EXPECT_EQ(doc->GetCurrentTestType(), type);
    EXPECT_EQ(doc->mergeMode, merge);
    // After it: balanced keeps the group fields off, and what the run left is saved or discarded.
    EXPECT_FALSE(Edit(CTest::IDC_GROUP_SIZE)->isEnabled());
    EXPECT_TRUE(Button(CTest::IDC_DISCARD)->isEnabled());
    EXPECT_TRUE(Button(CTest::IDC_SAVE)->isEnabled());
    EXPECT_TRUE(Button(CTest::IDC_DELETE_TEST)->isEnabled());
    // A new file: nothing to discard and nothing to save.
    ui.answers = {IDNO};
    Button(CTest::IDC_NEW_FILE)->click();
    EXPECT_FALSE(Button(CTest::IDC_DISCARD)->isEnabled());
    EXPECT_FALSE(Button(CTest::IDC_SAVE)->isEnabled());
}

// A recording opened from its file holds its set-up as one just made does, and a run adds to
// it without touching the stored trials' conditions, also when the set-up's fields are typed
// into anyway.
TEST_F(TestPageTest, AnOpenedRecordingKeepsItsTrialsConditionsThroughAChangedSetUpAndARun)
{
    SetUpListRun();
    Button(CTest::IDC_START)->click();
    ASSERT_EQ(doc->GetTrialCount(), 6);
    const std::string file = dir + "/recording.oxv";
    ASSERT_TRUE(doc->SaveAsFile(file));
    ui.answers = {IDNO};
    ASSERT_TRUE(doc->OnOpenDocument(file));
    ASSERT_EQ(doc->GetTrialCount(), 6);
    EXPECT_FALSE(Edit(CTest::IDC_CUSTOM_ITEMS)->isEnabled());
    EXPECT_FALSE(Check(CTest::IDC_USE_CUSTOM_ITEMS)->isEnabled());

    orvix_test::WriteFile(dir + "/wide.oxq", "OR -40\nOR 40\n");
    Type(CTest::IDC_CUSTOM_ITEMS, dir + "/wide.oxq");
    doc->State().SetExperiment(orvix::ExpState::On);
    clock.AdvanceMs(CTest::kLateStopMs); // not a late click on the last run's Stop
    Button(CTest::IDC_START)->click();
    ASSERT_EQ(doc->GetTrialCount(), 12);
    EXPECT_EQ(doc->commandLines, (std::vector<std::string>{"OR 0", "OR 45", "OR 90"}));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(doc->GetCommand(doc->GetTrial(i)->commandIndex)[0].GetText(), std::to_string(i % 3 * 45)) << i;
    // Another test type takes the trials away, and the set-up with them.
    ui.answers = {IDNO};
    AnswerName("Orient");
    Button(CTest::IDC_NEW_TEST)->click();
    EXPECT_EQ(doc->GetTrialCount(), 0);
    EXPECT_TRUE(Edit(CTest::IDC_CUSTOM_ITEMS)->isEnabled());
}
