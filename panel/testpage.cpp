/*
 * Edits a test type's set-up and starts, saves and discards runs. settings_ is loaded from the
 * document by LoadSettings, moved between the fields and itself by UpdateData and written back by
 * SaveSettings; run_, a CTestRun on an engine with this page as host, performs the run, and its
 * commandListChanged flag marks when the command list must be read again. Handlers first ask
 * Refused, which applies the run rules, and ApplyControlStates enables controls from the runner's
 * state and document facts. A field losing focus, or the page hiding, commits the fields and
 * reloads the scene or task when its file name changed.
 */
#include "panel/testpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <cctype>
#include <type_traits>

#include "document/orvixdoc.h"
#include "model/fieldtext.h"
#include "model/inputstringdlg.h"
#include "panel/controlpanel.h"
#include "panel/logpages.h"
#include "platform/files/paths.h"
#include "platform/runtime/eventpump.h"
#include "platform/text/numbers.h"
#include "platform/text/qtext.h"
#include "platform/ui/objectname.h"
#include "platform/ui/ui.h"
#include "runner/taskrunner.h"

namespace orvix {

namespace {

// A field's text as the program's; refused (a letter the code page cannot hold), `value` stays
// as it was and the field has the focus again.
bool Take(QLineEdit* e, std::string& value, const char* label)
{
    // The label is quoted in the message, so "Begin" names the "Begin" field.
    return TakeField(*e, value, std::string("the \"") + label + "\" field");
}

const char* const kNoTestType = "No test type is chosen: New File, New Cell and Reload start from a test type's "
                                "set-up.\nChoose one in the Test Type list, or press \"New Test\" to make one.";

const char* const kNameRule = "Test name should begin with an alphabetic character or underscore.\n"
                              "Rest of the characters can also be numbers.\n"
                              "Max length of the name is 24 characters.";

} // namespace

CTest::CTest(COrvixDoc* doc, CTaskRunner& runner, QWidget* parent)
    : QWidget(parent), doc_(doc), runner_(runner), runnerEngine_(runner)
{
    setObjectName("Test");
    Build();
    // run_ must exist before OnInitDialog: filling the fields fires their textChanged handlers,
    // which set run_->commandListChanged.
    MakeRun(runnerEngine_, *this);
    // The listener is removed again in the destructor.
    runner_.State().AddListener(this);
    OnInitDialog();
}

CTest::~CTest() { runner_.State().RemoveListener(this); }

void CTest::SaveFromControls()
{
    // The result of UpdateData is not checked: settings_ is saved with whatever fields were taken
    // before a refused one.
    UpdateData(true);
    SaveSettings();
}

bool CTest::PumpRunEvents(int maxWaitMs)
{
    PumpEvents(maxWaitMs);
    // The result is true every time.
    return true;
}

void CTest::OnStateChanged(const CExperimentState& state)
{
    // One button serves both, since OnStart passes the click to the run while one goes.
    start_->setText(state.IsRunGoing() ? "&Stop" : "&Start");
    ApplyControlStates();
}

void CTest::ApplyControlStates()
{
    TestPageFacts facts;
    facts.isRandom = random_->isChecked();
    facts.isBalanced = balanced_->isChecked();
    // AccumedTimes is asked for with a default of 0.
    facts.accumedTimes = doc_->GetExpParam("AccumedTimes", CParam(nullptr, 0)).GetInt();
    facts.modified = doc_->IsModified();
    facts.mergeMode = doc_->IsMergeMode() != 0;
    facts.holdsTrials = doc_->GetTrialCount() > 0;
    // Only controls that a run rule names and that exist are touched, each enabled by
    // TestControlEnabled from the runner's state and these facts.
    for (const RunRule* rule = RunRulesBegin(); rule != RunRulesEnd(); ++rule)
        if (QWidget* w = Control(rule->id))
            w->setEnabled(TestControlEnabled(rule->id, runner_.State(), facts));
}

bool CTest::Refused(int id) const { return !PassRunRule(id, *doc_); }

void CTest::Build()
{
    auto* grid = new QGridLayout;
    int row = 0;
    // Each line edit gets this page as event filter, so its focus loss reaches eventFilter and
    // commits the fields.
    auto edit = [this](int id) {
        auto* e = Named(new QLineEdit(this), id);
        e->installEventFilter(this);
        return e;
    };
    auto button = [this](int id, const char* text) { return Named(new QPushButton(text, this), id); };
    auto label = [this](const char* text) { return new QLabel(text, this); };

    testType_ = Named(new QComboBox(this), IDC_TEST_TYPE);
    grid->addWidget(label("Test Type:"), row, 0);
    grid->addWidget(testType_, row, 1, 1, 2);
    grid->addWidget(button(IDC_NEW_TEST, "New &Test"), row, 3);
    grid->addWidget(button(IDC_DELETE_TEST, "Delete Test"), row++, 4);

    useCustomItems_ = Named(new QCheckBox("Use Command file", this), IDC_USE_CUSTOM_ITEMS);
    grid->addWidget(useCustomItems_, row++, 0, 1, 2);
    param2Change_ = edit(IDC_PARAM_TO_CHANGE);
    begin_ = edit(IDC_BEGIN);
    end_ = edit(IDC_END);
    step_ = edit(IDC_STEP);
    grid->addWidget(label("Param to Test:"), row, 0);
    grid->addWidget(param2Change_, row++, 1, 1, 2);
    grid->addWidget(label("Begin:"), row, 0);
    grid->addWidget(begin_, row, 1);
    grid->addWidget(label("End:"), row, 2);
    grid->addWidget(end_, row, 3);
    grid->addWidget(label("Step:"), row, 4);
    grid->addWidget(step_, row++, 5);

    customItems_ = edit(IDC_CUSTOM_ITEMS);
    grid->addWidget(label("Command File:"), row, 0);
    grid->addWidget(customItems_, row, 1, 1, 3);
    grid->addWidget(button(IDC_VIEW_COMMANDS, "&View"), row, 4);
    grid->addWidget(button(IDC_BROWSE_COMMANDS, "&Browse"), row++, 5);

    ivFile_ = edit(IDC_IV_FILE);
    grid->addWidget(label("Open Inventor File:"), row, 0);
    grid->addWidget(ivFile_, row, 1, 1, 3);
    grid->addWidget(button(IDC_RELOAD_SCENE, "&Reload"), row++, 4);

    taskFile_ = edit(IDC_TASK_FILE);
    grid->addWidget(label("Task File:"), row, 0);
    grid->addWidget(taskFile_, row, 1, 1, 3);
    grid->addWidget(button(IDC_RELOAD_TASK, "Re&load"), row, 4);
    grid->addWidget(button(IDC_BROWSE_TASK, "Bro&wse"), row++, 5);

    accumTimes_ = edit(IDC_ACCUM_TIMES);
    grid->addWidget(label("Accum Times:"), row, 0);
    grid->addWidget(accumTimes_, row++, 1);

    auto* order = new QHBoxLayout;
    random_ = Named(new QCheckBox("Random,", this), IDC_RANDOM);
    balanced_ = Named(new QCheckBox("balanced, and", this), IDC_BALANCED);
    groupSize_ = edit(IDC_GROUP_SIZE);
    groupNumParam_ = edit(IDC_GROUP_NUM_PARAM);
    order->addWidget(random_);
    order->addWidget(balanced_);
    order->addWidget(groupSize_);
    order->addWidget(label("commands in a group by first"));
    order->addWidget(groupNumParam_);
    order->addWidget(label("parameters."));
    grid->addLayout(order, row++, 0, 1, 6);

    notesEdit_ = Named(new QPlainTextEdit(this), IDC_NOTES);
    notesEdit_->installEventFilter(this);
    grid->addWidget(label("Notes:"), row, 0);
    grid->addWidget(notesEdit_, row++, 1, 1, 5);

    auto* buttons = new QHBoxLayout;
    start_ = button(IDC_START, "&Start");
    save_ = button(IDC_SAVE, "Sa&ve");
    discard_ = button(IDC_DISCARD, "&Discard");
    buttons->addWidget(start_);
    buttons->addWidget(save_);
    buttons->addWidget(discard_);
    buttons->addWidget(button(IDC_NEW_FILE, "New &File"));
    buttons->addWidget(button(IDC_NEW_CELL, "&New Cell"));
    grid->addLayout(buttons, row++, 0, 1, 6);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);

