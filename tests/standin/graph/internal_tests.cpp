// Internal attributes: every plug write (MPlug::setValue, setAttr, its undo and redo) is offered to the
// node's setInternalValueInContext first, with the value being set; a node that takes it (true) keeps
// it out of the data block.

#include "fixture.h"

#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>

namespace {

// "testInternal": `level`, an internal int that refuses 13, and `plain`, an int that is not internal.
class TestInternal : public MPxNode {
public:
    static MObject level, plain;
    static const MTypeId id;
    static std::vector<std::string> offered;  // "<attribute> <value> (stored now)", in call order

    static void* creator() { return new TestInternal; }
    static MStatus initialize() {
        MFnNumericAttribute n;
        level = n.create("level", "lv", MFnNumericData::kInt, 0);
        n.setInternal(true);
        plain = n.create("plain", "pl", MFnNumericData::kInt, 0);
        MStatus s = addAttribute(level);
        return s ? addAttribute(plain) : s;
    }
    // Records the offered value next to what the data block held before this write, then takes
    // only 13. Returning false lets the host store the value.
    bool setInternalValueInContext(const MPlug& plug, const MDataHandle& handle, MDGContext&) override {
        MDataHandle value(handle);
        // forceCache gives this node's own data block, so stored is the value before the write.
        MDataBlock block = forceCache();
        const int stored = block.inputValue(plug.attribute()).asInt();
        offered.push_back(std::string(MFnAttribute(plug.attribute()).name().asChar()) + " " +
                          std::to_string(value.asInt()) + " (" + std::to_string(stored) + ")");
        return value.asInt() == 13;
    }
};

MObject TestInternal::level;
MObject TestInternal::plain;
const MTypeId TestInternal::id(0x0007F1A0);
std::vector<std::string> TestInternal::offered;

class InternalAttributes : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // Registration happens on the first SetUp only; later tests rely on the registry surviving
        // reset.
        static bool registered = false;
        if (!registered) {
            registered = true;
            ASSERT_TRUE(standin::detail::registerNodeType("graphtests", "testInternal", TestInternal::id,
                                                          TestInternal::creator, TestInternal::initialize,
                                                          MPxNode::kDependNode));
        }
        // offered is static, so it is emptied for each test.
        TestInternal::offered.clear();
    }
};

TEST_F(InternalAttributes, EveryWriteIsOfferedBeforeItIsStored) {
    MObject node = create("testInternal", "n");
    ASSERT_TRUE(plug(node, "level").setValue(4));
    ASSERT_TRUE(plug(node, "plain").setValue(4));
    ASSERT_TRUE(standin::runScript("setAttr n.level 5; setAttr n.plain 5;"));
    // The two undos reverse setAttr plain and then setAttr level. Only the level undo reaches the
    // node, which offers 4 while 5 is stored.
    ASSERT_TRUE(standin::runScript("undo; undo;"));
    EXPECT_EQ(plug(node, "level").asInt(), 4);
    ASSERT_TRUE(standin::runScript("redo;"));
    EXPECT_EQ(plug(node, "level").asInt(), 5);
    // Trace: 4 over 0 from setValue, 5 over 4 from setAttr, 4 over 5 from undo, and 5 over 4 from
    // redo.
    EXPECT_EQ(TestInternal::offered, (std::vector<std::string>{"level 4 (0)", "level 5 (4)", "level 4 (5)", "level 5 (4)"}))
        << "the plain attribute is never offered; undo offers the value it gives back";
}

TEST_F(InternalAttributes, AValueTheNodeTakesIsNotStored) {
    MObject node = create("testInternal", "n");
    ASSERT_TRUE(plug(node, "level").setValue(2));
    ASSERT_TRUE(plug(node, "level").setValue(13));
    EXPECT_EQ(plug(node, "level").asInt(), 2);
    ASSERT_TRUE(standin::runScript("setAttr n.level 13;"));
    EXPECT_EQ(plug(node, "level").asInt(), 2);
    // Both write paths offer 13, but the block keeps 2 from the first write.
    EXPECT_EQ(TestInternal::offered, (std::vector<std::string>{"level 2 (0)", "level 13 (2)", "level 13 (2)"}));
}

}  // namespace
