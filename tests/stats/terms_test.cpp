// Term algebra, grouping and the fits behind the analysis.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "stats/anovan.h"
#include "stats/grp2idx.h"
#include "tests/common/test_support.h"
#include "tests/stats/stats_test_util.h"

using namespace tarsel;
using stats_test::Col;
using stats_test::ErrorOf;
using stats_test::MessageIs;

namespace {

std::vector<double> Values(const mwArray& a) { return a.Data(); }

// The text of each cell, in element order.
std::vector<std::string> Names(const mwArray& cells)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < cells.Numel(); ++i)
        out.push_back(cells.Cell(i).Chars());
    return out;
}

// Takes the values row by row, so the lists below read as the matrix looks.
mwArray Matrix(size_t rows, size_t cols, const std::vector<double>& byRows)
{
    mwArray m = mwArray::Zeros(rows, cols);
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < cols; ++c)
            m(r, c) = byRows[r * cols + c];
    return m;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// The first argument is the order and the second the number of factors; a term is a bit code with
// factor i as bit i - 1. Terms go by order, and pairs of four factors come as 12, 13, 14, 23, 24,
// 34 (codes 3, 5, 9, 6, 10, 12). Order 0 still gives the main effects.
TEST(Terms, MakemodelListsTermsByOrder)
{
    EXPECT_EQ(Values(makemodel(3, 3)), (std::vector<double>{1, 2, 4, 3, 5, 6, 7}));
    EXPECT_EQ(Values(makemodel(1, 4)), (std::vector<double>{1, 2, 4, 8}));
    EXPECT_EQ(Values(makemodel(2, 4)), (std::vector<double>{1, 2, 4, 8, 3, 5, 9, 6, 10, 12}));
    EXPECT_EQ(Values(makemodel(0, 2)), (std::vector<double>{1, 2}));
}

TEST(Terms, TermsnotcontainedMarksNonContainmentAndTheDiagonal)
{
    // Transposed().Data() reads the matrix row by row. Entry (i, j) is 1 when term j does not
    // contain term i, and also on the diagonal. Term 3 contains terms 1 and 2, so only row 3 has
    // no 0.
    EXPECT_EQ(Values(termsnotcontained(Col({1, 2, 3})).Transposed()),
              (std::vector<double>{1, 1, 0, 1, 1, 0, 1, 1, 1}));
}

TEST(Terms, IdummyCodings)
{
    const mwArray x = Col({1, 2, 3, 2});
    // Type 1 codes level 1 as (-1, -1), level 2 as (1, 0) and level 3 as (0, 1). Type 2 drops
    // level 1 to zeros, and type 3 gives one column per level.
    EXPECT_EQ(idummy(x, 1).Data(), Matrix(4, 2, {-1, -1, 1, 0, 0, 1, 1, 0}).Data());
    EXPECT_EQ(idummy(x).Data(), idummy(x, 1).Data());
    EXPECT_EQ(idummy(x, 2).Data(), Matrix(4, 2, {0, 0, 1, 0, 0, 1, 1, 0}).Data());
    EXPECT_EQ(idummy(x, 3).Data(), Matrix(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}).Data());
    // Type 7 gives what type 2 gives.
    EXPECT_EQ(idummy(x, 7).Data(), idummy(x, 2).Data());

    const mwArray ones = Col({1, 1, 1});
    // A single level leaves types 1 and 2 with no columns.
    EXPECT_EQ(idummy(ones, 1).Cols(), 0u);
    EXPECT_EQ(idummy(ones, 2).Cols(), 0u);
    EXPECT_EQ(idummy(ones, 3).Data(), (std::vector<double>{0, 0, 0}));
    // Level 2 never occurs: its column stays zero.
    EXPECT_EQ(idummy(Col({1, 3}), 2).Data(), Matrix(2, 2, {0, 0, 0, 1}).Data());
}

TEST(Terms, TermcrossRunsTheFirstFactorFastest)
{
    const mwArray a = Matrix(2, 2, {1, 2, 3, 4});
    const mwArray b = Matrix(2, 3, {10, 20, 30, 40, 50, 60});
    const mwArray ab = termcross(a, b);
    ASSERT_EQ(ab.Cols(), 6u);
    // Column ia + 2 * ib holds a(:, ia) * b(:, ib). Row 0, for example, is 1*10, 2*10, 1*20, 2*20,
    // 1*30, 2*30.
    EXPECT_EQ(ab.Data(), Matrix(2, 6, {10, 20, 20, 40, 30, 60, 120, 160, 150, 200, 180, 240}).Data());
    // An empty operand returns the other one unchanged; rows that differ in count raise an error.
    EXPECT_EQ(termcross(mwArray(), b).Data(), b.Data());
    EXPECT_EQ(termcross(a, mwArray()).Data(), a.Data());
    EXPECT_NE(ErrorOf([&] { termcross(a, mwArray::Zeros(3, 1)); }), "");
}

