/*
 * Checks the value-array classes through one shared set of typed tests. Each array type gets a
 * Values specialisation that supplies two distinguishable elements and the element that setLength
 * must create, and TYPED_TEST_SUITE runs every ValueArray test once per type in ArrayTypes. Plain
 * tests cover the cases that do not fit that pattern: MObjectArray, which has no Values entry,
 * stream printing, and, in debug builds only, the assertion on an out-of-range index.
 */
#include <gtest/gtest.h>
#include <maya/MColorArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFloatArray.h>
#include <maya/MFloatPointArray.h>
#include <maya/MIntArray.h>
#include <maya/MObjectArray.h>
#include <maya/MPointArray.h>
#include <maya/MStringArray.h>
#include <maya/MUintArray.h>
#include <maya/MVectorArray.h>

#include <sstream>
#include <type_traits>

namespace {

// Two distinct element values per array type, and what setLength must put in new elements.
template <class A>
struct Values;
template <>
struct Values<MIntArray> {
    static int a() { return 7; }
    static int b() { return -3; }
    static int fresh() { return 0; }
};
template <>
struct Values<MUintArray> {
    static unsigned a() { return 7u; }
    // b is above the largest signed int, so the equality checks pass only if the array keeps the
    // full unsigned range.
    static unsigned b() { return 4000000000u; }
    static unsigned fresh() { return 0u; }
};
template <>
struct Values<MDoubleArray> {
    static double a() { return 0.5; }
    static double b() { return -2.0; }
    static double fresh() { return 0.0; }
};
template <>
struct Values<MFloatArray> {
    static float a() { return 0.5f; }
    static float b() { return -2.0f; }
    static float fresh() { return 0.0f; }
};
template <>
struct Values<MStringArray> {
    static MString a() { return "a"; }
    static MString b() { return "b"; }
    static MString fresh() { return ""; }
};
template <>
struct Values<MPointArray> {
    static MPoint a() { return MPoint(1, 2, 3); }
    // b carries w = 2 so that element comparisons also cover the fourth component; fresh has w =
    // 1, the value a new point element must take.
    static MPoint b() { return MPoint(4, 5, 6, 2); }
    static MPoint fresh() { return MPoint(0, 0, 0, 1); }
};
template <>
struct Values<MFloatPointArray> {
    static MFloatPoint a() { return MFloatPoint(1, 2, 3); }
    static MFloatPoint b() { return MFloatPoint(4, 5, 6, 2); }
    static MFloatPoint fresh() { return MFloatPoint(0, 0, 0, 1); }
};
template <>
struct Values<MVectorArray> {
    static MVector a() { return MVector(1, 2, 3); }
    static MVector b() { return MVector(-1, 0, 1); }
    static MVector fresh() { return MVector(0, 0, 0); }
};
template <>
struct Values<MColorArray> {
    static MColor a() { return MColor(1, 0, 0); }
    // b has alpha 0.25 and fresh has alpha 1, so a grown element that kept garbage or zero alpha
    // would not match fresh.
    static MColor b() { return MColor(0.5f, 0.5f, 0.5f, 0.25f); }
    static MColor fresh() { return MColor(0, 0, 0, 1); }
};

template <class A>
class ValueArray : public ::testing::Test {};

// MObjectArray is left out because it has no Values specialisation; it is tested on its own
// further down.
typedef ::testing::Types<MIntArray, MUintArray, MDoubleArray, MFloatArray, MStringArray, MPointArray,
                         MFloatPointArray, MVectorArray, MColorArray>
    ArrayTypes;
TYPED_TEST_SUITE(ValueArray, ArrayTypes);

}  // namespace

TYPED_TEST(ValueArray, SetLengthValueInitialisesNewElementsAndKeepsOldOnes) {
    typedef Values<TypeParam> V;
    TypeParam array;
    array.append(V::a());
    // Shrinking then growing again must not bring back old contents.
    array.append(V::b());
    EXPECT_TRUE(array.setLength(1));
    EXPECT_TRUE(array.setLength(4));
    ASSERT_EQ(4u, array.length());
    EXPECT_TRUE(array[0] == V::a());
    // Index 1 held b before the shrink and must now read as fresh, like indices 2 and 3; i is
    // streamed so a failure names the index.
    for (unsigned i = 1; i < 4; ++i) EXPECT_TRUE(array[i] == V::fresh()) << i;
}