    // A button is found again by its id through Control and cast to QPushButton; the handler is
    // bound as a member pointer.
    auto clicked = [this](int id, void (CTest::*handler)()) {
        connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, [this, handler] {
            (this->*handler)();
        });
    };
    clicked(IDC_START, &CTest::OnStart);
    clicked(IDC_SAVE, &CTest::OnSave);
    clicked(IDC_DISCARD, &CTest::OnCancel);
    clicked(IDC_NEW_FILE, &CTest::OnNewFile);
    clicked(IDC_NEW_CELL, &CTest::OnNewCell);
    clicked(IDC_BROWSE_COMMANDS, &CTest::OnBrowseCommandFile);
    clicked(IDC_VIEW_COMMANDS, &CTest::OnViewCommands);
    clicked(IDC_NEW_TEST, &CTest::OnNewTest);
    clicked(IDC_DELETE_TEST, &CTest::OnDeleteTest);
    clicked(IDC_RELOAD_SCENE, &CTest::OnReloadScene);
    clicked(IDC_BROWSE_TASK, &CTest::OnBrowseTaskFile);
    clicked(IDC_RELOAD_TASK, &CTest::OnReloadTask);
    connect(useCustomItems_, &QAbstractButton::clicked, this, [this] { OnUseCommandFile(); });
    connect(balanced_, &QAbstractButton::clicked, this, [this] { OnBalanced(); });
    connect(random_, &QAbstractButton::clicked, this, [this] { OnRandom(); });
    // filling_ is set while the page changes the index itself, so only a user's choice switches
    // the test type.
    connect(testType_, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            OnSelchangeTestType();
    });
    // An edit to any field that shapes the command list marks the list to be read again before the
    // next run or View.
    for (QLineEdit* e : {begin_, customItems_, end_, param2Change_, step_})
        connect(e, &QLineEdit::textChanged, this, [this] { run_->commandListChanged = 1; });
    connect(notesEdit_, &QPlainTextEdit::textChanged, this, [this] { OnChangeNotes(); });
}

