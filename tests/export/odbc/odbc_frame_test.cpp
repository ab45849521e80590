// The main window's input box with an "ODBC://" text, in the program as a user meets it:
// the query's names open their data files, the double click edits the text in the data
// source dialog, and the history written on close keeps no password. Over SQLite.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/orvixapp.h"
#include "export/datasourcedlg.h"
#include "platform/text/qtext.h"
#include "tests/export/odbc/odbc_fixture.h"
#include "views/framebars.h"
#include "views/mainframe.h"

using namespace orvix;

namespace {

class OdbcFrameTest : public OdbcTest {
protected:
    void SetUp() override
    {
        OdbcTest::SetUp();
        if (!NamesFit())
            GTEST_SKIP() << kNamesDoNotFit;
        // The box names a data source; the tests share the build folder's SQLite one.
        table = "frame_" + std::to_string(getpid());
        source.Open("DSN=orvix_sqlite");
        source.ExecuteSQL("DROP TABLE IF EXISTS " + table);
        source.ExecuteSQL("Create Table " + table + " ( N decimal(6), fileName varchar(300) ) ");
    }
    void TearDown() override
    {
        if (source.IsOpen()) {
            source.ExecuteSQL("DROP TABLE " + table);
            source.Close();
        }
        OdbcTest::TearDown();
    }
    std::string table;
    COdbcConnection source;
};

TEST_F(OdbcFrameTest, InputBoxOpensTheFilesAQueryNames)
{
    Save("M1aa1aA01.oxv", {"OR 0"}, Trials(1, 1));
    Save("M1aa1aA02.oxv", {"OR 0"}, Trials(2, 1));
    Save("M1bb2bB01.oxv", {"OR 0"}, Trials(3, 1));
    source.ExecuteSQL("INSERT INTO " + table + " (N, fileName) VALUES (1, '" + orvix_test::AsText(data) + "/M1bb2bB01.oxv')");
    source.ExecuteSQL("INSERT INTO " + table + " (N, fileName) VALUES (2, '" + orvix_test::AsText(data) + "/M1aa1aA*')");

    COrvixApp app;
    ASSERT_TRUE(app.InitInstance(QStringList{"orvix"}));
    CMainFrame* frame = app.MainFrame();
    CDialogBar* bar = frame->DialogBar();

    // The double click's editor: the query over two lines comes back as the box's one line.
    bar->inputFile->setEditText(ToQ("ODBC://orvix_sqlite:select fileName"));
    ui.onModal = [&](QDialog& d) {
        auto* dialog = dynamic_cast<CDataSourceDlg*>(&d);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return IDCANCEL;
        EXPECT_EQ(dialog->Text(), "ODBC://orvix_sqlite:select fileName");
        dialog->findChild<QPlainTextEdit*>("ctl1085")->appendPlainText(ToQ("from " + table + " order by N"));
        return IDOK;
    };
    frame->OnEditDataSource();
    EXPECT_EQ(FromShown(bar->inputFile->currentText()), "ODBC://orvix_sqlite:select fileName\xB6" "from " + table
                                                        + " order by N");

    bar->next->click();
    EXPECT_EQ(bar->position->text(), "1 of 3");
    EXPECT_EQ(app.Document()->dataFilePath, orvix_test::AsText(data + "/M1bb2bB01.oxv"));
    bar->next->click();
    EXPECT_EQ(app.Document()->dataFilePath, orvix_test::AsText(data + "/M1aa1aA01.oxv"));
    EXPECT_EQ(app.Document()->GetTrialCount(), 1);
    EXPECT_TRUE(ui.messages.empty());

    // A password typed into the box stays out of the registry.
    bar->inputFile->insertItem(0, "ODBC://lab:secret@neuron:select fileName from test");
    frame->close();
    EXPECT_EQ(GetReg("Input Files", "0"), "ODBC://lab@neuron:select fileName from test");
}

} // namespace
