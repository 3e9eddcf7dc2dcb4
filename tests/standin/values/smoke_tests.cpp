/*
 * Runs one MString split to confirm the test binary links.
 */
#include <maya/MIntArray.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>

#include <gtest/gtest.h>

TEST(Smoke, Links) {
    MStringArray a;
    MString("a,b").split(',', a);
    EXPECT_EQ(2u, a.length());
}
