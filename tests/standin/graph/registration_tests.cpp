// Plug-in node and data types: registration, initialize as the target of addAttribute and
// attributeAffects, failed initialisation, deregistration while alive, node construction order, and
// the attribute and node function sets on plug-in and built-in nodes.

#include "fixture.h"

#include <maya/MDGModifier.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPluginData.h>
#include <maya/MFnTypedAttribute.h>

#include <stdexcept>

using standin::detail::findNodeType;
using standin::detail::registerNodeType;

namespace {

// Node type with no attributes of its own, used wherever a registration only needs a valid
// creator.
struct Plain : MPxNode {
    static void* creator() { return new Plain; }
};

// Succeeds without adding anything, so a registration using it depends only on its name, id and
// kind.
MStatus emptyInit() { return MStatus(); }

// Adds one attribute and then fails. The test expects registration to report kFailure rather than
// this kInvalidParameter, and to leave neither the name nor the id behind even though an attribute
// was already added.
MStatus initAddsThenFails() {
    MFnNumericAttribute n;
    MPxNode::addAttribute(n.create("first", "f", MFnNumericData::kInt));
    return MStatus::kInvalidParameter;
}

// Registration is expected to catch this, count it once under "uncaughtException" and turn it into
// kFailure.
MStatus initThrows() { throw std::runtime_error("initialize exploded"); }

// Records the order in which the host builds a node.
struct Recorder : MPxNode {
    // Shared by every Recorder and every test, so the construction-order test clears it before
    // creating the node whose steps it compares.
    static std::vector<std::string> log;
    static void* creator() {
        log.push_back("creator");
        return new Recorder;
    }
    // Records whether the node handle exists yet. The expected "constructor (null)" shows that the
    // node is attached only after the constructor returns and before postConstructor runs.
    Recorder() { log.push_back(thisMObject().isNull() ? "constructor (null)" : "constructor (attached)"); }
    // The node already has its name here (recorder1 is expected). The 11 written through the
    // forced data block is what the test later reads back from the plug after doIt.
    void postConstructor() override {
        log.push_back("postConstructor " + std::string(name().asChar()));
        MDataBlock block = forceCache();
        block.outputValue(value).set(11);
    }
    static MObject value;
    // Also used by the injected-failure test, where failing either the create or the addAttribute
    // call must fail the whole registration; the addAttribute status is passed straight through.
    static MStatus initialize() {
        MFnNumericAttribute n;
        value = n.create("value", "val", MFnNumericData::kInt, 0);
        return addAttribute(value);
    }
};
std::vector<std::string> Recorder::log;
MObject Recorder::value;

// Creating a node of this type is expected to yield a null object, kFailure and one
// uncaughtException count.
struct Throwing : MPxNode {
    static void* creator() { throw std::logic_error("creator exploded"); }
};
// Returns no node and throws nothing, so creating this type fails without counting an uncaught
// exception.
void* nullCreator() { return nullptr; }

}  // namespace

TEST_F(GraphTest, RegistrationRefusesTakenNamesIdsAndOtherKinds) {
    // Each case breaks one rule. The cases are: a name held by a plug-in type, a built-in type
    // name, TestAdder's id, the id 0x7F000001, the locator kind (not implemented) and an empty
    // name.
    struct Case {
        const char* name;
        unsigned id;
        MPxNode::Type kind;
        MStatus::MStatusCode code;
    } cases[] = {
        {"testAdder", 0x0007F201, MPxNode::kDependNode, MStatus::kFailure},
        {"transform", 0x0007F202, MPxNode::kDependNode, MStatus::kFailure},
        {"fresh", TestAdder::id.id(), MPxNode::kDependNode, MStatus::kFailure},
        {"fresh", 0x7F000001, MPxNode::kDependNode, MStatus::kFailure},
        {"fresh", 0x0007F203, MPxNode::kLocatorNode, MStatus::kNotImplemented},
        {"", 0x0007F204, MPxNode::kDependNode, MStatus::kFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, registerNodeType("graphtests", c.name, MTypeId(c.id), Plain::creator, emptyInit, c.kind)
                              .statusCode());
    }
    // None of the refused registrations may leave a type behind, not even the one that failed with
    // kNotImplemented.
    EXPECT_FALSE(findNodeType("fresh"));
    // Data types follow the same rules: the geometry kind is not implemented, and a taken name or
    // a taken id fails.
    EXPECT_EQ(MStatus::kNotImplemented,
              standin::detail::registerDataType("graphtests", "geo", MTypeId(0x0007F205), TestData::creator,
                                                MPxData::kGeometryData)
                  .statusCode());
    EXPECT_EQ(MStatus::kFailure, standin::detail::registerDataType("graphtests", "testData", MTypeId(0x0007F206),
                                                                   TestData::creator, MPxData::kData)
                                     .statusCode());
    EXPECT_EQ(MStatus::kFailure, standin::detail::registerDataType("graphtests", "other", TestData::id,
                                                                   TestData::creator, MPxData::kData)
                                     .statusCode());
}

