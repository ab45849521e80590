/*
 * Builds the program's main window: the menus, two toolbars and a dialog bar, the status panes,
 * and splitters holding the response graph beside the trial view, with the trial view above the
 * eye-position view. Every menu, button and shortcut command goes through RouteCommand, which
 * checks the run rules, tries the frame's own commands and then asks each target in turn. Entry
 * states are read back from the same targets whenever a menu opens, whenever the experiment state
 * changes and on each tick. The constructor must make the menus before the bars, because the main
 * bar looks its buttons up among the menu actions by command id. A timer drives Tick, which
 * refreshes the views, the title and the panes, and which ticks faster while the experiment is
 * live.
 */
#include "views/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <cstdio>
#include <string>

#include "document/commandtarget.h"
#include "document/orvixdoc.h"
#include "document/runrules.h"
#include "io/deviceio.h"
#include "platform/files/paths.h"
#include "platform/net/instances.h"
#include "platform/runtime/eventpump.h"
#include "platform/text/codepage.h"
#include "platform/text/qtext.h"
#include "platform/ui/ui.h"
#include "runner/experiment.h"
#include "views/fpview.h"
#include "views/framebars.h"
#include "views/framehost.h"
#include "views/graphview.h"
#include "views/keystate.h"
#include "views/orvixview.h"
#include "views/printfile.h"
#include "views/runmenu.h"
#include "views/viewcommands.h"

namespace orvix {

namespace {
// Menu texts carry the Windows forms: "&" marks the mnemonic, "\t" leads the shortcut.
QString MenuText(const char* text)
{
    QString t = ToQ(text);
    // Only the text before the tab is shown, because the shortcut is set on the action itself;
    // "&Open...\tCtrl+O" shows as "&Open...".
    int tab = t.indexOf('\t');
    return tab >= 0 ? t.left(tab) : t;
}

using Id = ICommandTarget;

// The status panes after the message line, each sized by its sample text.
struct PaneSample {
    int id;
    const char* sample;
};
// PaneText and SetPaneText find a pane by its index here, so panes_[i] belongs to kPanes[i]; each
// sample sets only the pane's minimum width.
const PaneSample kPanes[] = {{ID_INDICATOR_ACCUM, "Accum:00"},  {ID_INDICATOR_CMDN, "CmdN:100"},
                           {ID_INDICATOR_S, "S:00000"},       {ID_INDICATOR_R, "R:00000"},
                           {ID_INDICATOR_H, "H:000"},         {ID_INDICATOR_V, "V:000"},
                           {ID_INDICATOR_SUBJECT, "Monkey"},  {ID_INDICATOR_KEYPOS, "CENTER"},
                           {ID_INDICATOR_STATE, "TARGET_FLIP"}, {ID_INDICATOR_HITRATE, "100%"}};
} // namespace

CMainFrame::CMainFrame(COrvixDoc& doc, CExperiment& experiment, IFrameHost& host, std::vector<ICommandTarget*> targets)
    : doc_(doc), experiment_(experiment), host_(host), targets_(std::move(targets))
{
    setObjectName("Orvix");
    setWindowTitle("Orvix");
    // CreateBars looks up the Enable, Control Panel and Calibrate actions that CreateMenus has
    // made.
    CreateMenus();
    CreatePanes();
    CreateBars();

    keyboard_ = std::make_unique<CKeyboardState>();

    handshake_ = std::make_unique<CInstanceHandshake>();
    // The renderer's state is set before Listen, so that answers to other copies are correct from
    // the start; Tick keeps it current afterwards.
    handshake_->SetRendererRunning(experiment_.deviceIO.IsRendererRunning());
    if (!handshake_->Listen()) {
        // Said once; the program runs on, and the first "&Enable" asks before it takes the
        // renderer and the devices.
        const std::string line = "No check for other running copies: " + NoInstanceCheck() + ".";
        fprintf(stderr, "Orvix: %s\n", ToUtf8(line).c_str());
        doc_.AddLogLine(line);
    }

    // The input-file box's history.
    for (const std::string& item : LoadInputHistory())
        dialogBar_->inputFile->addItem(ToQ(item));
    // The history fills the box's list, but the box starts empty rather than showing its first
    // entry.
    dialogBar_->inputFile->setCurrentIndex(-1);
    inputFiles_.MarkStale();

    setAcceptDrops(true);
    // The timer starts at the idle rate; Tick switches it to the display rate when the experiment
    // goes live.
    displayTimer_ = new QTimer(this);
    displayTimer_->setInterval(kIdleTickMs);
    connect(displayTimer_, &QTimer::timeout, this, &CMainFrame::Tick);
    displayTimer_->start();
    doc_.AddObserver(this);
    experiment_.state.AddListener(this);
}

CMainFrame::~CMainFrame()
{
    experiment_.state.RemoveListener(this);
    // The focus connection is attached to the application object, which outlives the frame. Its
    // lambda reads the pane pointers, so it is cut before they are torn down.
    disconnect(focusConnection_);
    doc_.RemoveObserver(this);
}

// ---- Menus and commands ----

void CMainFrame::CreateMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    AddCommand(file, Id::ID_FILE_NEW, "&New\tCtrl+N")->setShortcut(QKeySequence::New);
    AddCommand(file, Id::ID_FILE_OPEN, "&Open...\tCtrl+O")->setShortcut(QKeySequence::Open);
    AddCommand(file, Id::ID_FILE_SAVE, "&Save\tCtrl+S")->setShortcut(QKeySequence::Save);
    AddCommand(file, Id::ID_FILE_SAVE_AS, "Save &As...");
    file->addSeparator();
    AddCommand(file, Id::ID_FILE_PRINT, "&Print...\tCtrl+P")->setShortcut(QKeySequence::Print);
    AddCommand(file, Id::ID_FILE_PRINT_PREVIEW, "Print Pre&view");
    AddCommand(file, Id::ID_FILE_PRINT_SETUP, "P&rint Setup...");
    file->addSeparator();
    exitAction_ = AddCommand(file, Id::ID_APP_EXIT, "E&xit");
    // The recent files are rebuilt each time File opens. This slot is connected before
    // UpdateCommandStates, so the new entries are also given their states.
    connect(file, &QMenu::aboutToShow, [this, file] { UpdateRecentFiles(file); });

