// What the main frame shows and decides, without a window: channel buttons, pane sizes,
// status panes, comment keys, the input-file box and its navigator, the history.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "document/orvixdoc.h"
#include "runner/experiment.h"
#include "tests/document/doc_fixture.h"
#include "platform/text/numbers.h"
#include "views/framelogic.h"
#include "views/viewcommands.h"
#include "tests/common/fakes.h"

using namespace orvix;

TEST(FrameLogic, ChannelLevelImagesAndButtonTexts)
{
    // Each level maps to an image index: 60 and above give 12, 59 gives 11, 5 gives 1, and 4, zero
    // and negatives give 0. The cases fit a division by five held within 0..12.
    struct {
        int level, image;
    } levels[] = {{70, 12}, {64, 12}, {60, 12}, {59, 11}, {5, 1}, {4, 0}, {0, 0}, {-3, 0}, {-100, 0}};
    for (auto c : levels)
        EXPECT_EQ(ChannelLevelImage(c.level), c.image) << c.level;

    // A button's text is the channel and the grid, each shown one-based, then the cell as a letter
    // (1 is a, 26 is z). After that comes '*' when active and '@' when main, with a space for each
    // flag that is off. For example, {7, 6, 26, false, true} gives "8-7-z @".
    struct {
        int channel, grid, cell;
        bool active, main;
        const char* text;
    } texts[] = {{0, 0, 1, true, false, "1-1-a* "},
                 {7, 6, 26, false, true, "8-7-z @"},
                 {3, 3, 2, true, true, "4-4-b*@"},
                 {2, 7, 3, false, false, "3-8-c  "}};
    for (auto c : texts)
        EXPECT_EQ(ChannelButtonText(c.channel, c.grid, c.cell, c.active, c.main), c.text);
}

TEST(FrameLogic, PaneSizesAndHitRate)
{
    // A 1600 by 1000 frame gives a 1356-wide graph pane and a 678-high trial pane.
    PaneSizes s = DefaultPaneSizes(1600, 1000);
    EXPECT_EQ(s.graphWidth, 1356);
    EXPECT_EQ(s.trialHeight, 678);
    // A frame too small for the panes gives zero for both sizes.
    s = DefaultPaneSizes(100, 200);
    EXPECT_EQ(s.graphWidth, 0);
    EXPECT_EQ(s.trialHeight, 0);

    // With zero actions the hits are divided as if by one, so 3 hits read "300%" and none read
    // "0%". Fractions are cut off rather than rounded, so 2 of 3 reads "66%".
    struct {
        int hits, actions;
        const char* text;
    } rates[] = {{0, 0, "0%"}, {3, 0, "300%"}, {1, 3, "33%"}, {2, 2, "100%"}, {2, 3, "66%"}};
    for (auto c : rates)
        EXPECT_EQ(HitRateText(c.hits, c.actions), c.text);
}