void CTest::MakeRun(ITrialEngine& engine, ITestRunHost& host)
{
    // The flag survives a change of engine; the first run_ starts with it set, so the list is read
    // once.
    int changed = run_ ? run_->commandListChanged : 1;
    run_ = std::make_unique<CTestRun>(*doc_, engine, host);
    run_->commandListChanged = changed;
}

void CTest::UseEngine(ITrialEngine& engine, ITestRunHost& host) { MakeRun(engine, host); }

// Null when no child has the object name "ctl" followed by the id.
QWidget* CTest::Control(int id) const { return findChild<QWidget*>(QStringLiteral("ctl%1").arg(id)); }

bool CTest::eventFilter(QObject* watched, QEvent* event)
{
    // Only the line edits and the notes have this filter, so a focus loss seen here comes from one
    // of them; the event is passed on, not consumed.
    if (event->type() == QEvent::FocusOut && watched != this)
        OnKillFocusField();
    return QWidget::eventFilter(watched, event);
}

void CTest::hideEvent(QHideEvent* event)
{
    // Hiding the page, by another tab or by the panel closing, commits the fields like a focus
    // loss.
    OnKillActive();
    QWidget::hideEvent(event);
}

void CTest::OnInitDialog()
{
    // The notes are taken from the document before the fields are filled.
    notes_ = doc_->notes;
    FillTestTypes();
    // A data file opened without a test type stays open: choosing one starts a new document.
    if (doc_->GetCurrentTestType() == -1 && testType_->count() > 0 && !doc_->fileLoaded) {
        // The index is set quietly and the switch made once through OnSelchangeTestType, so it
        // meets the same run rules and refusals as a user's choice.
        filling_ = true;
        testType_->setCurrentIndex(0);
        filling_ = false;
        OnSelchangeTestType();
    }
    // Settings load after any switch, so the fields show the chosen type's set-up.
    LoadSettings();
}

