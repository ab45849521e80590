/*
 * Shows the Export Parameter dialog: input files, an output file, the parameter names, a parameter
 * kind and a CSV or ODBC format. The kind and format live in kind_ and format_, set by their radio
 * handlers. Start takes the three fields, opens or reuses the database for ODBC and runs
 * CParamExport synchronously, with this dialog receiving OnFile and OnFileDone. One running_ flag,
 * shared by every instance, is handed to the base dialog.
 */
#include "export/exportparamdlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/orvixdoc.h"
#include "export/connectdlg.h"
#include "export/exportoptionsdlg.h"
#include "export/paramexport.h"
#include "model/fieldtext.h"
#include "platform/text/numbers.h"
#include "platform/text/qtext.h"
#include "platform/ui/objectname.h"
#include "platform/ui/ui.h"

namespace orvix {

// Static: one flag for all Export Parameter dialogs, whose address the constructor gives the base.
bool CExportParamDlg::running_ = false;

namespace {

QRadioButton* Radio(QButtonGroup* group, QWidget* parent, const char* text, int id, int value)
{
    auto* r = Named(new QRadioButton(ToQ(text), parent), id);
    group->addButton(r, value);
    return r;
}

} // namespace

CExportParamDlg::CExportParamDlg(COrvixDoc* doc, IDocumentOpener& opener, QWidget* parent)
    : CExportRunDlg(parent, &running_), doc_(doc), opener_(opener)
{
    setWindowTitle("Export Parameter");
    settings_ = new QWidget(this);
    input_ = Named(new QLineEdit(ToQ(doc ? doc->ExistingDataFile() : std::string()), settings_), IDC_INPUT);
    input_->setMinimumWidth(420);
    output_ = Named(new QLineEdit("c:\\temp\\temp.csv", settings_), IDC_OUTPUT);
    names_ = Named(new QLineEdit(settings_), IDC_NAMES);
    names_->setToolTip("Names separated by commas, e.g. OR, SIZE");

    auto* kindBox = new QGroupBox("Parameter type", settings_);
    kinds_ = new QButtonGroup(this);
    auto* kindLayout = new QVBoxLayout(kindBox);
    // Value 0 is Graph and 1 Behav, as the idClicked handler below reads them; kind_ must hold one
    // of them when the constructor checks its button.
    kindLayout->addWidget(Radio(kinds_, kindBox, "&Graph Param", IDC_GRAPH, 0));
    kindLayout->addWidget(Radio(kinds_, kindBox, "&Behav Param", IDC_BEHAV, 1));
    auto* formatBox = new QGroupBox("Output format", settings_);
    formats_ = new QButtonGroup(this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    // Value 0 is CSV and 1 ODBC for the handler below; format_ picks the checked button the same
    // way.
    formatLayout->addWidget(Radio(formats_, formatBox, "&CSV", IDC_CSV, 0));
    auto* odbcRow = new QHBoxLayout;
    odbcRow->addWidget(Radio(formats_, formatBox, "&ODBC", IDC_ODBC, 1));
    auto* options = Named(new QPushButton("O&ptions...", formatBox), IDC_OPTIONS);
    odbcRow->addWidget(options);
    formatLayout->addLayout(odbcRow);

    auto* grid = new QGridLayout(settings_);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each row: a label that gives its field the focus, and the field across the two right
    // columns.
    auto label = [&](const char* text, QLineEdit* buddy, int row) {
        auto* l = new QLabel(text, settings_);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
        grid->addWidget(buddy, row, 1, 1, 2);
    };
    label("&Input files:", input_, 0);
    label("Output file:", output_, 1);
    label("Param to export:", names_, 2);
    grid->addWidget(kindBox, 3, 0, 1, 2);
    grid->addWidget(formatBox, 3, 2);

    status_ = Named(new QLabel(" ", this), IDC_STATUS);
    QHBoxLayout* buttons = StartButtons("C&ancel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings_);
    layout->addWidget(status_);
    layout->addLayout(buttons);

    connect(kinds_, &QButtonGroup::idClicked, this, [this](int kind) { kind ? OnBehavParam() : OnGraphParam(); });
    connect(formats_, &QButtonGroup::idClicked, this, [this](int f) { f ? OnFormatOdbc() : OnFormatCsv(); });
    connect(options, &QPushButton::clicked, this, [this] { OnOptions(); });
    connect(start_, &QPushButton::clicked, this, [this] { OnOK(); });
    kinds_->button(kind_)->setChecked(true);
    formats_->button(format_)->setChecked(true);
}

void CExportParamDlg::OnFormatCsv()
{
    format_ = PARAM_FORMAT_CSV;
    output_->setEnabled(true);
    names_->setEnabled(true);
}

void CExportParamDlg::OnFormatOdbc()
{
    // The tables take every parameter of the kind.
    format_ = PARAM_FORMAT_ODBC;
    // OnOK still takes both disabled fields.
    output_->setEnabled(false);
    names_->setEnabled(false);
}

// Edits options_, which OnOK hands to the exporter.
void CExportParamDlg::OnOptions() { EditOdbcOptions(options_, this); }

void CExportParamDlg::OnOK()
{
    if (StopIfRunning())
        return;
    ParamExportSettings s;
    // All three fields must pass before anything else happens, the disabled ones included.
    if (!TakeField(*input_, s.input, "the \"Input files\" field")
        || !TakeField(*output_, s.output, "the \"Output file\" field")
        || !TakeField(*names_, s.names, "the \"Param to export\" field"))
        return;
    s.kind = kind_;
    s.format = format_;
    // The database is chosen once per dialog; as designed, one that cannot be opened
    // closes the dialog.
    if (s.format == PARAM_FORMAT_ODBC) {
        // DB_FAILED closes the dialog after OpenDatabase's message; DB_CANCELLED keeps it open for
        // another try; neither starts a run.
        OpenDatabaseResult result = KeptDatabase(db_, this);
        if (result == DB_FAILED)
            QDialog::accept();
        if (result != DB_OPENED)
            return;
    }
    // Counted up by OnFile and passed to Finish.
    files_ = 0;
    SetRunning(true);
    // Run is synchronous; OnFile and OnFileDone come back to this dialog before it returns.
    CParamExport exporter(doc_, opener_, *this);
    exporter.db = &db_;
    exporter.options = &options_;
    db_.whileWaiting = StatementWaiter();
    const bool ok = exporter.Run(s);
    db_.whileWaiting = nullptr;
    // Keeps the document the exporter ends with for the next run.
    doc_ = exporter.Document();
    // No beep: the end shows in the status line.
    Finish(ok, files_, false);
}

// The trial count goes unused: only the file number and path are shown.
void CExportParamDlg::OnFile(const std::string& path, int)
{
    ++files_;
    status_->setText(ToQ(Format("File %d: %s", files_, path.c_str())));
}

// Pumps the event loop once per file with no refresh limit, so the dialog repaints and takes
// queued input between files.
void CExportParamDlg::OnFileDone() { Pump(); }

} // namespace orvix