TEST_F(DocTest, StatusPanesShowTheDocumentAndTheRunner)
{
    COrvixDoc doc{orvix_test::DocHost()};
    experiment.Attach(&doc);
    CTaskRunner& runner = experiment.runner;
    // Every pane's text is worked out from the document and the runner alone, with no window.
    auto pane = [&](int id) { return StatusPaneText(id, doc, runner); };

    // Reading the Accum pane adds AccumedTimes to the experiment parameters. The next line relies
    // on this, and writing 7 to the parameter then shows in the pane.
    EXPECT_EQ(pane(ID_INDICATOR_ACCUM), "Accum: 0");
    EXPECT_GE(doc.FindExpParam("AccumedTimes", false, CParam(nullptr, 0)), 0); // added
    doc.GetExpParam("AccumedTimes", CParam(nullptr, 0)) = 7;
    EXPECT_EQ(pane(ID_INDICATOR_ACCUM), "Accum: 7");

    // The H and V panes read POSH and POSV with 0 as the default, but unlike Accum they leave the
    // graph table unchanged until the parameters are added by hand.
    EXPECT_EQ(pane(ID_INDICATOR_H), "H:0");
    EXPECT_EQ(doc.FindGraphParam("POSH"), -1); // not added
    doc.Table(KIND_GRAPH).Add(new CParam("POSH", "12"));
    doc.Table(KIND_GRAPH).Add(new CParam("POSV", "-3"));
    EXPECT_EQ(pane(ID_INDICATOR_H), "H:12");
    EXPECT_EQ(pane(ID_INDICATOR_V), "V:-3");

    // The subject's default is "Monkey1", and it is only added to the table, not stored.
    EXPECT_EQ(pane(ID_INDICATOR_SUBJECT), "Monkey1");
    // The test accepts either of the fixture's two markers for a registry entry that is absent.
    std::string stored = GetReg("Parameters", "SubjectName");
    EXPECT_TRUE(stored == "<no key>" || stored == "<no value>") << stored;

    // CmdN counts the document's command lines, one per line.
    doc.commandLines = {"OR 0", "OR 45", "OR 90"};
    EXPECT_EQ(pane(ID_INDICATOR_CMDN), "CmdN:3");
    EXPECT_EQ(pane(ID_INDICATOR_HITRATE), "0%");
    // One hit among three counted actions gives 33%.
    runner.CountAction(true);
    runner.CountAction(false);
    runner.CountAction(false);
    EXPECT_EQ(pane(ID_INDICATOR_HITRATE), "33%");
    // A key position of 'L' reads "LEFT". The S pane stays empty here.
    runner.nKeyPos = 'L';
    EXPECT_EQ(pane(ID_INDICATOR_KEYPOS), "LEFT");
    EXPECT_EQ(pane(ID_INDICATOR_S), "");
    // The experiment is detached before the local document goes out of scope.
    experiment.Attach(nullptr);
}

TEST(FrameLogic, CommentKeysMoveTheCommentTrial)
{
    // Index -1 stands before the first trial. PageUp and PageDown move by ten: PageUp from 5 falls
    // to -1 and from 25 reaches 15, while PageDown stops at the last trial (5 of 10 gives 9, and
    // -1 of 30 gives 9). Home always gives -1, and End gives the last trial, or -1 when there are
    // none. Up stops at -1, Down stops at the last, and Enter keeps the index.
    struct {
        CommentKey key;
        int index, count, expected;
    } cases[] = {
        {CommentKey::PageUp, 5, 30, -1},  {CommentKey::PageUp, 25, 30, 15}, {CommentKey::PageDown, 5, 10, 9},
        {CommentKey::PageDown, -1, 30, 9}, {CommentKey::Home, 7, 30, -1},   {CommentKey::End, 2, 10, 9},
        {CommentKey::Up, 0, 10, -1},      {CommentKey::Up, -1, 10, -1},    {CommentKey::Down, 9, 10, 9},
        {CommentKey::Down, -1, 10, 0},    {CommentKey::Enter, 4, 10, 4},   {CommentKey::End, -1, 0, -1},
    };
    for (auto c : cases)
        EXPECT_EQ(CommentKeyTarget(c.key, c.index, c.count), c.expected)
            << static_cast<int>(c.key) << " at " << c.index;
    // Up and Enter store the current comment before moving, while PageUp and Home do not.
    EXPECT_TRUE(CommentKeyStoresFirst(CommentKey::Up));
    EXPECT_TRUE(CommentKeyStoresFirst(CommentKey::Enter));
    EXPECT_FALSE(CommentKeyStoresFirst(CommentKey::PageUp));
    EXPECT_FALSE(CommentKeyStoresFirst(CommentKey::Home));
}