void CTest::FillTestTypes()
{
    // Clearing and refilling the combo fires index changes that must not switch types; a current
    // type of -1 leaves nothing selected.
    filling_ = true;
    testType_->clear();
    for (const std::string& name : doc_->GetTestTypeNames())
        testType_->addItem(ToQ(name));
    testType_->setCurrentIndex(doc_->GetCurrentTestType());
    filling_ = false;
}

void CTest::LoadSettings()
{
    // Settings come from the document first, then the list, the fields, and the enabled states,
    // which read the checkboxes just set.
    settings_.Load(*doc_);
    FillTestTypes();
    UpdateData(false);
    ApplyControlStates();
}

void CTest::SaveSettings() { settings_.Save(*doc_); }

bool CTest::UpdateData(bool save)
{
    CTestSettings& s = settings_;
    if (save) {
        // Up to the first field refused, which keeps its old value and the focus.
        bool taken = true;
        // Once taken is false, later fields are not read and keep their old settings values.
        auto text = [&](QLineEdit* e, std::string& value, const char* label) {
            taken = taken && Take(e, value, label);
        };
        // One lambda serves both kinds: int fields go through ParseInt, float fields through
        // ParseDouble narrowed to float, so "2.5" in Begin gives 2.5f.
        auto number = [&](QLineEdit* e, auto& value, const char* label) {
            std::string typed;
            if (!taken || !Take(e, typed, label))
                taken = false;
            else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
                value = ParseInt(typed);
            else
                value = static_cast<float>(ParseDouble(typed));
        };
        number(accumTimes_, s.accumTimes, "Accum Times");
        number(begin_, s.begin, "Begin");
        number(end_, s.end, "End");
        number(step_, s.step, "Step");
        text(customItems_, s.customItems, "Command File");
        text(param2Change_, s.param2Change, "Param to Test");
        text(ivFile_, s.ivFile, "Open Inventor File");
        text(taskFile_, s.taskFile, "Task File");
        number(groupSize_, s.commandGroupSize, "commands in a group");
        number(groupNumParam_, s.commandGroupNumParam, "parameters");
        s.isRandom = random_->isChecked();
        s.useCustomItems = useCustomItems_->isChecked();
        s.isBalanced = balanced_->isChecked();
        // The notes are checked last, and only if every field before was taken.
        taken = taken && TakeField(*notesEdit_, notes_, "the notes");
        return taken;
    }
    // Filling the fields is no edit of the user's: no focus or change handling then.
    accumTimes_->setText(ToQ(FormatInt(s.accumTimes)));
    begin_->setText(ToQ(FormatG(s.begin)));
    end_->setText(ToQ(FormatG(s.end)));
    step_->setText(ToQ(FormatG(s.step)));
    customItems_->setText(ToQ(s.customItems));
    param2Change_->setText(ToQ(s.param2Change));
    ivFile_->setText(ToQ(s.ivFile));
    taskFile_->setText(ToQ(s.taskFile));
    groupSize_->setText(ToQ(FormatInt(s.commandGroupSize)));
    groupNumParam_->setText(ToQ(FormatInt(s.commandGroupNumParam)));
    random_->setChecked(s.isRandom);
    useCustomItems_->setChecked(s.useCustomItems);
    balanced_->setChecked(s.isBalanced);
    ShowNotes();
    return true;
}