TEST_F(GraphTest, FailingOrThrowingInitializeRemovesTheType) {
    // Counters start at zero so that the uncaughtException checks below count only this test's
    // calls.
    standin::testing::resetCounters();
    EXPECT_EQ(MStatus::kFailure, registerNodeType("graphtests", "halfMade", MTypeId(0x0007F210), Plain::creator,
                                                  initAddsThenFails, MPxNode::kDependNode)
                                     .statusCode());
    // The failed type must be gone under both keys, its name and its id.
    EXPECT_FALSE(findNodeType("halfMade"));
    EXPECT_FALSE(findNodeType(0x0007F210));
    // A returned failure is not an exception, so only initThrows raises this counter.
    EXPECT_EQ(0, standin::testing::counter("uncaughtException"));

    EXPECT_EQ(MStatus::kFailure, registerNodeType("graphtests", "exploding", MTypeId(0x0007F211), Plain::creator,
                                                  initThrows, MPxNode::kDependNode)
                                     .statusCode());
    EXPECT_FALSE(findNodeType("exploding"));
    EXPECT_EQ(1, standin::testing::counter("uncaughtException"));

    // The name and id are free again.
    ASSERT_TRUE(registerNodeType("graphtests", "halfMade", MTypeId(0x0007F210), Plain::creator, emptyInit,
                                 MPxNode::kDependNode));
    // Removes the type again so that the fixed name and id stay free for other registrations in
    // this process.
    ASSERT_TRUE(standin::detail::deregisterNodeType("graphtests", MTypeId(0x0007F210)));
}

namespace {
// Holds statuses taken inside initialize, since initialize can return only one status; the test
// checks each index in turn.
MStatus gInnerStatus[6];
// Created inside initialize but never added. After registration it shows that addAttribute fails
// outside initialize and that an attribute not added stays editable.
MObject gLate;
MStatus initChecksItsTarget() {
    MFnNumericAttribute n;
    MObject a = n.create("alpha", "al", MFnNumericData::kDouble);
    MStatus s;
    // Reusing the long name succeeds here because "alpha" is not yet added; names clash only with
    // attributes already added to the type.
    n.create("alpha", "al2", MFnNumericData::kDouble, 0, &s);
    gInnerStatus[0] = s;  // taken while it is added? not yet: allowed
    gInnerStatus[1] = MPxNode::addAttribute(a);
    // Once "alpha" has been added, the same long name is refused with kInvalidParameter.
    n.create("alpha", "other", MFnNumericData::kDouble, 0, &s);
    gInnerStatus[2] = s;  // now taken
    MObject notAdded = n.create("beta", "be", MFnNumericData::kDouble);
    // Affects relations need both attributes on the type, and beta was never added, so this
    // returns kFailure.
    gInnerStatus[3] = MPxNode::attributeAffects(notAdded, a);
    gInnerStatus[4] = MPxNode::addAttribute(a);  // twice
    MFnTypedAttribute t;
    // No data type is registered under this id, so the typed create is refused with
    // kInvalidParameter.
    t.create("gamma", "ga", MTypeId(0x0007FFFF), MObject::kNullObj, &s);
    gInnerStatus[5] = s;  // unregistered data type
    gLate = n.create("late", "lt", MFnNumericData::kInt);
    return MStatus();
}
}  // namespace

TEST_F(GraphTest, InitializeIsTheTargetOfAddAttributeAndAttributeAffects) {
    ASSERT_TRUE(registerNodeType("graphtests", "checker", MTypeId(0x0007F220), Plain::creator, initChecksItsTarget,
                                 MPxNode::kDependNode));
    EXPECT_TRUE(gInnerStatus[0]);
    EXPECT_TRUE(gInnerStatus[1]);
    EXPECT_EQ(MStatus::kInvalidParameter, gInnerStatus[2].statusCode());
    EXPECT_EQ(MStatus::kFailure, gInnerStatus[3].statusCode());
    EXPECT_EQ(MStatus::kFailure, gInnerStatus[4].statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, gInnerStatus[5].statusCode());

    // Outside initialize, and on attributes of a finished type.
    EXPECT_EQ(MStatus::kFailure, MPxNode::addAttribute(gLate).statusCode());
    EXPECT_EQ(MStatus::kFailure, MPxNode::attributeAffects(TestAdder::a, TestAdder::b).statusCode());
    // Attributes of a registered type are frozen: the setter fails and the flag keeps its old
    // value.
    MFnAttribute fn(TestAdder::a);
    EXPECT_EQ(MStatus::kFailure, fn.setStorable(false).statusCode());
    EXPECT_TRUE(fn.isStorable());
    MFnAttribute late(gLate);
    EXPECT_TRUE(late.setStorable(false));  // never added: still editable
    EXPECT_FALSE(late.isStorable());
}