TYPED_TEST(ValueArray, InsertRemoveAndBounds) {
    typedef Values<TypeParam> V;
    TypeParam array;
    // Trace: [a], then [b, a], then inserting at index 2, equal to the length, gives [b, a, b];
    // index 4 is past length 3 and fails, leaving the array unchanged.
    EXPECT_TRUE(array.insert(V::a(), 0));
    EXPECT_TRUE(array.insert(V::b(), 0));
    EXPECT_TRUE(array.insert(V::b(), 2));  // at length: appends
    EXPECT_EQ(MStatus::kFailure, array.insert(V::a(), 4).statusCode());
    ASSERT_EQ(3u, array.length());
    EXPECT_TRUE(array[0] == V::b() && array[1] == V::a() && array[2] == V::b());

    // Valid indices are 0..2, so remove(3) fails; remove(0) then shifts the rest down to [a, b].
    EXPECT_EQ(MStatus::kFailure, array.remove(3).statusCode());
    EXPECT_TRUE(array.remove(0));
    ASSERT_EQ(2u, array.length());
    EXPECT_TRUE(array[0] == V::a() && array[1] == V::b());

    EXPECT_TRUE(array.set(V::b(), 0));
    // Unlike insert, set does not accept the index equal to the length: with length 2, index 2
    // fails.
    EXPECT_EQ(MStatus::kFailure, array.set(V::b(), 2).statusCode());
    EXPECT_TRUE(array[0] == V::b());
    EXPECT_TRUE(array.clear());
    EXPECT_EQ(0u, array.length());
}

TYPED_TEST(ValueArray, ConstructorsCopyAndGet) {
    typedef Values<TypeParam> V;
    // T is the element type with reference and const stripped from V::a()'s return type, so the
    // same test body works for int, MString, MPoint and the rest.
    typedef typename std::remove_const<typename std::remove_reference<decltype(V::a())>::type>::type T;
    const TypeParam filled(3, V::b());
    ASSERT_EQ(3u, filled.length());
    EXPECT_TRUE(filled[2] == V::b());

    const T src[] = {V::a(), V::b()};
    TypeParam fromSource(src, 2);
    ASSERT_EQ(2u, fromSource.length());
    EXPECT_TRUE(fromSource[0] == V::a() && fromSource[1] == V::b());
    // A null source with a nonzero count yields an empty array instead of reading through the
    // pointer.
    EXPECT_EQ(0u, TypeParam(static_cast<const T*>(nullptr), 5).length());

    TypeParam copied(fromSource);
    copied[0] = V::b();  // writable element, independent of the source
    EXPECT_TRUE(fromSource[0] == V::a());
    TypeParam assigned;
    assigned = copied;
    EXPECT_TRUE(assigned[0] == V::b());
    // copy replaces the contents, so the two elements from copied give way to the three in filled.
    EXPECT_TRUE(assigned.copy(filled));
    EXPECT_EQ(3u, assigned.length());

    // out holds exactly fromSource's two elements, the number get is expected to write.
    T out[2];
    EXPECT_TRUE(fromSource.get(out));
    EXPECT_TRUE(out[0] == V::a() && out[1] == V::b());
    // A null destination is reported as kInvalidParameter.
    EXPECT_EQ(MStatus::kInvalidParameter, fromSource.get(nullptr).statusCode());
}

TEST(ValueArrays, ObjectArrayHoldsNullObjects) {
    MObjectArray objects;
    // setLength on MObjectArray fills new slots with null objects, checked both through isNull and
    // by comparing with kNullObj.
    objects.setLength(2);
    EXPECT_TRUE(objects[0].isNull());
    EXPECT_TRUE(objects[1] == MObject::kNullObj);
    EXPECT_EQ(3u, MObjectArray(3).length());
}

TEST(ValueArrays, Printing) {
    const int values[] = {1, -2, 3};
    std::ostringstream os;
    // Each array prints as a bracketed, comma-and-space list, an empty one as "[]"; MPointArray(1)
    // holds one default point, printed with its w of 1.
    os << MIntArray(values, 3) << " " << MIntArray() << " " << MPointArray(1);
    EXPECT_EQ("[1, -2, 3] [] [[0, 0, 0, 1]]", os.str());
}

#ifndef NDEBUG
// Compiled only without NDEBUG; index 2 is one past the length of 2, and operator[] must abort
// with a message containing "out of range".
TEST(ValueArraysDeathTest, OutOfRangeIndexAsserts) {
    MIntArray array(2);
    EXPECT_DEATH(array[2] = 1, "out of range");
}
#endif