TEST(Grouping, TextByFirstAppearanceNumbersByValue)
{
    mwArray gn;
    // Text groups are numbered in the order they first appear.
    mwArray g = grp2idx(mwArray::CellColumn({"red", "green", "red", "blue"}), &gn);
    EXPECT_EQ(Values(g), (std::vector<double>{1, 2, 1, 3}));
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"red", "green", "blue"}));

    // Numbers are numbered by sorted value, with names "1", "2", "3".
    g = grp2idx(Col({3, 1, 3, 2}), &gn);
    EXPECT_EQ(Values(g), (std::vector<double>{3, 1, 3, 2}));
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"1", "2", "3"}));

    g = grp2idx(Col({0.5, -2, 0.5}).Transposed(), &gn);  // a row is read as a column
    EXPECT_EQ(Values(g), (std::vector<double>{2, 1, 2}));
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"-2", "0.5"}));
}

// The names are the program's numbers, also where the program runs under a German locale.
TEST(Grouping, NumberNamesIgnoreTheLocale)
{
    // Under a German locale, formatting 0.5 gives a decimal comma; the names must keep the point.
    orvix_test::GermanLocale german;
    if (!german.active)
        GTEST_SKIP() << "no German locale here";
    mwArray gn;
    grp2idx(Col({0.5, 1e20, -2.25}), &gn);
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"-2.25", "0.5", "1e+20"}));
}

TEST(Grouping, MissingGroups)
{
    mwArray gn;
    // A NaN group stays NaN in the index and gets no name.
    mwArray g = grp2idx(Col({2, kNaN, 1, kNaN}), &gn);
    EXPECT_EQ(g[0], 2);
    EXPECT_TRUE(std::isnan(g[1]) && std::isnan(g[3]));
    EXPECT_EQ(g[2], 1);
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"1", "2"}));

    g = grp2idx(mwArray::CellColumn({"x", "", "y", ""}), &gn);
    EXPECT_EQ(g[0], 1);
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(g[2], 2);
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"x", "y"}));

    // The empty name wins over "NaN", which stays a named group.
    g = grp2idx(mwArray::CellColumn({"NaN", "a", "", "NaN"}), &gn);
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[1], 2);
    EXPECT_TRUE(std::isnan(g[2]));
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"NaN", "a"}));

    // A blank row of a character matrix is the empty name.
    g = grp2idx(mwArray::CharMatrix({"ab", "  ", "ab"}), &gn);
    EXPECT_TRUE(std::isnan(g[1]));
    EXPECT_EQ(Names(gn), (std::vector<std::string>{"ab"}));
    // A single character row is one name, so one group.
    g = grp2idx(mwArray::Text("abc"), &gn);  // one row: one name
    EXPECT_EQ(Values(g), (std::vector<double>{1}));
}

TEST(Grouping, UniquepGivesFirstPositions)
{
    // b is the sorted distinct values, with all NaNs merged into one entry at the end. i holds the
    // 1-based position where each first appears (1 at 4, 5 at 1, NaN at 2), and j maps each
    // element into b.
    const Uniquep u = uniquep(Col({5, kNaN, 5, 1, kNaN}));
    EXPECT_EQ(Names(u.b), (std::vector<std::string>{"1", "5", "NaN"}));
    EXPECT_EQ(Values(u.i), (std::vector<double>{4, 1, 2}));
    EXPECT_EQ(Values(u.j), (std::vector<double>{2, 3, 2, 1, 3}));
}

TEST(Fits, RankFollowsTheFixedTolerance)
{
    // Columns 1, x, and x again: the duplicate falls below the tolerance.
    const mwArray d = Matrix(4, 3, {1, 1, 1, 1, 2, 2, 1, 3, 3, 1, 5, 5});
    const mwArray y = Col({1, 2, 2, 4});
    Fit f = anovanfit(d, y);
    EXPECT_EQ(f.dfx, 2);
    // The projection onto the span of (1, x), y = 2/7 + 5/7 x: n ybar^2 + Sxy^2 / Sxx.
    EXPECT_NEAR(f.ssx, 4 * 2.25 * 2.25 + 6.25 * 6.25 / 8.75, 1e-12);

    EXPECT_EQ(anovanfit(Col({0, 0, 0}), Col({1, 2, 3})).dfx, 0);
    // 100 eps is about 2.2e-14.
    EXPECT_EQ(anovanfit(Col({1e-14, 0, 0}), Col({1, 2, 3})).dfx, 0);  // below 100 eps
    // 1e-12 is above that bound, so the column counts.
    EXPECT_EQ(anovanfit(Col({1e-12, 0, 0}), Col({1, 2, 3})).dfx, 1);
    // Four design rows against two responses is an error.
    EXPECT_NE(ErrorOf([&] { anovanfit(d, Col({1, 2})); }), "");
}