TEST_F(GraphTest, InjectedInitFailuresFailTheRegistration) {
    // failCall(fn, 1) makes the next call of that name fail once. Each case therefore fails one
    // step of Recorder::initialize and expects no "injected" type afterwards.
    for (const char* fn : {"MPxNode::addAttribute", "MFnNumericAttribute::create"}) {
        SCOPED_TRACE(fn);
        standin::testing::failCall(fn, 1);
        EXPECT_FALSE(registerNodeType("graphtests", "injected", MTypeId(0x0007F230), Recorder::creator,
                                      Recorder::initialize, MPxNode::kDependNode));
        EXPECT_FALSE(findNodeType("injected"));
    }
}

TEST_F(GraphTest, PluginNodesAreBuiltCreatorConstructorAttachPostConstructor) {
    // Registers recorder only once per process and never deregisters it, so rerunning this test
    // does not hit the taken-name refusal.
    static bool registered = false;
    if (!registered) {
        ASSERT_TRUE(registerNodeType("graphtests", "recorder", MTypeId(0x0007F240), Recorder::creator,
                                     Recorder::initialize, MPxNode::kDependNode));
        registered = true;
    }
    Recorder::log.clear();
    MDGModifier mod;
    MObject n = mod.createNode("recorder");
    // The log is complete before doIt: createNode runs the creator, the constructor and
    // postConstructor at once. recorder1 is the name of the first node of the type.
    EXPECT_EQ((std::vector<std::string>{"creator", "constructor (null)", "postConstructor recorder1"}), Recorder::log);
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ(11, plug(n, "value").asInt());
    MStatus s;
    // userNode gives the plug-in object, whose handle, type name and id must match the node that
    // createNode returned.
    MPxNode* px = MFnDependencyNode(n).userNode(&s);
    ASSERT_TRUE(s);
    EXPECT_EQ(n, px->thisMObject());
    EXPECT_EQ("recorder", std::string(px->typeName().asChar()));
    EXPECT_EQ(0x0007F240u, px->typeId().id());

    // Creators that fail make no node.
    ASSERT_TRUE(registerNodeType("graphtests", "nullMaker", MTypeId(0x0007F241), nullCreator, emptyInit,
                                 MPxNode::kDependNode));
    ASSERT_TRUE(registerNodeType("graphtests", "throwMaker", MTypeId(0x0007F242), Throwing::creator, emptyInit,
                                 MPxNode::kDependNode));
    standin::testing::resetCounters();
    // Failed creators must leave no node alive, so the count is compared after both attempts.
    unsigned before = standin::detail::liveNodeCount();
    EXPECT_TRUE(mod.createNode("nullMaker", &s).isNull());
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_TRUE(mod.createNode("throwMaker", &s).isNull());
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    // Only the throwing creator counts here; returning null is a plain failure.
    EXPECT_EQ(1, standin::testing::counter("uncaughtException"));
    EXPECT_EQ(before, standin::detail::liveNodeCount());
    ASSERT_TRUE(standin::detail::deregisterNodeType("graphtests", MTypeId(0x0007F241)));
    ASSERT_TRUE(standin::detail::deregisterNodeType("graphtests", MTypeId(0x0007F242)));
}

