// MDGMessage connection callbacks: every connection made or broken reaches them, whatever edit made
// it, after the change; removed callbacks hear nothing more.

#include "fixture.h"

#include <maya/MDGMessage.h>
#include <maya/MMessage.h>
#include <maya/MPlugArray.h>

#include <stdexcept>

namespace {

// Collects one line per callback: "+" for made or "-" for broken, then the source and destination
// plug names.
struct Heard {
    std::vector<std::string> events;
    static void record(MPlug& src, MPlug& dst, bool made, void* data) {
        // The cast holds because every registration in this file that uses record passes a Heard.
        Heard& heard = *static_cast<Heard*>(data);
        // The change is complete when the callback runs.
        MPlugArray sources;
        // Reads the destination's incoming connection at callback time. A made event expects src
        // as its one source and a broken one expects none; any mismatch tags the event "(not
        // yet)".
        dst.connectedTo(sources, true, false);
        const bool connected = sources.length() == 1 && sources[0] == src;
        heard.events.push_back(std::string(made ? "+" : "-") + src.name().asChar() + ">" + dst.name().asChar() +
                               (connected == made ? "" : " (not yet)"));
    }
};

class ConnectionMessages : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        create("testAdder", "a");
        create("testAdder", "b");
        MStatus status;
        // The id is kept so TearDown can remove the callback before heard goes out of scope with
        // the fixture.
        id = MDGMessage::addConnectionCallback(Heard::record, &heard, &status);
        ASSERT_TRUE(status);
    }
    void TearDown() override {
        MMessage::removeCallback(id);
        GraphTest::TearDown();
    }

    // Swapping hands back the events so far and leaves the list empty, so each check sees only its
    // own script's events.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(heard.events);
        return out;
    }

    Heard heard;
    MCallbackId id = 0;
};

typedef std::vector<std::string> Events;

TEST_F(ConnectionMessages, EveryEditThatChangesAConnectionIsHeard) {
    ASSERT_TRUE(standin::runScript("connectAttr a.sum b.values[3];"));
    EXPECT_EQ(Events({"+a.sum>b.values[3]"}), take());
    ASSERT_TRUE(standin::runScript("connectAttr -f b.sum b.values[3];"));
    // A forced connect onto a taken destination reports the break before the make.
    EXPECT_EQ(Events({"-a.sum>b.values[3]", "+b.sum>b.values[3]"}), take()) << "a forced connection replaces";
    ASSERT_TRUE(standin::runScript("undo;"));
    EXPECT_EQ(Events({"-b.sum>b.values[3]", "+a.sum>b.values[3]"}), take());
    ASSERT_TRUE(standin::runScript("disconnectAttr a.sum b.values[3]; connectAttr a.sum b.values[5];"));
    EXPECT_EQ(Events({"-a.sum>b.values[3]", "+a.sum>b.values[5]"}), take()) << "moved to another element";
    ASSERT_TRUE(standin::runScript("delete a;"));
    // Deleting a breaks its one remaining connection.
    EXPECT_EQ(Events({"-a.sum>b.values[5]"}), take());
    ASSERT_TRUE(standin::runScript("undo;"));
    EXPECT_EQ(Events({"+a.sum>b.values[5]"}), take());
    ASSERT_TRUE(standin::runScript("file -f -new;"));
    EXPECT_EQ(Events({"-a.sum>b.values[5]"}), take()) << "an emptied scene breaks its connections";
    // Creating a node and setting a value make no connection, so no event is heard.
    EXPECT_TRUE(standin::runScript("createNode testAdder -n c; setAttr c.values[0] 2;"));
    EXPECT_TRUE(take().empty());
}

TEST_F(ConnectionMessages, RemovedCallbacksHearNothingAndThrowingOnesAreContained) {
    Heard second;
    // A second registration gets a distinct id. Because it is removed at once, its Heard must stay
    // empty.
    const MCallbackId other = MDGMessage::addConnectionCallback(Heard::record, &second);
    EXPECT_NE(id, other);
    ASSERT_TRUE(MMessage::removeCallback(other));
    EXPECT_EQ(MStatus::kFailure, MMessage::removeCallback(other).statusCode()) << "removed already";
    // The exception is caught by the host and counted under "uncaughtException", while the
    // fixture's callback still records the connection.
    const MCallbackId thrower = MDGMessage::addConnectionCallback(
        [](MPlug&, MPlug&, bool, void*) { throw std::runtime_error("callback failed"); });
    ASSERT_TRUE(standin::runScript("connectAttr a.sum b.inputA;"));
    EXPECT_EQ(Events({"+a.sum>b.inputA"}), take());
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(1, standin::testing::counter("uncaughtException"));
    ASSERT_TRUE(MMessage::removeCallback(thrower));

    MStatus status;
    // A null function is refused: the id is 0 and the status is kInvalidParameter.
    EXPECT_EQ(0u, MDGMessage::addConnectionCallback(nullptr, nullptr, &status));
    EXPECT_EQ(MStatus::kInvalidParameter, status.statusCode());
}

}  // namespace