    // Copy is the response graph's: the picture of its figures.
    QMenu* edit = menuBar()->addMenu("&Edit");
    copyAction_ = AddCommand(edit, Id::ID_EDIT_COPY, "&Copy\tCtrl+C");
    copyAction_->setShortcut(QKeySequence::Copy);

    QMenu* experiment = menuBar()->addMenu("E&xperiment"); // Alt+E is Edit's
    AddCommand(experiment, Id::ID_SAVE_PARAMETERS, "&Save parameters");
    AddCommand(experiment, Id::ID_RESET_PARAMETERS, "&Reset parameters");
    AddCommand(experiment, Id::ID_CONTROL_PANEL, "&Control Panel...");
    AddCommand(experiment, Id::ID_ENABLE, "&Enable", true);
    AddCommand(experiment, ID_CALIBRATE, "&Calibrate", true);
    AddCommand(experiment, Id::ID_TRANSFORM, "&Transform");
    AddCommand(experiment, Id::ID_EXPORT_DATA, "Export Data...");
    AddCommand(experiment, Id::ID_EXPORT_PARAM, "Export Param...");
    AddCommand(experiment, Id::ID_ALIGN_TRIALS, "Align trials ...");
    AddCommand(experiment, Id::ID_LOAD_FORMAT, "&Load Format", true);
    AddCommand(experiment, Id::ID_FILE_MERGING_MODE, "File Merging Mode", true);

