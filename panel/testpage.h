// CTest: the "Test" page of the control panel. It edits the test settings, manages the
// test types, builds the command list and starts and stops a test run; the run itself is
// CTestRun's work.
#pragma once
#include <QWidget>
#include <memory>
#include <string>

#include "document/runrules.h"
#include "runner/testrun.h"
#include "runner/testsettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace orvix {

class COrvixDoc;
class CTaskRunner;

class CTest : public QWidget, public TestPageIds, public ITestRunHost, public IStateListener {
    Q_OBJECT
public:
    enum { IDD = 130 };

    // The longest name a test type may have.
    static constexpr size_t kMaxTestNameLength = 24;
    // A click on the button this soon after a run ended was aimed at "&Stop" (the run ended
    // first, or it is the second click of a double click): it starts nothing.
    static constexpr uint32_t kLateStopMs = 1000;

    // Trials run on this task runner.
    CTest(COrvixDoc* doc, CTaskRunner& runner, QWidget* parent = nullptr);
    ~CTest() override;

    // Runs trials through another engine than the task runner, and serves the run's events
    // through another host than the page (tests).
    void UseEngine(ITrialEngine& engine, ITestRunHost& host);
    CTestRun& Run() { return *run_; }

    void LoadSettings();
    void SaveSettings();
    // The controls' values into the test settings (the experiment switch asks for them).
    void SaveFromControls();
    // true: controls into the members, false when a field's text was refused (a letter the
    // code page cannot hold: the field keeps the focus for mending); false: members into the
    // controls.
    bool UpdateData(bool save);
    void SetNotes(const std::string& notes);
    const CTestSettings& Settings() const { return settings_; }

    // ---- Handlers ----
    void OnStart();
    void OnSave();
    void OnCancel();
    void OnSelchangeTestType();
    void OnNewFile();
    void OnNewCell();
    void OnBrowseCommandFile();
    void OnViewCommands();
    void OnNewTest();
    void OnDeleteTest();
    void OnReloadScene();
    void OnBrowseTaskFile();
    void OnReloadTask();
    void OnKillFocusField();
    void OnUseCommandFile();
    void OnBalanced();
    void OnRandom();
    // The Notes field was edited.
    void OnChangeNotes();
    // Leaving the page applies the edits.
    void OnKillActive();

    // ---- ITestRunHost ----
    bool PumpRunEvents(int maxWaitMs) override;
    void RunFinished(bool, bool) override { OnFinished(); }
    // ---- IStateListener: the controls follow the run ----
    void OnStateChanged(const CExperimentState& state) override;

    // A name a test type may have: a letter or '_' first, then letters, digits or '_',
    // at most 24 characters.
    static bool IsValidTestName(const std::string& name);

    QWidget* Control(int id) const;
    // Every control enabled as the run and the document say.
    void ApplyControlStates();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Build();
    void OnInitDialog();
    void FillTestTypes();
    // The notes into their field, unless it shows them already.
    void ShowNotes();
    // A test type is chosen; else the user hears what to do.
    bool HasTestType();
    // A control the run forbids now: its handler does nothing, and the status bar says why.
    bool Refused(int id) const;
    // A new file, cell or test type: the fields make the next run's command list.
    void SetupOpened();
    void OnFinished();
    void MakeRun(ITrialEngine& engine, ITestRunHost& host);
    std::string OpenFile(const std::string& current, const char* filter);

    COrvixDoc* doc_;
    CTaskRunner& runner_;
    CTaskRunnerEngine runnerEngine_;
    std::unique_ptr<CTestRun> run_;
    CTestSettings settings_;
    std::string notes_;
    bool filling_ = false;

    QComboBox* testType_;
    QLineEdit *accumTimes_, *begin_, *customItems_, *end_, *step_, *param2Change_, *ivFile_, *taskFile_;
    QLineEdit *groupSize_, *groupNumParam_;
    QPlainTextEdit* notesEdit_;
    QCheckBox *random_, *useCustomItems_, *balanced_;
    QPushButton *start_, *save_, *discard_;
};

} // namespace orvix
