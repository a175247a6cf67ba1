/*
 * Checks a 2x2 matrix a, b, c, d that is read from and written to a text of four numbers split by
 * semicolons, and that keeps its inverse in ai to di. SetText returns 0 for a good text, -1 for an
 * unreadable one and 1 for a singular matrix. With computeInverse on, new values also renew the
 * determinant and the inverse. The singular mark is only ever seen to be set here, so it tells of
 * the object's past, not of its present matrix.
 */
#include "core/gparam.h"

#include <gtest/gtest.h>

#include <limits>

TEST(GParamTest, ConstructionGivesZerosAndTheRecomputeSwitch)
{
    TGParam p;
    for (long double v : {p.a, p.b, p.c, p.d, p.ai, p.bi, p.ci, p.di, p.det})
        EXPECT_EQ(v, 0.0L);
    EXPECT_EQ(p.computeInverse, 1);
    EXPECT_EQ(p.singular, 0);
}

TEST(GParamTest, IdentityTextRoundTrip)
{
    TGParam p;
    EXPECT_EQ(p.SetText("1.0;0.0;0.0;1.0"), 0);
    EXPECT_EQ(p.a, 1.0L);
    EXPECT_EQ(p.d, 1.0L);
    EXPECT_EQ(p.GetText(), "1.000000000;0.000000000;0.000000000;1.000000000");

    TGParam q;
    // What GetText writes must be readable by SetText, or saved parameters could not be loaded
    // again.
    EXPECT_EQ(q.SetText(p.GetText()), 0);
    EXPECT_EQ(q.GetText(), "1.000000000;0.000000000;0.000000000;1.000000000");
}

TEST(GParamTest, ValuesKeepNineDecimalsAndSixteenDigits)
{
    TGParam p;
    ASSERT_EQ(p.SetText("11.2345;-12.3456;3.14567;1234567.123456789123"), 0);
    EXPECT_EQ(p.GetText(), "11.234500000;-12.345600000;3.145670000;1234567.123456789");
}

TEST(GParamTest, EverythingAfterTheThirdSemicolonIsD)
{
    TGParam p;
    // d holds a fourth ';', which makes it no number: nothing changes.
    EXPECT_EQ(p.SetText("1;2;3;4;5"), -1);
    EXPECT_EQ(p.a, 0.0L);
}

TEST(GParamTest, BadTextChangesNothing)
{
    // In turn: a decimal comma, too few numbers, no text, letters, and an empty second number. The
    // old four values must survive each of them, so nothing may be stored before all four are
    // read.
    for (const char* text : {"1,0;0;0;1", "1;0;0", "", "a;b;c;d", "1;;0;1"}) {
        TGParam p;
        ASSERT_EQ(p.SetText("2;3;4;5"), 0);
        EXPECT_EQ(p.SetText(text), -1) << text;
        EXPECT_EQ(p.GetText(), "2.000000000;3.000000000;4.000000000;5.000000000") << text;
    }
}

TEST(GParamTest, CopiesCarryConstantsAndSwitches)
{
    TGParam p;
    p.SetText("2;0;0;4");
    // These members are set by hand so that the copies must take them over as they are, whatever
    // the matrix says.
    p.ai = 0.5L;
    p.computeInverse = 0;
    p.singular = 1;
    TGParam copy(p);
    TGParam assigned;
    assigned = p;
    for (const TGParam* q : {&copy, &assigned}) {
        EXPECT_EQ(q->GetText(), p.GetText());
        EXPECT_EQ(q->ai, 0.5L);
        EXPECT_EQ(q->computeInverse, 0);
        EXPECT_EQ(q->singular, 1);
    }
    // Without the recompute switch the reader returns 0 as well.
    EXPECT_EQ(p.SetText("1;0;0;1"), 0);
}

TEST(GParamTest, InversionAndTheStickySingularFlag)
{
    TGParam p;
    EXPECT_EQ(p.SetText("1.0;0.0;0.0;1.0"), 0);
    EXPECT_EQ(p.det, 1.0L);
    EXPECT_EQ(p.ai, 1.0L);
    EXPECT_EQ(p.bi, 0.0L);
    EXPECT_EQ(p.ci, 0.0L);
    EXPECT_EQ(p.di, 1.0L);

    EXPECT_EQ(p.SetText("2;0;0;4"), 0);
    // The determinant is 2*4 - 0*0 = 8, so ai = d/det = 4/8 = 0.5 and di = a/det = 2/8 = 0.25.
    EXPECT_EQ(p.ai, 0.5L);
    EXPECT_EQ(p.di, 0.25L);
    EXPECT_EQ(p.bi, 0.0L);
    EXPECT_EQ(p.ci, 0.0L);

    // A singular matrix keeps the previous inverse and marks the object.
    EXPECT_EQ(p.SetText("1;2;2;4"), 1);
    // 1*4 - 2*2 = 0: the determinant is stored even though no inverse follows from it.
    EXPECT_EQ(p.det, 0.0L);
    EXPECT_EQ(p.singular, 1);
    EXPECT_EQ(p.ai, 0.5L);

    // A later good matrix inverts, but the mark stays.
    EXPECT_EQ(p.SetText("1;0;0;1"), 0);
    EXPECT_EQ(p.ai, 1.0L);
    EXPECT_EQ(p.singular, 1);
}

TEST(GParamTest, SetMatrixInvertsAGeneralMatrix)
{
    TGParam p;
    // The determinant is 3*0.5 - 2*(-1) = 3.5. Dividing by it gives values such as 1/7 that have
    // no exact binary form, so the products below are compared with a tolerance.
    p.SetMatrix(3, 2, -1, 0.5L);
    EXPECT_EQ(p.det, 3.5L);
    // The inverse times the matrix is the identity.
    EXPECT_NEAR(static_cast<double>(p.ai * p.a + p.bi * p.c), 1.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(p.ai * p.b + p.bi * p.d), 0.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(p.ci * p.a + p.di * p.c), 0.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(p.ci * p.b + p.di * p.d), 1.0, 1e-15);
    long double a, b, c, d;
    p.GetMatrix(a, b, c, d);
    EXPECT_EQ(a, 3.0L);
    EXPECT_EQ(d, 0.5L);

    // A non-finite determinant steers nowhere: singular.
    TGParam q;
    // NaN compares unequal to zero, so a test for det == 0 alone would let this matrix through.
    q.SetMatrix(std::numeric_limits<long double>::quiet_NaN(), 0, 0, 1);
    EXPECT_EQ(q.singular, 1);
    EXPECT_EQ(q.ai, 0.0L);
}