    QMenu* view = menuBar()->addMenu("&View");
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Channel 0 has its own id, and channels from 1 on count up from ID_CHANNEL_1; channel 3,
        // for example, gets ID_CHANNEL_1 + 2.
        int id = channel == 0 ? Id::ID_CHANNEL_0 : Id::ID_CHANNEL_1 + channel - 1;
        std::string text = "Channel &" + std::to_string(channel);
        AddCommand(view, id, text.c_str(), true);
    }
    view->addSeparator();
    AddCommand(view, ID_ADD_TEMPLATE, "&Add to templetes...");
    AddCommand(view, ID_ORGANIZE_TEMPLATES, "&Organize templetes...");
    connect(view, &QMenu::aboutToShow, [this, view] { UpdateTemplateEntries(view); });
    // Check marks and enabled states follow the targets each time a menu opens.
    commandMenus_ = {file, edit, experiment, view};
    for (QMenu* menu : commandMenus_)
        connect(menu, &QMenu::aboutToShow, [this, menu] { UpdateCommandStates(menu); });

    QMenu* help = menuBar()->addMenu("&Help");
    AddCommand(help, Id::ID_HELP_FINDER, "&Help Topics");
    help->addSeparator();
    AddCommand(help, Id::ID_APP_ABOUT, "&About Orvix...");
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text, bool checkable)
{
    // With no menu, the action belongs to the frame and appears only where it is added, as the
    // latency button does.
    QAction* action = menu ? menu->addAction(MenuText(text)) : new QAction(MenuText(text), this);
    // The id stored as data is how Action, UpdateCommandStates and UpdateToolStates recognise the
    // entry.
    action->setData(id);
    action->setCheckable(checkable);
    // Every trigger goes through RouteCommand, so the run rules apply to shortcuts and buttons as
    // well.
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    return action;
}

bool CMainFrame::OnFrameCommand(int id)
{
    // Each case claims its command even when nothing happens, for example Copy without a graph, so
    // that the command never falls through to the targets.
    switch (id) {
    case ID_CALIBRATE: OnCalibrate(); return true;
    case ID_LATENCY: OnLatency(); return true;
    case ID_ADD_TEMPLATE: OnAddTemplate(); return true;
    case ID_ORGANIZE_TEMPLATES: host_.SetupMenu(menuBar()); return true;
    case Id::ID_EDIT_COPY:
        if (CGraphView* graph = Graph())
            graph->OnCommand(id);
        return true;
    case Id::ID_FILE_PRINT:
    case Id::ID_FILE_PRINT_PREVIEW:
        // The view that has the focus prints, as the menu of that view would.
        if (auto* graph = qobject_cast<CGraphView*>(activeView_))
            return graph->OnCommand(id);
        // When the eye-position view has the focus, Print and Print Preview do nothing.
        if (activeView_ == trialView_) {
            if (id == Id::ID_FILE_PRINT)
                OnFilePrint();
            else
                OnFilePrintPreview();
        }
        return true;
    default: return false;
    }
}

bool CMainFrame::RouteCommand(int id)
{
    // A shortcut or a queued click of a command the run forbids does nothing but say why.
    if (!PassRunRule(id, doc_))
        return true;
    // The frame's own commands come first, then the targets in order, and the first one that takes
    // the command ends the search; false means no one took it.
    if (OnFrameCommand(id))
        return true;
    for (ICommandTarget* target : targets_)
        if (target->OnCommand(id))
            return true;
    return false;
}

void CMainFrame::UpdateCommandStates(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        // Separators and other entries without a command id are skipped.
        if (!action->data().isValid())
            continue;
        int id = action->data().toInt();
        if (id == ID_CALIBRATE) {
            action->setChecked(eyeView_->IsCalibrating());
            continue;
        }
        if (id == Id::ID_EDIT_COPY) {
            UpdateCopyState();
            continue;
        }
        if (id == Id::ID_FILE_PRINT || id == Id::ID_FILE_PRINT_PREVIEW) {
            bool enabled = false, checked = false;
            if (auto* graph = qobject_cast<CGraphView*>(activeView_))
                graph->OnUpdateCommand(id, enabled, checked);
            else
                enabled = activeView_ == trialView_ && doc_.GetTrialCount() > 0;
            action->setEnabled(enabled);
            continue;
        }
        UpdateFromTargets(action, id);
    }
    // The run's greying comes last, so it can override what the targets allowed.
    GreyForRun(menu, experiment_.state);
}