TEST(Fits, InitfitReturnsTheReducedProblemAndStatistics)
{
    const mwArray d = Matrix(4, 3, {1, 1, 1, 1, 2, 2, 1, 3, 3, 1, 5, 5});
    const mwArray y = Col({1, 2, 2, 4});
    // 30 acts as the total sum of squares: mse is (30 - ssx) over dfe = 4 observations less rank
    // 2. The 10 shows up added to the intercept.
    const InitFit f = initfit(d, y, stats_test::Row({0, 1, 2}), 30.0, 10.0);
    EXPECT_EQ(f.dfx, 2);
    EXPECT_EQ(f.dmat2.Rows(), 2u);
    EXPECT_EQ(f.dmat2.Cols(), 3u);
    EXPECT_EQ(f.y2.Numel(), 2u);
    EXPECT_EQ(f.stats.source, "anovan");
    EXPECT_EQ(f.stats.dfe, 2);
    EXPECT_NEAR(f.stats.mse, (30.0 - f.ssx) / 2, 1e-12);
    // A basic solution: at most two non-zero coefficients, and the fit it gives is the
    // least-squares line (intercept plus mu, slope split over the duplicated columns).
    const mwArray& c = f.stats.coeffs;
    EXPECT_TRUE(c[1] == 0 || c[2] == 0);
    EXPECT_NEAR(c[0] - 10.0, 2.0 / 7, 1e-12);
    EXPECT_NEAR(c[1] + c[2], 5.0 / 7, 1e-12);
    EXPECT_EQ(f.stats.Rtr.Rows(), 3u);
    EXPECT_EQ(f.stats.Rtr.Cols(), 2u);
    // Rtr * Rtr' reproduces d' * d restricted to the kept rank (Gram matrix of the design).
    double g00 = 0;
    for (size_t k = 0; k < 2; ++k)
        g00 += f.stats.Rtr(0, k) * f.stats.Rtr(0, k);
    EXPECT_NEAR(g00, 4, 1e-12);
}

TEST(Fits, GenericCallInterfaceChecksDeclaredCounts)
{
    const std::string head = "Run-time Error: File: ";
    // Each call exceeds one declared count. The message names the function, which count was
    // exceeded and the declared number.
    EXPECT_EQ(ErrorOf([] { CallLocal("myanovan/termsnotcontained", 1, {Col({1}), Col({2})}); }),
              head + "myanovan/termsnotcontained Line: 349 Column: 1 The function "
                     "\"myanovan/termsnotcontained\" was called with more than the declared number of inputs (1).");
    EXPECT_EQ(ErrorOf([] { CallLocal("myanovan/makemodel", 2, {mwArray(1.0), mwArray(2.0)}); }),
              head + "myanovan/makemodel Line: 360 Column: 1 The function \"myanovan/makemodel\" was called "
                     "with more than the declared number of outputs (1).");
    EXPECT_EQ(ErrorOf([] { CallLocal("termcross", 1, {mwArray(), mwArray(), mwArray()}); }),
              head + "termcross Line: 1 Column: 1 The function \"termcross\" was called with more than the "
                     "declared number of inputs (2).");
    EXPECT_EQ(ErrorOf([] { CallLocal("myanovan/anovanfit", 3, {}); }),
              head + "myanovan/anovanfit Line: 370 Column: 1 The function \"myanovan/anovanfit\" was called "
                     "with more than the declared number of outputs (2).");
    EXPECT_EQ(ErrorOf([] { CallLocal("myanovan/initfit", 1, std::vector<mwArray>(6)); }),
              head + "myanovan/initfit Line: 389 Column: 1 The function \"myanovan/initfit\" was called "
                     "with more than the declared number of inputs (5).");
    EXPECT_EQ(ErrorOf([] { CallLocal("grp2idx/uniquep", 4, {Col({1})}); }),
              head + "grp2idx/uniquep Line: 36 Column: 1 The function \"grp2idx/uniquep\" was called "
                     "with more than the declared number of outputs (3).");
    // Within the declared counts, the generic call gives what makemodel(2, 2) gives: terms 1, 2,
    // 3.
    const std::vector<mwArray> out = CallLocal("myanovan/makemodel", 1, {mwArray(2.0), mwArray(2.0)});
    EXPECT_EQ(Values(out[0]), (std::vector<double>{1, 2, 3}));
    // An order above the number of factors is rejected.
    EXPECT_TRUE(MessageIs(ErrorOf([] { makemodel(3, 2); }), "K must be an integer between 0 and N."));
}
