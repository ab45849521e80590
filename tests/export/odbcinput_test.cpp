// The connect string and history form of the input box's "ODBC://" texts, and the "Set file
// name or SQL query" dialog; no data source needed.
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "export/datasourcedlg.h"
#include "export/odbcfilename.h"
#include "platform/ui/ui.h"

using namespace orvix;

namespace {

TEST(OdbcInput, ConnectStringNamesTheSourceUserAndPassword)
{
    const struct {
        OdbcInputSpec spec;
        const char* connect;
    } cases[] = {
        {{"", "", "neuron", "select f", false, false}, "DSN=neuron"},
        {{"lab", "", "neuron", "select f", true, false}, "DSN=neuron;UID=lab"},
        {{"lab", "pw", "neuron", "select f", true, true}, "DSN=neuron;UID=lab;PWD=pw"},
        {{"lab", "p;w", "neu;ron", "select f", true, true}, "DSN={neu;ron};UID=lab;PWD={p;w}"},
        {{"", "pw", "neuron", "select f", true, true}, "DSN=neuron"}, // a password only with a user
    };
    for (const auto& c : cases)
        EXPECT_EQ(OdbcInputConnectString(c.spec), c.connect);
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

TEST(DataSourceDlg, TextComesBackAsTypedOnOkOnly)
{
    CDataSourceDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "Set file name or SQL query");
    const std::string text = "ODBC://lab@neuron:select fileName\nfrom test\nwhere cell = 'M1aa1a'";
    dialog.SetText(text);
    EXPECT_EQ(dialog.Text(), text);
    // The buttons, not Enter, end the dialog: Enter makes a line.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("ctl1")->autoDefault());
    EXPECT_EQ(dialog.findChild<QPushButton*>("ctl1")->text(), "Ok");
    EXPECT_EQ(dialog.findChild<QPushButton*>("ctl2")->text(), "Cancel");

    CScriptedUI ui;
    std::string edited = text;
    ui.onModal = [](QDialog&) { return IDOK; };
    EXPECT_TRUE(CDataSourceDlg::Edit(edited, nullptr));
    EXPECT_EQ(edited, text);
    ui.onModal = [](QDialog& d) {
        d.findChild<QPlainTextEdit*>("ctl1085")->setPlainText("changed");
        return IDCANCEL;
    };
    EXPECT_FALSE(CDataSourceDlg::Edit(edited, nullptr));
    EXPECT_EQ(edited, text);
    ui.onModal = [](QDialog& d) {
        d.findChild<QPlainTextEdit*>("ctl1085")->appendPlainText("and rep = 1");
        return IDOK;
    };
    EXPECT_TRUE(CDataSourceDlg::Edit(edited, nullptr));
    EXPECT_EQ(edited, text + "\nand rep = 1");
}

} // namespace