CGraphView* CMainFrame::Graph() const { return qobject_cast<CGraphView*>(graphPane_); }

void CMainFrame::UpdateCopyState()
{
    bool enabled = false, checked = false;
    if (CGraphView* graph = Graph())
        graph->OnUpdateCommand(Id::ID_EDIT_COPY, enabled, checked);
    copyAction_->setEnabled(enabled);
}

void CMainFrame::UpdateFromTargets(QAction* action, int id)
{
    // The first target that knows the command decides, within what the run allows.
    bool enabled = true, checked = false;
    for (ICommandTarget* target : targets_) {
        if (target->OnUpdateCommand(id, enabled, checked)) {
            if (action->isCheckable())
                action->setChecked(checked);
            break;
        }
    }
    action->setEnabled(enabled && RunAllows(id, experiment_.state));
}

void CMainFrame::OnStateChanged(const CExperimentState&)
{
    // The shortcuts of what the run forbids go off with their entries, and come back after.
    for (QMenu* menu : commandMenus_)
        UpdateCommandStates(menu);
    if (CGraphView* graph = Graph(); graph && graphMenu_)
        graph->UpdateStates(graphMenu_);
    UpdateToolStates();
}

QAction* CMainFrame::Action(int commandId) const
{
    // This searches every action under the frame, menus included, and returns the first one with
    // the id, or null.
    for (QAction* a : findChildren<QAction*>())
        if (a->data().isValid() && a->data().toInt() == commandId)
            return a;
    return nullptr;
}

// ---- Panes and bars ----

QWidget* CMainFrame::CreateGraphView()
{
    // The response-graph view in the left column; the one place it is made. Its "&Graph"
    // menu goes before Help; what it does not run itself (the exports, the pane layout) goes
    // to the frame's targets, and its cross-hair readings to the S and R panes.
    auto* graph = new CGraphView(doc_);
    graph->setObjectName("GraphView");
    graphMenu_ = graph->AddMenus(menuBar());
    graph->SetPrinter(&Printer());
    // Maximize and Restore act on the frame's splitters; any other command goes to the targets in
    // order.
    graph->forwardCommand = [this, graph](int id) {
        if (id == Id::ID_MAXIMIZE) {
            MaximizePane(graph);
            return true;
        }
        if (id == Id::ID_RESTORE) {
            // Restoring gives layout back to the resize handling.
            userMovedSplitters_ = false;
            LayoutPanes();
            return true;
        }
        for (ICommandTarget* target : targets_)
            if (target->OnCommand(id))
                return true;
        return false;
    };
    // The S and R panes are filled only from here; UpdateIndicators skips them.
    connect(graph, &CGraphView::paneTextsChanged, this, [this](const QString& stimulus, const QString& response) {
        SetPaneText(ID_INDICATOR_S, FromShown(stimulus));
        SetPaneText(ID_INDICATOR_R, FromShown(response));
    });
    return graph;
}