TEST(FrameLogic, OdbcSources)
{
    struct {
        const char* text;
        bool ok;
        const char* user;
        const char* database;
        const char* statement;
        const char* connect;
    } cases[] = {
        {"ODBC://u:pw@neuron:select fileName from test", true, "u", "neuron", "select fileName from test",
         "ODBC;UID=u;PWD=pw;"},
        {"odbc://neuron:   select a", true, "", "neuron", "select a", "ODBC;"},
        {"ODBC://u@db:sel:ect", true, "u", "db", "sel:ect", "ODBC;UID=u;"},
        {"ODBC://u@db:", false, "u", "db", "", ""},
        {"ODBC://u@db", false, "u", "db", "", ""},
        {"ODBC://:select x", false, "", "", "select x", ""},
    };
    // The fields are compared even when parsing fails: user and database are still filled in from
    // a source that has no statement.
    for (auto c : cases) {
        OdbcSource s;
        EXPECT_EQ(ParseOdbcSource(c.text, s), c.ok) << c.text;
        EXPECT_EQ(s.user, c.user) << c.text;
        EXPECT_EQ(s.database, c.database) << c.text;
        EXPECT_EQ(s.statement, c.statement) << c.text;
        if (c.ok) {
            // ConnectString adds UID only for a user and PWD only for a password, so a source with
            // neither gives just "ODBC;".
            EXPECT_EQ(s.ConnectString(), c.connect) << c.text;
        }
    }
    // The scheme needs both slashes, so "ODBC:/" is not an ODBC source.
    EXPECT_TRUE(IsOdbcSource("oDbC://x"));
    EXPECT_FALSE(IsOdbcSource("ODBC:/x"));
    // InputText turns each separator byte of the one-line box into a space.
    EXPECT_EQ(InputText("ODBC://db:select *\xB6" "from t"), "ODBC://db:select * from t");
}

TEST(FrameLogic, MultiLineFormOfTheBox)
{
    // The separator byte of the box becomes a newline in the multi-line form.
    EXPECT_EQ(ToMultiLine("a\xB6" "b"), "a\nb");
    // Going back, \n, \r\n and \n\r each become a single separator, but two \n in a row give two
    // separators.
    struct {
        const char* text;
        const char* box;
    } cases[] = {{"a\nb", "a\xB6" "b"}, {"a\r\nb", "a\xB6" "b"}, {"a\n\rb", "a\xB6" "b"},
                 {"a\n\nb", "a\xB6\xB6" "b"}, {"plain", "plain"}};
    for (auto c : cases)
        EXPECT_EQ(FromMultiLine(c.text), c.box) << c.text;
}