void CTest::SetNotes(const std::string& notes)
{
    notes_ = notes;
    ShowNotes();
}

void CTest::ShowNotes()
{
    // When the field already shows notes_, nothing is rewritten, so the cursor and undo history
    // stay; a text FromQ cannot convert is replaced.
    if (std::string shown; FromQ(notesEdit_->toPlainText(), shown) && shown == notes_)
        return;
    // The document's notes shown are no edit of the user's.
    const QSignalBlocker quiet(notesEdit_);
    // With textChanged blocked, OnChangeNotes does not hand the shown notes back to the document
    // as an edit.
    notesEdit_->setPlainText(ToQ(notes_));
}

// Each keystroke goes through TakeField; on refusal notes_ and the document keep the previous
// text.
void CTest::OnChangeNotes()
{
    // What is typed is the document's at once: every save, and the question before the
    // document goes, see it. A letter the code page cannot hold is refused as it is typed.
    if (TakeField(*notesEdit_, notes_, "the notes"))
        doc_->EditNotes(notes_);
}

void CTest::OnSelchangeTestType()
{
    int sel = testType_->currentIndex();
    // -1 means an empty list; choosing the current type again does nothing.
    if (sel == -1 || sel == doc_->GetCurrentTestType())
        return;
    // When the run rules or the document refuse, the combo quietly goes back to the document's
    // current type.
    if (Refused(IDC_TEST_TYPE) || !doc_->SetTestType(sel)) {
        filling_ = true;
        testType_->setCurrentIndex(doc_->GetCurrentTestType());
        filling_ = false;
        return;
    }
    SetupOpened();
}

bool CTest::HasTestType()
{
    // Both the document and the combo must have a type, else the message tells how to choose one.
    if (doc_->GetCurrentTestType() >= 0 && testType_->currentIndex() >= 0)
        return true;
    MessageBox(kNoTestType);
    return false;
}

// The set-up opens only with the trials gone: a step that was cancelled (the save question,
// Save As) keeps the trials, which must stay with the set-up they were run with. The next
// run builds its list from the fields again (the rows of the trials that were are no more).
void CTest::OnNewFile()
{
    // Rules first, then a chosen type, then the combo's type is opened again even when it is
    // already current.
    if (!Refused(IDC_NEW_FILE) && HasTestType() && doc_->SetTestType(testType_->currentIndex()))
        SetupOpened();
}

void CTest::OnNewCell()
{
    if (!Refused(IDC_NEW_CELL) && HasTestType() && doc_->NextCell())
        SetupOpened();
}

void CTest::SetupOpened()
{
    // The next run reads the command list from the fields again.
    run_->commandListChanged = 1;
    ApplyControlStates();
}

std::string CTest::OpenFile(const std::string& current, const char* filter)
{
    std::string path = current;
    // AskOpenFile edits path in place; a cancelled dialog yields an empty string, which callers
    // treat as no choice.
    return UI().AskOpenFile(path, filter) ? path : std::string();
}

void CTest::OnBrowseCommandFile()
{
    if (Refused(IDC_BROWSE_COMMANDS))
        return;
    // The field's text, if taken, replaces settings_ as the starting path; a refused field ends
    // the browse.
    std::string path = settings_.customItems;
    if (!Take(customItems_, path, "Command File"))
        return;
    path = OpenFile(path, "Command File (*.oxq);;All Files (*.*)");
    if (path.empty())
        return;
    // The chosen path goes into settings_ and the field and is saved at once.
    settings_.customItems = path;
    customItems_->setText(ToQ(path));
    SaveSettings();
}

void CTest::OnBrowseTaskFile()
{
    if (Refused(IDC_BROWSE_TASK))
        return;
    std::string path = settings_.taskFile;
    if (!Take(taskFile_, path, "Task File"))
        return;
    path = OpenFile(path, "Task File (*.c);;All Files (*.*)");
    if (path.empty())
        return;
    settings_.taskFile = path;
    taskFile_->setText(ToQ(path));
    SaveSettings();
}