TEST_F(GraphTest, DeregistrationWaitsForNodesAndValues) {
    ASSERT_TRUE(registerNodeType("graphtests", "shortLived", MTypeId(0x0007F250), Plain::creator, emptyInit,
                                 MPxNode::kDependNode));
    // A type can be deregistered only under the plug-in that registered it.
    EXPECT_EQ(MStatus::kFailure,
              standin::detail::deregisterNodeType("otherPlugin", MTypeId(0x0007F250)).statusCode());
    {
        MDGModifier mod;
        // A node that is created but never done still counts as live for its plug-in and blocks
        // deregistration. Leaving this scope destroys the modifier and the node with it.
        mod.createNode("shortLived");  // in limbo only
        EXPECT_EQ(1u, standin::detail::liveNodesOfPlugin("graphtests"));
        EXPECT_EQ(MStatus::kFailure,
                  standin::detail::deregisterNodeType("graphtests", MTypeId(0x0007F250)).statusCode());
    }
    EXPECT_EQ(0u, standin::detail::liveNodesOfPlugin("graphtests"));
    ASSERT_TRUE(standin::detail::deregisterNodeType("graphtests", MTypeId(0x0007F250)));
    EXPECT_FALSE(findNodeType("shortLived"));

    ASSERT_TRUE(standin::detail::registerDataType("graphtests", "shortData", MTypeId(0x0007F251), TestData::creator,
                                                  MPxData::kData));
    {
        // A live value of the plug-in data type likewise blocks deregistration until v goes out of
        // scope.
        MObject v = MFnPluginData().create(MTypeId(0x0007F251));
        EXPECT_EQ(1u, standin::detail::liveDataOfPlugin("graphtests"));
        EXPECT_EQ(MStatus::kFailure,
                  standin::detail::deregisterDataType("graphtests", MTypeId(0x0007F251)).statusCode());
    }
    EXPECT_EQ(0u, standin::detail::liveDataOfPlugin("graphtests"));
    ASSERT_TRUE(standin::detail::deregisterDataType("graphtests", MTypeId(0x0007F251)));
    MStatus s;
    // After deregistration the id is unknown, so creating data with it is refused with
    // kInvalidParameter.
    EXPECT_TRUE(MFnPluginData().create(MTypeId(0x0007F251), &s).isNull());
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
}

TEST_F(GraphTest, NodeFunctionSetOnPluginAndBuiltinNodes) {
    MObject t = create("transform");
    MObject a = create("testAdder");
    MStatus s;
    MFnDependencyNode tf(t);
    // A built-in node has no plug-in object: the call returns null and reports kFailure.
    EXPECT_EQ(nullptr, tf.userNode(&s));
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_EQ("transform", std::string(tf.typeName().asChar()));
    MPlug none = tf.findPlug("foo", &s);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    // The error text names both the missing attribute and the node.
    EXPECT_EQ("Invalid parameter: no attribute named \"foo\" on transform1", std::string(s.errorString().asChar()));
    // Lookups accept both the short and the long name of the inherited message attribute, which is
    // attribute 0 even on a plug-in node.
    EXPECT_TRUE(tf.hasAttribute("msg"));
    EXPECT_EQ(tf.findPlug("message"), MPlug(t, MPxNode::message));
    EXPECT_EQ(MPxNode::message, MFnDependencyNode(a).attribute(0u));
    EXPECT_EQ(TestAdder::id, MFnDependencyNode(a).typeId());

    // Built-in attributes answer the attribute sets like plug-in ones.
    MObject translate = tf.attribute("translate");
    // translate is a compound of three children. Child 1 is translateY (short name ty), and each
    // child reports translate as its parent.
    MFnCompoundAttribute c(translate, &s);
    ASSERT_TRUE(s);
    ASSERT_EQ(3u, c.numChildren());
    EXPECT_EQ("translateY", std::string(MFnAttribute(c.child(1)).name().asChar()));
    EXPECT_EQ("ty", std::string(MFnAttribute(c.child(1)).shortName().asChar()));
    EXPECT_EQ(translate, MFnAttribute(c.child(2)).parent());
    // The same attribute also opens as a numeric attribute, with unit k3Double.
    MFnNumericAttribute n(translate, &s);
    EXPECT_TRUE(s);
    EXPECT_EQ(MFnNumericData::k3Double, n.unitType());
    MFnAttribute wm(tf.attribute("wm"));
    EXPECT_TRUE(wm.isArray());
    EXPECT_FALSE(wm.isStorable());
    // A function set of the wrong kind fails with kInvalidParameter, and later calls on it also
    // fail and return empty results.
    MFnTypedAttribute wrong(translate, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_EQ(0u, wrong.name(&s).length());
    EXPECT_FALSE(s);

    // Only values that differ from their default are stored: ty = 2 is listed, and sz = 1, its
    // default, is not, so exactly one entry is expected.
    std::vector<standin::detail::StoredValue> stored;
    ASSERT_TRUE(plug(t, "ty").setDouble(2.0));
    ASSERT_TRUE(plug(t, "sz").setDouble(1.0));  // the default: not stored
    standin::detail::storedValues(standin::detail::nodeOf(t), stored);
    ASSERT_EQ(1u, stored.size());
    EXPECT_EQ("transform1.translateY", std::string(stored[0].plug.name().asChar()));
}
