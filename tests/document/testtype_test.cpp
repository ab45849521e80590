// Selecting a test type: the save question, a new document, names that differ only in case.
#include "doc_fixture.h"
#include "tests/common/fakes.h"

using namespace orvix;

TEST_F(DocTest, SwitchingTypesAsksBeforeDroppingTrials)
{
    COrvixDoc doc{orvix_test::DocHost()};
    ASSERT_TRUE(doc.AddTestType("A"));
    ASSERT_TRUE(doc.AddTestType("B"));
    doc.AddTrial(new CTrial);
    doc.SetModifiedFlag(true);

    // Cancel at the save question refuses the switch: B, the type added last, stays current and
    // the trial stays.
    ui.answers = {IDCANCEL};
    EXPECT_FALSE(doc.SetTestType(0));
    EXPECT_EQ(doc.GetCurrentTestType(), 1);
    EXPECT_EQ(doc.GetTrialCount(), 1);
    EXPECT_EQ(ui.Texts().back(), "Save changes to MOaa4aB01.oxv?");

    ui.answers = {IDNO};
    // GetExpParam hands back a reference, so this sets the stored value to 4; the switch below
    // brings it back to 0.
    doc.GetExpParam("AccumedTimes", CParam(nullptr, 0)) = 4;
    EXPECT_TRUE(doc.SetTestType(0));
    EXPECT_EQ(doc.GetCurrentTestType(), 0);
    EXPECT_EQ(doc.GetTrialCount(), 0);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetExpParam("AccumedTimes", CParam()).GetInt(), 0);
    // Only indices 0 to count - 1 are accepted: with two types, both 2 and -1 fail.
    EXPECT_FALSE(doc.SetTestType(2));
    EXPECT_FALSE(doc.SetTestType(-1));

    // Yes for a document without a file asks for one in the data folder; Cancel there
    // keeps everything as it was.
    doc.commandLines = {"OR 0"};
    doc.ParseCommandFile(kNoAngleOffset);
    doc.AddTrial(new CTrial);
    doc.dataFilePath.clear();
    doc.SetPathName("");
    doc.SetModifiedFlag(true);
    std::vector<std::string> offered;
    // Both offers are the data folder. The first call returns false (one offer so far), so that
    // Yes cancels and the trial stays. The second returns true and the file is written as
    // dir/run.oxv.
    ui.onAskSaveAsFile = [&](std::string& path) {
        offered.push_back(path);
        path = dir + "/run";
        return offered.size() > 1;
    };
    ui.answers = {IDYES, IDYES};
    EXPECT_FALSE(doc.SetTestType(1));
    EXPECT_EQ(doc.GetTrialCount(), 1);
    EXPECT_TRUE(doc.SetTestType(1));
    EXPECT_EQ(offered, (std::vector<std::string>{"c:\\data\\", "c:\\data\\"}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/run.oxv"));
}

TEST_F(DocTest, SelectingTheCurrentTypeStartsANewDocumentOnly)
{
    COrvixDoc doc{orvix_test::DocHost()};
    // The default 5 only creates Rate; the type's init value is 7.
    doc.GetBehavParam("Rate", CParam(nullptr, 5));
    ASSERT_TRUE(doc.AddTestType("A"));
    CParam& rate = doc.GetBehavParam("Rate", CParam());
    ASSERT_TRUE(doc.AddInitParam(KIND_BEHAV, rate, CParam("Rate", 7)));
    // Rate staying at 9 after the switch shows that choosing the current type again clears the
    // trials but does not reapply that type's init parameters.
    rate = 9; // changed by hand after the type was applied
    doc.AddTrial(new CTrial);
    EXPECT_TRUE(doc.SetTestType(0));
    EXPECT_EQ(doc.GetTrialCount(), 0);
    EXPECT_EQ(rate.GetText(), "9");
}

TEST_F(DocTest, TestTypeNamesIgnoreLetterCase)
{
    COrvixDoc doc{orvix_test::DocHost()};
    ASSERT_TRUE(doc.AddTestType("Orient"));
    // A lookup in any letter case finds index 0; an unknown name gives -1.
    EXPECT_EQ(doc.FindTestType("oRIENT"), 0);
    EXPECT_EQ(doc.FindTestType("Size"), -1);
    // A name that differs only in case is refused, and the first spelling is kept.
    EXPECT_FALSE(doc.AddTestType("ORIENT"));
    EXPECT_EQ(doc.GetTestTypeNames(), std::vector<std::string>{"Orient"});
    EXPECT_TRUE(doc.AddTestType("Size"));
    EXPECT_EQ(doc.GetTestTypeCount(), 2);
}

TEST_F(DocTest, TrialExtentIsTheLongestTrialAndTheCount)
{
    COrvixDoc doc{orvix_test::DocHost()};
    int w = -1, h = -1;
    // With no trials both outputs are set to 0, not left at -1.
    doc.GetTrialExtent(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // Width is the longest length (3400, not the last one, 800) and height is the trial count, 3.
    for (uint32_t length : {1200u, 3400u, 800u}) {
        auto* t = new CTrial;
        t->SetLength(length);
        doc.AddTrial(t);
    }
    doc.GetTrialExtent(w, h);
    EXPECT_EQ(w, 3400);
    EXPECT_EQ(h, 3);
}
