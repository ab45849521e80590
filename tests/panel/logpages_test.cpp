// The response and log pages and the View list dialog.
#include <QRegularExpression>

#include "panel/logpages.h"
#include "tests/panel/panel_fixture.h"

using namespace orvix;

// The fixture's hand-made trials stand behind this page: resizing to six gives rows numbered 1 to
// 6, and each trial left untouched keeps its default responses {0, -1, 0, 0, 0}, which is why row
// 6 reads 0 and -1.
TEST_F(PanelTest, ResponsesAreNumberedAfterTheRecordedTrials)
{
    records.trials.resize(6);
    records.trials[0].responses[0] = 2;
    records.trials[0].responses[1] = 300;
    CViewResponse* page = Panel()->ResponsePage();
    ASSERT_EQ(page->List()->count(), 6);
    EXPECT_EQ(page->List()->item(0)->text(), "     1\tHIT\t   300\t     0\t     0\t     0");
    EXPECT_EQ(page->List()->item(5)->text(), "     6\t     0\t    -1\t     0\t     0\t     0");

    // A result added to the document becomes row 7, numbered after the six recorded trials, and
    // the list moves its selection to that new row.
    doc->AddTrialResult(2, 350, 1, 2, 3);
    ASSERT_EQ(page->List()->count(), 7);
    EXPECT_EQ(page->List()->item(6)->text(), "     7\tHIT\t   350\t     1\t     2\t     3");
    EXPECT_EQ(page->List()->currentRow(), 6);

    // Clearing empties only the page and its total; the records still hold six trials, so
    // UpdatePages rebuilds six rows from them.
    doc->ClearResponsePage();
    EXPECT_EQ(page->List()->count(), 0);
    EXPECT_EQ(Control<QLineEdit>(page, CViewResponse::IDC_TOTAL)->text(), "0");
    Panel()->UpdatePages();
    EXPECT_EQ(page->List()->count(), 6);
}

TEST_F(PanelTest, NewResponsesLeaveAReaderOfOlderLinesAlone)
{
    CViewResponse* page = Panel()->ResponsePage();
    for (int i = 0; i < 10; ++i)
        doc->AddTrialResult(3, i, 0, 0, 0);
    // Ten results give rows 0 to 9, and each addition selects the newest row.
    EXPECT_EQ(page->List()->currentRow(), 9);

    // More than five lines above the end: the selection stays.
    page->List()->setCurrentRow(2);
    doc->AddTrialResult(1, 0, 0, 0, 0);
    EXPECT_EQ(page->List()->currentRow(), 2);

    // The boundary is the new line count - 5: with 12 lines after the addition, row 6
    // stays and row 7 gives way to the newest line.
    page->List()->setCurrentRow(6);
    doc->AddTrialResult(1, 0, 0, 0, 0);
    EXPECT_EQ(page->List()->currentRow(), 6);
    page->List()->setCurrentRow(8); // 13 lines after the next addition: 8 = 13 - 5
    doc->AddTrialResult(1, 0, 0, 0, 0);
    EXPECT_EQ(page->List()->currentRow(), 12);

    // No selection: the newest line is selected.
    page->List()->clearSelection();
    page->List()->setCurrentRow(-1);
    doc->AddTrialResult(1, 0, 0, 0, 0);
    EXPECT_EQ(page->List()->currentRow(), 13);
}

TEST_F(PanelTest, LogLinesCarryTheTimeAndSplitAtLineBreaks)
{
    // Without a panel the line is only mirrored; nothing breaks.
    doc->AddLogLine("before the panel");
    CSysLogPage* page = Panel()->LogPage();
    EXPECT_EQ(page->List()->count(), 0);

    // The text is split at each '\n'; the test expects the "hh:mm:ss: " stamp only on the first
    // piece, and the selection on the last line added.
    doc->AddLogLine("Device driver \"TROVIK\" not found!\nsecond");
    auto lines = Lines(page->List());
    ASSERT_EQ(lines.size(), 2u);
    // The pattern checks digit ranges only, not that the time is a real one.
    QRegularExpression stamp("^[0-2][0-9]:[0-5][0-9]:[0-6][0-9]: Device driver \"TROVIK\" not found!$");
    EXPECT_TRUE(stamp.match(QString::fromStdString(lines[0])).hasMatch()) << lines[0];
    EXPECT_EQ(lines[1], "second");
    EXPECT_EQ(page->List()->currentRow(), 1);

    // The text after the final '\n' is empty but is still added, giving a fourth row that is
    // blank.
    doc->AddLogLine("ends in a break\n");
    EXPECT_EQ(page->List()->count(), 4);
    EXPECT_EQ(page->List()->item(3)->text(), "");
    EXPECT_EQ(page->List()->currentRow(), 3);

    page->AddLog("");
    EXPECT_EQ(page->List()->count(), 5);
    EXPECT_EQ(page->List()->item(4)->text(), "");

    // The selection stays on row 4, the empty line, not on the line just appended.
    page->AddInitialLines({"Inventor started!"});
    EXPECT_EQ(page->List()->item(5)->text(), "Inventor started!");
    EXPECT_EQ(page->List()->currentRow(), 4);
}

TEST_F(PanelTest, TheLogPageKeepsTheLatestLinesAndSaysHowManyAreGone)
{
    CSysLogPage* page = Panel()->LogPage();
    for (int i = 1; i <= 10005; ++i)
        page->AddLog("line " + std::to_string(i));
    ASSERT_EQ(page->List()->count(), 10001);
    EXPECT_EQ(page->List()->item(0)->text(), "(5 earlier lines left out: this page keeps the last 10000)");
    EXPECT_EQ(page->List()->item(1)->text(), "line 6");
    EXPECT_EQ(page->List()->item(10000)->text(), "line 10005");
    EXPECT_EQ(page->List()->currentRow(), 10000);
    page->AddInitialLines({"Inventor started!"});
    ASSERT_EQ(page->List()->count(), 10001);
    EXPECT_EQ(page->List()->item(0)->text(), "(6 earlier lines left out: this page keeps the last 10000)");
    EXPECT_EQ(page->List()->item(1)->text(), "line 7");
}

// Each line is shown with a three-digit number starting at 001, empty lines included; a null
// vector gives an empty list.
TEST(ViewListDlg, ShowsNumberedLines)
{
    std::vector<std::string> lines{"POSH 1 POSV 2", "", "OR 45"};
    CViewListDlg dlg(&lines);
    EXPECT_EQ(PanelTest::Lines(dlg.List()), (std::vector<std::string>{"001: POSH 1 POSV 2", "002: ", "003: OR 45"}));
    CViewListDlg empty(nullptr);
    EXPECT_EQ(empty.List()->count(), 0);
}