void CMainFrame::CreatePanes()
{
    outer_ = new QSplitter(Qt::Horizontal, this);
    outer_->setObjectName("OuterSplitter");
    // Collapsible children let MaximizePane shrink the other panes to zero.
    outer_->setChildrenCollapsible(true);
    graphPane_ = CreateGraphView();
    outer_->addWidget(graphPane_);
    inner_ = new QSplitter(Qt::Vertical, outer_);
    inner_->setObjectName("InnerSplitter");
    inner_->setChildrenCollapsible(true);
    outer_->addWidget(inner_);
    trialView_ = new COrvixView(doc_, inner_);
    eyeView_ = new CFPView(doc_, experiment_.runner, inner_);
    inner_->addWidget(trialView_);
    inner_->addWidget(eyeView_);
    setCentralWidget(outer_);
    for (QSplitter* s : {outer_, inner_})
        connect(s, &QSplitter::splitterMoved, this, [this] { userMovedSplitters_ = true; });

    // The active view is the one with the focus; at first the response graph.
    activeView_ = graphPane_;
    // With click focus, a click on the eye-position view makes it the active view.
    eyeView_->setFocusPolicy(Qt::ClickFocus);
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The active view becomes the pane that holds the newly focused widget. If the focus moves
        // outside all three panes, such as into a toolbar, the active view stays as it was.
        for (QWidget* pane : {graphPane_, static_cast<QWidget*>(trialView_), static_cast<QWidget*>(eyeView_)})
            if (now && (now == pane || pane->isAncestorOf(now)))
                activeView_ = pane;
    });

    trialView_->onSelectTrial = [this](int trial) { SelectTrialComment(trial); };
    trialView_->onMaximize = [this] { MaximizePane(trialView_); };
    eyeView_->onMaximize = [this] { MaximizePane(eyeView_); };
    // Both views share one restore handler.
    trialView_->onRestore = eyeView_->onRestore = [this] {
        userMovedSplitters_ = false;
        LayoutPanes();
    };
    trialView_->onPrint = [this] { OnFilePrint(); };
    trialView_->onPrintPreview = [this] { OnFilePrintPreview(); };
    eyeView_->onCalibrate = [this] { OnCalibrate(); };
}

void CMainFrame::CreateBars()
{
    mainBar_ = addToolBar("Main");
    mainBar_->setObjectName("MainBar");
    mainBar_->addAction(Action(Id::ID_ENABLE));
    mainBar_->addSeparator();
    mainBar_->addAction(Action(Id::ID_CONTROL_PANEL));
    mainBar_->addSeparator();
    mainBar_->addAction(Action(ID_CALIBRATE));
    mainBar_->addSeparator();
    // Latency measuring has a button only.
    QAction* latency = AddCommand(nullptr, ID_LATENCY, "Latency", true);
    latency->setToolTip("Measure the loop latency");
    mainBar_->addAction(latency);

    channelBar_ = new CChannelBar(doc_, [this](int id) { RouteCommand(id); }, this);
    addToolBar(channelBar_);
    addToolBarBreak();
    dialogBar_ = new CDialogBar(this);
    addToolBar(dialogBar_);

    // The Shift state is read at the moment of the click and passed to Navigate.
    auto shift = [] { return (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) != 0; };
    connect(dialogBar_->first, &QPushButton::clicked, this, [this, shift] { Navigate(CInputFileList::First, shift()); });
    connect(dialogBar_->previous, &QPushButton::clicked, this,
            [this, shift] { Navigate(CInputFileList::Previous, shift()); });
    connect(dialogBar_->next, &QPushButton::clicked, this, [this, shift] { Navigate(CInputFileList::Next, shift()); });
    connect(dialogBar_->last, &QPushButton::clicked, this, [this, shift] { Navigate(CInputFileList::Last, shift()); });
    // Any edit or change of selection in the box marks the file list stale.
    connect(dialogBar_->inputFile, &QComboBox::editTextChanged, this, [this] { inputFiles_.MarkStale(); });
    connect(dialogBar_->inputFile, &QComboBox::currentIndexChanged, this, [this] { inputFiles_.MarkStale(); });
    // Events of the comment edit and of the file box's editor go to this frame's eventFilter.
    dialogBar_->comment->installEventFilter(this);
    dialogBar_->inputFile->lineEdit()->installEventFilter(this);

    QStatusBar* bar = statusBar();
    for (size_t i = 0; i < std::size(kPanes); ++i) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane%1").arg(kPanes[i].id));
        // The pane is as wide as its sample text plus 8 pixels.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(ToQ(kPanes[i].sample)) + 8);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addPermanentWidget(label);
        panes_[i] = label;
    }
    UpdateIndicators();
}

