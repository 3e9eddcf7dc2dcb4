/*
 * Checks in one pass that a plug-in node computes its sum (a = 2 plus b = 3 reads back as 5) and
 * that setting tx to 4 on a transform appears as element (3, 0) of its first world matrix.
 */
#include "fixture.h"

#include <maya/MFnMatrixData.h>

TEST_F(GraphTest, Smoke) {
    MObject n = create("testAdder");
    EXPECT_EQ("testAdder1", nameOf(n));
    EXPECT_TRUE(plug(n, "a").setDouble(2.0));
    EXPECT_TRUE(plug(n, "b").setDouble(3.0));
    MStatus s;
    EXPECT_EQ(5.0, plug(n, "sum").asDouble(MDGContext::fsNormal, &s));
    EXPECT_TRUE(s);
    MObject t = create("transform");
    EXPECT_TRUE(plug(t, "tx").setDouble(4.0));
    MPlug wm = plug(t, "wm").elementByLogicalIndex(0);
    MObject m = wm.asMObject(MDGContext::fsNormal, &s);
    EXPECT_TRUE(s) << s.errorString().asChar();
    EXPECT_EQ(4.0, MFnMatrixData(m).matrix()(3, 0));
}
