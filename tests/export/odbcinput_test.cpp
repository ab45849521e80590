// The input box's "ODBC://" form and the "Set file name or SQL query" dialog; no data
// source needed.
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "export/datasourcedlg.h"
#include "export/odbcfilename.h"
#include "platform/latin1.h"
#include "platform/ui.h"

using namespace orvix;

namespace {

TEST(OdbcInput, TextIsSplitIntoUserPasswordDatabaseAndStatement)
{
    const struct {
        const char* text;
        bool ok;
        const char* user;
        const char* password;
        const char* database;
        const char* statement;
        const char* connect;
    } cases[] = {
        {"ODBC://neuron:Select fileName from test", true, "", "", "neuron", "Select fileName from test", "DSN=neuron"},
        {"odbc://lab:pw@neuron:  \tselect f from t", true, "lab", "pw", "neuron", "select f from t",
         "DSN=neuron;UID=lab;PWD=pw"},
        {"ODBC://lab@neuron:select f", true, "lab", "", "neuron", "select f", "DSN=neuron;UID=lab"},
        {"ODBC://lab:p;w:x@neuron:select f", true, "lab", "p;w:x", "neuron", "select f", "DSN=neuron;UID=lab;PWD={p;w:x}"},
        {"ODBC://:pw@neuron:select f", true, "", "pw", "neuron", "select f", "DSN=neuron"},
        {"ODBC://lab@neuron:", false, "lab", "", "neuron", "", ""},
        {"ODBC://lab@neuron:   ", false, "lab", "", "neuron", "", ""},
        {"ODBC://:select f", false, "", "", "", "select f", ""},
        {"ODBC://neuron", false, "", "", "neuron", "", ""},
    };
    for (const auto& c : cases) {
        OdbcInputSpec spec;
        EXPECT_TRUE(IsOdbcInput(c.text));
        EXPECT_EQ(ParseOdbcInput(c.text, spec), c.ok) << c.text;
        EXPECT_EQ(spec.user, c.user) << c.text;
        EXPECT_EQ(spec.password, c.password) << c.text;
        EXPECT_EQ(spec.database, c.database) << c.text;
        EXPECT_EQ(spec.statement, c.statement) << c.text;
        if (c.ok)
            EXPECT_EQ(OdbcInputConnectString(spec), c.connect) << c.text;
    }
    EXPECT_FALSE(IsOdbcInput("c:\\data\\M1*.oxv"));
    EXPECT_FALSE(IsOdbcInput("ODBC:/x"));
}

// The history keeps the query, never the password.
TEST(OdbcInput, HistoryTextHasNoPassword)
{
    EXPECT_EQ(OdbcInputForHistory("ODBC://lab:secret@neuron:select f from t"), "ODBC://lab@neuron:select f from t");
    EXPECT_EQ(OdbcInputForHistory("odbc://lab:se:cret@neuron:select f"), "odbc://lab@neuron:select f");
    EXPECT_EQ(OdbcInputForHistory("ODBC://lab@neuron:select f"), "ODBC://lab@neuron:select f");
    EXPECT_EQ(OdbcInputForHistory("ODBC://neuron:select f"), "ODBC://neuron:select f");
    EXPECT_EQ(OdbcInputForHistory("c:\\data\\a:b@c.oxv"), "c:\\data\\a:b@c.oxv");
}

TEST(OdbcInput, MalformedTextIsReported)
{
    CScriptedUI ui;
    std::vector<std::string> files{"stale"};
    EXPECT_FALSE(ListOdbcInputFiles("ODBC://lab@neuron:", files));
    EXPECT_TRUE(files.empty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Format error! Should be: ODBC://[user[:password]@]database:SQL statement");
}

TEST(DataSourceDlg, TextComesBackAsTypedAndPilcrowsAreLineBreaks)
{
    EXPECT_EQ(CDataSourceDlg::FromBoxText("ODBC://n:select f\xB6" "from t\xB6where x=1"),
              "ODBC://n:select f\nfrom t\nwhere x=1");
    EXPECT_EQ(CDataSourceDlg::ToBoxText("a\r\nb\n\rc\nd\re\n\nf"), "a\xB6" "b\xB6" "c\xB6" "d\xB6" "e\xB6\xB6" "f");

    CDataSourceDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Set file name or SQL query");
    const std::string text = "ODBC://lab@neuron:select fileName\nfrom test\nwhere cell = 'M1aa1a'";
    dialog.SetText(text);
    EXPECT_EQ(dialog.Text(), text);
    // Typing adds lines; the dialog's buttons, not Enter, end it.
    auto* edit = dialog.findChild<QPlainTextEdit*>("ctl1085");
    ASSERT_NE(edit, nullptr);
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText("\nand rep = 2");
    EXPECT_EQ(dialog.Text(), text + "\nand rep = 2");
    EXPECT_FALSE(dialog.findChild<QPushButton*>("ctl1")->autoDefault());
    EXPECT_EQ(dialog.findChild<QPushButton*>("ctl1")->text(), "Ok");
}

// The input box's round trip: OK without an edit gives the text back as it was; Cancel
// leaves it; an edit comes back with pilcrows for its lines.
TEST(DataSourceDlg, EditBoxTextRoundTrip)
{
    CScriptedUI ui;
    const std::string box = "ODBC://lab@neuron:select fileName\xB6" "from test";
    std::string text = box;
    ui.onModal = [](QDialog&) { return IDOK; };
    EXPECT_TRUE(CDataSourceDlg::EditBoxText(text, nullptr));
    EXPECT_EQ(text, box);
    ui.onModal = [](QDialog& d) {
        d.findChild<QPlainTextEdit*>("ctl1085")->setPlainText("changed");
        return IDCANCEL;
    };
    EXPECT_FALSE(CDataSourceDlg::EditBoxText(text, nullptr));
    EXPECT_EQ(text, box);
    ui.onModal = [](QDialog& d) {
        d.findChild<QPlainTextEdit*>("ctl1085")->appendPlainText("where rep = 1");
        return IDOK;
    };
    EXPECT_TRUE(CDataSourceDlg::EditBoxText(text, nullptr));
    EXPECT_EQ(text, box + "\xB6" "where rep = 1");
}

} // namespace