void CMainFrame::LayoutPanes()
{
    // The first pane gets its size; the other one what is left beside the divider.
    PaneSizes sizes = DefaultPaneSizes(outer_->width(), outer_->height());
    // For example, an outer width of 1000 with a 5-pixel handle leaves 995; a graphWidth of 400
    // gives sizes of 400 and 595, while one of 1200 gives 995 and 0.
    int width = outer_->width() - outer_->handleWidth();
    int height = inner_->height() - inner_->handleWidth();
    outer_->setSizes({std::min(sizes.graphWidth, width), std::max(0, width - sizes.graphWidth)});
    inner_->setSizes({std::min(sizes.trialHeight, height), std::max(0, height - sizes.trialHeight)});
}

void CMainFrame::MaximizePane(QWidget* pane)
{
    // The flag stops the next resize from undoing the maximize.
    userMovedSplitters_ = true;
    int width = outer_->width(), height = inner_->height();
    if (pane == graphPane_) {
        outer_->setSizes({width, 0});
        return;
    }
    // Any other pane gets the whole right column, then the whole height within it.
    outer_->setSizes({0, width});
    if (pane == eyeView_)
        inner_->setSizes({0, height});
    else
        inner_->setSizes({height, 0});
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // Until the user moves a divider the panes keep their start-up proportions.
    if (!userMovedSplitters_)
        LayoutPanes();
}

void CMainFrame::InitialUpdate()
{
    // A trial of -1 means that no trial's comment is in the edit.
    commentTrial_ = -1;
    if (CGraphView* graph = Graph())
        graph->OnInitialUpdate();
    trialView_->OnInitialUpdate();
    eyeView_->Redraw();
}

void CMainFrame::OnUpdate(IDocObserver*, const DocUpdate& update)
{
    // Only a rebuild refreshes the channel checks here.
    if (update.hint == HINT_REBUILD)
        channelBar_->UpdateChecks();
}