TEST_F(DocTest, PatternsFindDataFilesOldestFirst)
{
    // ".oxv" is added unless the pattern already ends in it, whatever its letter case, so "MO"
    // becomes "MO.oxv".
    EXPECT_EQ(DataFilePattern("c:\\data\\*"), "c:\\data\\*.oxv");
    EXPECT_EQ(DataFilePattern("x.OXV"), "x.OXV");
    EXPECT_EQ(DataFilePattern("x.oxv"), "x.oxv");
    EXPECT_EQ(DataFilePattern("MO"), "MO.oxv");

    // The write times are in seconds. c.txt fails the ".oxv" pattern.
    struct {
        const char* name;
        long when;
    } files[] = {{"a.oxv", 3000}, {"B.OXV", 1000}, {"c.txt", 500}, {"d.oxv", 2000}, {"ab.oxv", 4000},
                 {"a.oxv.tmp-4242-Ab12Cd", 5000}}; // a killed save's temporary: never listed
    for (auto f : files) {
        std::string path = dir + "/" + f.name;
        orvix_test::WriteFile(path, "x");
        // utime sets both the access time and the modification time to `when`.
        utimbuf times{f.when, f.when};
        utime(path.c_str(), &times);
    }
    const std::string folder = orvix_test::AsText(dir); // patterns and names are the program's text
    // The test folder and its slash are removed from each path, leaving only the file names to
    // compare.
    auto names = [&](std::vector<InputFileEntry> found) {
        std::string out;
        for (const auto& e : found)
            out += e.path.substr(dir.size() + 1) + " "; // a path of this machine
        return out;
    };
    std::vector<InputFileEntry> found = FindMatchingFiles(DataFilePattern(folder + "/*"));
    // SortByWriteTime puts the oldest first: B.OXV at 1000, d.oxv at 2000, a.oxv at 3000, ab.oxv
    // at 4000.
    SortByWriteTime(found);
    EXPECT_EQ(names(found), "B.OXV d.oxv a.oxv ab.oxv ");
    EXPECT_EQ(found[0].lastWrite, 1000);
    // '?' stands for exactly one character, so ab.oxv is left out. The extension matches in any
    // letter case.
    EXPECT_EQ(names(FindMatchingFiles(folder + "/?.oxv")), "B.OXV a.oxv d.oxv ");
    // "A*" finds the lower-case names as well: letter case is ignored in the file name too.
    EXPECT_EQ(names(FindMatchingFiles(folder + "/A*")), "a.oxv ab.oxv ");
    // A folder that does not exist gives an empty result rather than an error.
    EXPECT_TRUE(FindMatchingFiles(folder + "/nothing/*.oxv").empty());

    // A Windows path form goes through the drive folders.
    mkdir((dir + "/drives").c_str(), 0700);
    // "c:\\" is looked up in the fixture's drives/c folder under the test folder.
    mkdir((dir + "/drives/c").c_str(), 0700);
    orvix_test::WriteFile(dir + "/drives/c/MO01.oxv", "x");
    EXPECT_EQ(FindMatchingFiles("c:\\MO*.oxv").size(), 1u);
}

// A query's 10,000 names of one folder: one listing, the names' files in the query's order,
// letter case ignored as by a pattern, a wildcard name matched as FindMatchingFiles does.
TEST_F(DocTest, ManyNamesOfOneFolderCostOneListing)
{
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) {
        std::string file = Format("M%05d.oxv", i);
        orvix_test::WriteFile(dir + "/" + file, "");
        // Odd numbers use the file's exact name, and even numbers ask with "OXV" in capitals. For
        // example, i = 0 asks for "M00000.OXV".
        names.push_back(orvix_test::AsText(dir) + "/" + (i % 2 ? file : file.substr(0, 7) + "OXV"));
    }
    // The names are reversed, so the query runs from M09999 down to M00000.
    std::reverse(names.begin(), names.end());
    // "m0000?.OXV" matches M00000 to M00009, adding ten names. The missing name that follows adds
    // none.
    names.push_back(orvix_test::AsText(dir) + "/m0000?.OXV");
    names.push_back(orvix_test::AsText(dir) + "/missing.oxv");
    // The folder is listed once and then serves each later name asked of the same folder.
    CFolderListings listings;
    std::vector<std::string> found;
    for (const std::string& name : names)
        for (const InputFileEntry& e : listings.Find(name))
            found.push_back(e.path.substr(dir.size() + 1));
    EXPECT_EQ(listings.Listings(), 1);
    // 10,000 single names plus the wildcard's 10 give 10,010 entries.
    ASSERT_EQ(found.size(), 10010u);
    EXPECT_EQ(found[0], "M09999.oxv");
    EXPECT_EQ(found[9999], "M00000.oxv");
    EXPECT_EQ(std::vector<std::string>(found.begin() + 10000, found.end()), (std::vector<std::string>{
        "M00000.oxv", "M00001.oxv", "M00002.oxv", "M00003.oxv", "M00004.oxv", "M00005.oxv", "M00006.oxv",
        "M00007.oxv", "M00008.oxv", "M00009.oxv"}));
}