void CTest::OnViewCommands()
{
    if (Refused(IDC_VIEW_COMMANDS))
        return;
    // The list is read only when marked changed; the flag is cleared just before reading, and a
    // refused field leaves it set so the next View tries again.
    if (run_->commandListChanged) {
        if (!UpdateData(true))
            return;
        run_->commandListChanged = 0;
        run_->ReadCommandList(settings_);
    }
    // The dialog shows the document's commandLines numbered from 1.
    CViewListDlg dialog(&doc_->commandLines, this);
    UI().RunModal(dialog);
}

bool CTest::IsValidTestName(const std::string& name)
{
    // "_a1" passes, "1a" fails on its first letter and "a-b" on the dash; the length bound is
    // kMaxTestNameLength.
    if (name.empty() || name.size() > kMaxTestNameLength)
        return false;
    // The unsigned char cast keeps negative chars away from isalpha and isdigit, where they are
    // undefined.
    auto letter = [](char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    if (!letter(name[0]))
        return false;
    for (char c : name)
        if (!letter(c) && !isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

void CTest::OnNewTest()
{
    if (Refused(IDC_NEW_TEST))
        return;
    CInputStringDlg dialog(this);
    // Cancel or an empty string adds nothing.
    if (UI().RunModal(dialog) != IDOK || dialog.IsEmpty())
        return;
    const std::string& name = dialog.GetString();
    if (!IsValidTestName(name)) {
        MessageBox(kNameRule);
        return;
    }
    // Test types are registry keys by name, and the registry ignores letter case.
    if (doc_->FindTestType(name) >= 0) {
        // The message names the stored type with its own letter case.
        MessageBox("A test named \"" + doc_->GetTestTypeNames()[static_cast<size_t>(doc_->FindTestType(name))]
                   + "\" already exists.");
        return;
    }
    // The new type is selected as the list's switch selects one, and its set-up opens.
    if (doc_->AddTestType(name.c_str())) {
        // The refilled list shows the new type, and SetupOpened marks the command list for
        // reading.
        FillTestTypes();
        SetupOpened();
    }
}

void CTest::OnDeleteTest()
{
    // The running recording keeps its test type.
    if (Refused(IDC_DELETE_TEST))
        return;
    int cur = doc_->GetCurrentTestType();
    if (cur < 0)
        return;
    if (MessageBox("Are you sure to delete this test setting?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    int next;
    // Deleting the last type switches to the previous one, any other to the next: with three
    // types, deleting 2 or 0 switches to 1; a single type cannot be deleted.
    if (cur == testType_->count() - 1) {
        if (cur < 1) {
            MessageBox("Only one test setting. Can't delete.");
            return;
        }
        next = cur - 1;
    } else {
        next = cur + 1;
    }
    filling_ = true;
    testType_->setCurrentIndex(next);
    filling_ = false;
    // The switch goes through OnSelchangeTestType, so the run rules and the document's refusal
    // apply before anything is removed.
    OnSelchangeTestType();
    // The switch was refused (the user kept the document): the type stays.
    if (doc_->GetCurrentTestType() == cur)
        return;
    // The list is refilled after removal so its rows and current index match the document again.
    doc_->RemoveTestType(cur);
    FillTestTypes();
}

void CTest::OnReloadScene()
{
    if (Refused(IDC_RELOAD_SCENE))
        return;
    // The fields go to the document before the reload, so it holds what was typed.
    if (!HasTestType() || !UpdateData(true))
        return;
    SaveSettings();
    doc_->ReloadScene();
}

void CTest::OnReloadTask()
{
    if (Refused(IDC_RELOAD_TASK))
        return;
    if (!UpdateData(true))
        return;
    SaveSettings();
    runner_.RequestReload();
}

void CTest::OnKillFocusField()
{
    // Nothing is committed while a run goes or while the page fills its own fields.
    if (doc_->State().IsRunGoing() || filling_)
        return;
    // The old file names are read before SaveSettings replaces them; "mytest.iv" and "Task.c" are
    // the defaults passed.
    std::string scene = doc_->GetExpParam("IVFile", CParam(nullptr, "mytest.iv")).GetText();
    std::string task = doc_->GetExpParam("TaskFile", CParam(nullptr, "Task.c")).GetText();
    if (!UpdateData(true))
        return;
    SaveSettings();
    // At most one reload per focus loss: a changed scene file reloads the scene, else a changed
    // task file asks the runner for a reload.
    if (settings_.ivFile != scene)
        doc_->ReloadScene();
    else if (settings_.taskFile != task)
        runner_.RequestReload();
}

void CTest::OnKillActive() { OnKillFocusField(); }

void CTest::OnUseCommandFile()
{
    if (Refused(IDC_USE_CUSTOM_ITEMS))
        return;
    // The flag is set before the commit, so the next run reads the list in the newly chosen way.
    run_->commandListChanged = 1;
    OnKillFocusField();
}

void CTest::OnBalanced()
{
    if (Refused(IDC_BALANCED))
        return;
    // The checkbox goes into settings_, ApplyControlStates applies the enable rules that depend on
    // it, and the fields are committed.
    UpdateData(true);
    ApplyControlStates();
    OnKillFocusField();
}

void CTest::OnRandom()
{
    if (Refused(IDC_RANDOM))
        return;
    UpdateData(true);
    ApplyControlStates();
    OnKillFocusField();
}

void CTest::OnStart()
{
    const CExperimentState& state = doc_->State();
    if (Refused(IDC_START))
        return;
    if (!state.IsRunGoing()) {
        // A run needs an enabled experiment.
        if (!state.IsOn()) {
            MessageBox("The experiment is not enabled. Please switch it on with \"Enable\" first.");
            return;
        }
        // A click within kLateStopMs after a run ended starts no new run; a refused field also
        // stops the start here.
        if (state.RunEndedWithin(kLateStopMs) || !UpdateData(true))
            return;
        SaveSettings();
    }
    // While a run goes, the click reaches run_->OnStart without the checks above.
    run_->OnStart(settings_);
}

void CTest::OnFinished()
{
    // Discard and Save follow what the run left ("AccumedTimes", the document's changes).
    ApplyControlStates();
    UI().Beep();
    // The panel comes to the front with this page, so the experimenter sees the run is over.
    if (auto* panel = qobject_cast<CControlPanel*>(window())) {
        // Nothing is shown when the page's window is not a CControlPanel.
        panel->setVisible(true);
        panel->Tabs()->setCurrentIndex(CControlPanel::PAGE_TEST);
    }
}

void CTest::OnCancel()
{
    if (Refused(IDC_DISCARD))
        return;
    // What Discard drops is left to the run; the enabled states follow afterwards.
    run_->Discard();
    // Nothing is left to discard once no repeat is counted.
    ApplyControlStates();
}

void CTest::OnSave()
{
    if (Refused(IDC_SAVE))
        return;
    // A field's letter that the file cannot keep is mended first.
    if (!UpdateData(true))
        return;
    // Data files are written through a temporary file: a failed save leaves the previous
    // copy as it was, so nothing is removed here.
    if (doc_->dataFilePath.empty()) {
        // A document without a data file name cannot be saved, so the message asks for a test type
        // and an existing data folder.
        MessageBox("Warning: failed to save file\nThe document has no data file name yet: choose a test type "
                   "(and a data folder that exists).");
        return;
    }
    // The save makes the data file the document's file, and puts it on File's recent-file list.
    // One message for one refusal: the page's words, then the document's reason.
    if (doc_->SaveDataFile("Warning: failed to save file\n"))
        ApplyControlStates();
}

} // namespace orvix