void CMainFrame::OnStatusMessage(const std::string& text)
{
    // An empty text clears the message line.
    if (text.empty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(ToQ(text));
}

void CMainFrame::OnContentsDeleted()
{
    // The comment trial was one of the old document's: forget it without writing the edit's
    // text anywhere.
    commentTrial_ = -1;
    dialogBar_->comment->clear();
    dialogBar_->trialNumber->setText("no trial");
}

void CMainFrame::ShowChannelLevels(const std::array<int, kChannelCount>& levels)
{
    channelBar_->ShowChannelLevels(levels);
}

void CMainFrame::UpdateChannelButton(int channel) { channelBar_->UpdateChannelButton(channel); }

// ---- Status panes and the display tick ----

std::string CMainFrame::PaneText(int paneId) const
{
    for (size_t i = 0; i < std::size(kPanes); ++i)
        if (kPanes[i].id == paneId)
            return FromShown(panes_[i]->text());
    // An id that is not among the panes gives an empty string.
    return {};
}

void CMainFrame::SetPaneText(int paneId, const std::string& text)
{
    for (size_t i = 0; i < std::size(kPanes); ++i) {
        if (kPanes[i].id == paneId) {
            QString q = ToQ(text);
            // The text is set only when it changes, because this runs on every tick.
            if (panes_[i]->text() != q)
                panes_[i]->setText(q);
        }
    }
}

void CMainFrame::UpdateIndicators()
{
    for (const PaneSample& pane : kPanes) {
        // S and R hold the graph's cross-hair readings, which the tick must not overwrite.
        if (pane.id == ID_INDICATOR_S || pane.id == ID_INDICATOR_R)
            continue;
        SetPaneText(pane.id, StatusPaneText(pane.id, doc_, experiment_.runner));
    }
}

void CMainFrame::UpdateToolStates()
{
    for (QAction* action : mainBar_->actions()) {
        if (!action->data().isValid())
            continue;
        int id = action->data().toInt();
        // Calibrate and Latency take their check marks from the eye-position view and the runner,
        // not from the targets.
        if (id == ID_CALIBRATE) {
            action->setChecked(eyeView_->IsCalibrating());
        } else if (id == ID_LATENCY) {
            action->setChecked(experiment_.runner.IsMeasuringLatency());
        } else {
            UpdateFromTargets(action, id);
        }
    }
    channelBar_->UpdateChecks();
    UpdateCopyState();
}

void CMainFrame::UpdateRecentFiles(QMenu* file)
{
    // The previous entries and their separator are deleted before the list is rebuilt.
    for (QAction* old : recentActions_)
        delete old;
    recentActions_.clear();
    std::vector<std::string> files = host_.RecentFiles();
    if (files.size() > kRecentMenuEntries)
        files.resize(kRecentMenuEntries);
    for (size_t i = 0; i < files.size(); ++i) {
        std::string path = files[i];
        // Entries are numbered from &1, and their ids count up from ID_FILE_MRU_FILE1, so the run
        // rules and UpdateCommandStates can tell them apart.
        auto* action = new QAction(QString("&%1 %2").arg(i + 1).arg(ToQ(path)), file);
        const int id = Id::ID_FILE_MRU_FILE1 + static_cast<int>(i);
        action->setData(id);
        // The program's text of a path.
        connect(action, &QAction::triggered, this, [this, id, path] {
            if (PassRunRule(id, doc_))
                host_.OpenDocumentFile(LocalPath(path));
        });
        // Each entry goes just above Exit, in the order of the list.
        file->insertAction(exitAction_, action);
        recentActions_.push_back(action);
    }
    // The separator before Exit is added only when there are entries.
    if (!files.empty()) {
        auto* separator = new QAction(file);
        separator->setSeparator(true);
        file->insertAction(exitAction_, separator);
        recentActions_.push_back(separator);
    }
}

void CMainFrame::UpdateTitle()
{
    // A document with an empty title is shown as "Untitled".
    std::string name = doc_.GetTitle().empty() ? std::string("Untitled") : doc_.GetTitle();
    QString title = ToQ(name) + " - Orvix";
    if (windowTitle() != title)
        setWindowTitle(title);
}

void CMainFrame::Tick()
{
    UpdateTitle();
    trialView_->Refresh();
    eyeView_->Refresh();
    UpdateIndicators();
    UpdateToolStates();
    // What this instance answers when another one asks.
    handshake_->SetRendererRunning(experiment_.deviceIO.IsRendererRunning());
    // Display rate while passes run; a slower look while the experiment rests.
    const CExperimentState& state = experiment_.state;
    // The experiment counts as live when its state is not off or a run is still going; with both
    // false, the idle rate applies.
    bool live = !state.IsOff() || state.IsRunGoing();
    int interval = live ? kDisplayTickMs : kIdleTickMs;
    if (displayTimer_->interval() != interval)
        displayTimer_->setInterval(interval);
}

// ---- The eye-position view, calibration, latency, instances ----

void CMainFrame::FPRectangle(int x, int y, int width, int height, int colour)
{
    eyeView_->FPRectangle(x, y, width, height, colour);
}

void CMainFrame::FPCircle(int x, int y, int radius, int colour) { eyeView_->FPCircle(x, y, radius, colour); }

bool CMainFrame::IsKeyDown(int virtualKey) const { return keyboard_->IsKeyDown(virtualKey); }

void CMainFrame::OnCalibrate() { eyeView_->OnCalibrate(); }

void CMainFrame::OnLatency()
{
    CTaskRunner& runner = experiment_.runner;
    // A second press reports the measurement and then tells the devices to stop; a first press
    // starts measuring and then tells them.
    if (runner.IsMeasuringLatency()) {
        runner.ReportLatency();
        experiment_.deviceIO.SendLatencyMeasuring(false);
    } else {
        runner.StartLatencyMeasurement();
        experiment_.deviceIO.SendLatencyMeasuring(true);
    }
    UpdateToolStates();
}

std::string CMainFrame::NoInstanceCheck() const
{
    // An empty string means that the socket folder is in place; otherwise the handshake's failure
    // is given in shown text.
    return handshake_->SocketFolder() >= 0 ? std::string()
                                           : "no instance socket (" + ShownText(handshake_->Failure()) + ")";
}

bool CMainFrame::AskOtherInstances()
{
    // A request to quit ends the asking at once (and is made again for the main loop).
    return handshake_->AskOtherInstances(CInstanceHandshake::kAnswerTimeoutMs,
                                         [](int maxWaitMs) { return PumpEventsUnlessQuit(maxWaitMs); });
}

// ---- Printing ----

QPrinter& CMainFrame::Printer()
{
    // The frame's printer is made once and lent to the graph view, so both print with the same
    // page setup.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void CMainFrame::OnFilePrintSetup()
{
    QPrinter& printer = Printer();
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        QPageSetupDialog dialog(&printer, this);
        UI().RunModal(dialog);
        return;
    }
    // Without a printer of the system's the output goes to PDF, for which Qt's dialog sets
    // up nothing: the paper and its orientation are chosen here.
    QDialog dialog(this);
    dialog.setWindowTitle("Page Setup");
    auto* form = new QFormLayout(&dialog);
    auto* paper = new QComboBox(&dialog);
    paper->setObjectName("paper");
    const QPageSize::PageSizeId sizes[] = {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3,
                                           QPageSize::A5};
    for (QPageSize::PageSizeId id : sizes) {
        paper->addItem(QPageSize::name(id), static_cast<int>(id));
        // The current size is preselected if it is in the list. Otherwise the box stays on its
        // first entry, A4, and OK sets that size.
        if (printer.pageLayout().pageSize().id() == id)
            paper->setCurrentIndex(paper->count() - 1);
    }
    form->addRow("Paper:", paper);
    auto* orientation = new QComboBox(&dialog);
    orientation->setObjectName("orientation");
    orientation->addItems({"Portrait", "Landscape"});
    orientation->setCurrentIndex(printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow("Orientation:", orientation);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel leaves the printer as it was.
    if (UI().RunModal(dialog) != IDOK)
        return;
    printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(paper->currentData().toInt())));
    printer.setPageOrientation(orientation->currentIndex() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
}

void CMainFrame::OnFilePrint()
{
    // The trial view's printing; the response graph prints itself.
    QPrinter& printer = Printer();
    QPrintDialog dialog(&printer, this);
    // The page range is at least 1 to 1, even when the trial view has no pages.
    dialog.setMinMax(1, std::max(1, trialView_->PageCount(printer)));
    ProposePrintFile(dialog, &doc_);
    if (UI().RunModal(dialog) == IDOK)
        trialView_->Print(printer);
}

void CMainFrame::OnFilePrintPreview()
{
    QPrintPreviewDialog dialog(&Printer(), this);
    // Each repaint of the preview prints the whole trial view again onto the preview's printer.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
        trialView_->Print(*printer);
    });
    UI().RunModal(dialog);
}

// ---- Closing and dropped files ----

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The history is the user's whatever becomes of the document: written before the
    // question whether to save it, which may keep the window open.
    SaveInputHistory();
    // A comment the document cannot keep is said and not taken; the save question's Cancel
    // keeps the window for mending it.
    StoreComment();
    // A refusal, such as Cancel at the save question, keeps the window open.
    if (!host_.MayLeaveDocument()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // The drag is taken only if it carries at least one local file; otherwise no drop follows.
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    if (OpenDroppedFile(*event->mimeData()))
        event->acceptProposedAction();
}

bool CMainFrame::OpenDroppedFile(const QMimeData& data)
{
    // The first file dropped is opened, as a single-document program does.
    for (const QUrl& url : data.urls()) {
        // Links that are not local files are passed over.
        if (!url.isLocalFile())
            continue;
        if (PassRunRule(Id::ID_FILE_OPEN, doc_))
            host_.OpenDocumentFile(PathFromQ(url.toLocalFile()));
        // The first local file counts as taken even when the run rules refuse to open it; false is
        // returned only when there is no local file at all.
        return true;
    }
    return false;
}

} // namespace orvix