TEST(FrameLogic, TheNavigatorStepsThroughTheList)
{
    CInputFileList list;
    // Before any Rebuild the list is stale and has no position to show.
    EXPECT_TRUE(list.IsStale());
    EXPECT_EQ(list.PositionText(), "no file");
    // The 25 entries are left empty. The steps only need their count.
    std::vector<InputFileEntry> files(25);
    list.Rebuild(files);
    EXPECT_FALSE(list.IsStale());
    EXPECT_EQ(list.PositionText(), "1 of 25");

    using B = CInputFileList;
    struct {
        B::Button button;
        // With shift held, Previous and Next move by ten and stop at the ends, so 20 + 10 stops at
        // 24.
        bool shift, justRebuilt;
        // Navigate returns the index it opens, or -1 when the position stays where it is.
        int expected; // -1: nothing opened
        int current;
    } steps[] = {
        {B::Next, false, true, -1, 0},    // the rebuild opened the first file already
        {B::First, false, false, -1, 0},  // already there
        {B::Previous, false, false, -1, 0},
        {B::Next, false, false, 1, 1},
        {B::Next, false, false, 2, 2},
        {B::Next, false, false, 3, 3},
        {B::Previous, true, false, 0, 0}, // 3 - 10 stops at the first
        {B::Next, true, false, 10, 10},
        {B::Next, true, false, 20, 20},
        {B::Next, true, false, 24, 24},   // stops at the last
        {B::Next, false, false, -1, 24},
        {B::Last, false, false, -1, 24},
        {B::First, false, false, 0, 0},
        {B::Last, false, true, 24, 24},   // Last on a stale list: the first, then the last
    };
    for (auto s : steps) {
        EXPECT_EQ(list.Navigate(s.button, s.shift, s.justRebuilt), s.expected);
        EXPECT_EQ(list.Current(), s.current);
    }
    // The position text is one-based: index 24 of 25 reads "25 of 25".
    EXPECT_EQ(list.PositionText(), "25 of 25");

    // An empty list opens nothing for any button and keeps showing "no file".
    CInputFileList empty;
    empty.Rebuild({});
    for (auto b : {B::First, B::Previous, B::Next, B::Last})
        EXPECT_EQ(empty.Navigate(b, false, false), -1);
    EXPECT_EQ(empty.PositionText(), "no file");
}

TEST_F(DocTest, TheInputHistoryKeepsTwentyItems)
{
    // Of the 25 items only the first twenty are kept, stored under the keys "0" to "19".
    std::vector<std::string> items;
    for (int i = 0; i < 25; ++i)
        items.push_back("c:\\data\\M" + std::to_string(i) + "*");
    SaveInputHistory(items);
    EXPECT_EQ(GetReg("Input Files", "0"), "c:\\data\\M0*");
    EXPECT_EQ(GetReg("Input Files", "19"), "c:\\data\\M19*");
    EXPECT_EQ(GetReg("Input Files", "20"), "<no value>");
    std::vector<std::string> loaded = LoadInputHistory();
    ASSERT_EQ(loaded.size(), 20u);
    EXPECT_EQ(loaded[19], "c:\\data\\M19*");

    // Saving fewer items removes the keys beyond them, so key "2" is gone after two items are
    // saved.
    SaveInputHistory({"one", "two"});
    EXPECT_EQ(GetReg("Input Files", "1"), "two");
    EXPECT_EQ(GetReg("Input Files", "2"), "<no value>");
    EXPECT_EQ(LoadInputHistory().size(), 2u);

    // FindHistoryPrefix returns the first item that starts with the text, ignoring letter case. It
    // returns -1 when the text is longer than every item.
    EXPECT_EQ(FindHistoryPrefix({"c:\\data\\MO*", "x"}, "C:\\DATA"), 0);
    EXPECT_EQ(FindHistoryPrefix({"c:\\data\\MO*", "x"}, "x"), 1);
    EXPECT_EQ(FindHistoryPrefix({"c:\\data\\MO*"}, "c:\\data\\MO*.oxv"), -1);
}
