// A manager's whole segment: the byte form of its tree and settings, reading every version up to the
// current one, and loading damaged data up to the damage.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerStorage.h"

#include "storageSupport.h"

#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using standin::testing::MessageKind;

// The one error line the loader is expected to print when it stops early; tests compare the whole
// error list to exactly this entry, so a second report or other wording fails them.
const char* const DAMAGED = "// Error: Quillmarrow: layer data is damaged; only part of it was loaded //";

// Keeps only error-kind messages from the test message log, in order, so other message kinds never
// affect the checks; SetUp clears the log, and loops that load many times clear it again per pass.
std::vector<std::string> errorsShown() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == MessageKind::error) out.push_back(m.text);
    return out;
}

class SegmentTest : public ::testing::Test {
protected:
    // The pool is initialized before the manager exists, and TearDown destroys the manager before
    // releasing the pool, so the manager lives entirely inside the pool's lifetime.
    void SetUp() override {
        ASSERT_TRUE(MThreadPool::init());
        standin::testing::clearMessages();
        manager.reset(new SkinLayerManager());
    }
    void TearDown() override {
        manager.reset();
        MThreadPool::release();
    }

    // UNDEFINED_LAYER_ID lets the manager assign the id; each call appends after the parent's
    // existing children, so calls made in order build siblings in that order.
    SkinLayer* addLayer(const char* name, SkinLayer* parent = NULL) {
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->setName(name);
        layer->setParent(parent != NULL ? parent : manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        return layer;
    }
    // Column of a logical influence set to values (one per vertex).
    static void setColumn(SkinLayer& layer, unsigned logical, const std::vector<double>& values) {
        InfluenceWeightsMap& map = layer.influenceWeights;
        // The vertex count comes from the number of values, so {1.0, 0.75, 0.0} makes a
        // three-vertex column that is then filled cell by cell through the returned pointers.
        map.addInfluenceMapping(static_cast<unsigned>(values.size()), logical);
        for (unsigned v = 0; v < values.size(); v++) *map.getLogicalInfluence(logical, v) = values[v];
    }
    static void setList(SkinLayerWeightList& list, const std::vector<double>& values) {
        // Resizing with 0.0 first leaves the list initialized with exactly values.size() entries,
        // even if some writes below are zero.
        list.resize(static_cast<unsigned>(values.size()), 0.0);
        for (unsigned v = 0; v < values.size(); v++) list.setWeight(v, values[v]);
    }

    std::string saved() {
        std::ostringstream out;
        SkinLayerData::saveManager(*manager, out);
        return out.str();
    }
    // A fresh manager loaded from bytes.
    std::unique_ptr<SkinLayerManager> loaded(const std::string& bytes, unsigned version) {
        std::unique_ptr<SkinLayerManager> m(new SkinLayerManager());
        std::istringstream in(bytes);
        // The success flag is dropped here; tests that care about it call loadManager directly.
        SkinLayerData::loadManager(*m, in, version);
        return m;
    }

    // The stored tree shown in pre-order, one line per layer: depth, name, enabled, opacity.
    static std::vector<std::string> outline(const SkinLayer& layer, int depth = 0) {
        std::vector<std::string> out;
        for (const SkinLayer* child : layer.children) {
            std::ostringstream line;
            // Opacity uses default stream formatting, so 1.0 prints as "1" and 1.25 as "1.25",
            // which is what the expected outlines spell.
            line << depth << " '" << child->getName().asChar() << "' " << (child->isEnabled() ? "on" : "off") << " "
                 << child->getOpacity();
            out.push_back(line.str());
            for (const std::string& s : outline(*child, depth + 1)) out.push_back(s);
        }
        return out;
    }

    std::unique_ptr<SkinLayerManager> manager;
};

// Twenty bytes at version 7: the root's child count (4), the mirror pair count (4), the limit (4)
// and the threshold (8), all zero.
TEST_F(SegmentTest, AManagerWithoutLayersIsTwentyZeroBytes) {
    EXPECT_EQ(saved(), std::string(20, '\0'));
    auto back = loaded(std::string(20, '\0'), 7);
    EXPECT_TRUE(back->rootLayer->children.empty());
    EXPECT_TRUE(back->influenceMirrorMap.empty());
    EXPECT_EQ(back->getInfluenceLimitPerVert(), 0u);
    EXPECT_EQ(back->getPruneWeightsFilterThreshold(), 0.0);
    EXPECT_EQ(back->getMeshVertCount(), 0u);
    // With no layer read, no current layer is chosen.
    EXPECT_EQ(back->currentLayer, nullptr);
    EXPECT_TRUE(errorsShown().empty());
}

// Two top layers; the second is a group with one child. Built the same way in the tests below.
struct Tree {
    SkinLayer* base;
    SkinLayer* group;
    SkinLayer* inner;
};

// build() and expectedBytes() describe the same tree and must be changed together.
class TreeTest : public SegmentTest {
protected:
    Tree build() {
        Tree t;
        t.base = addLayer("base");
        setColumn(*t.base, 3, {1.0, 0.75, 0.0});
        setColumn(*t.base, 1, {0.0, 0.0, 0.0});  // never above 0: not stored
        // Added after column 3, so it is stored and read back after it: the order follows
        // insertion, not the logical index, as physicalToLogical {3, 0} shows later.
        setColumn(*t.base, 0, {0.0, 0.25, 1.0});
        t.group = addLayer("group");
        t.group->setEnabled(false);
        t.group->setOpacity(0.5);
        setList(t.group->maskWeights, {1.0, 0.5, 0.0});
        // An empty name is stored as a zero length followed by no text.
        t.inner = addLayer("", t.group);
        setColumn(*t.inner, 2, {0.5, 0.5, 0.5});
        setList(t.inner->dqWeights, {0.0, 1.0, 0.25});
        t.inner->setOpacity(1.25);  // kept as given
        // Inserted out of key order; the stored pairs come out in ascending key order, {1, 0} then
        // {4, 5}.
        manager->influenceMirrorMap[4] = 5;
        manager->influenceMirrorMap[1] = 0;
        manager->setInfluenceLimitPerVert(3);
        manager->setPruneWeightsFilterThreshold(0.125);
        return t;
    }
    // Each layer record is followed by its child count: the root's 2, then base 0, group 1 and
    // inner 0, and the manager settings come last.
    static Bytes expectedBytes() {
        Bytes s;
        s.u32(2);
        // Unset mask and blend lists are written as empty lists, and the all-zero column 1 is
        // absent.
        s.layer(7, "base", true, 1.0, {}, {}, 3, {{3, {1.0, 0.75, 0.0}}, {0, {0.0, 0.25, 1.0}}}).u32(0);
        // A group stores an empty map record, whatever mix its map holds.
        s.layer(7, "group", false, 0.5, {1.0, 0.5, 0.0}, {}, 0, {}).u32(1);
        s.layer(7, "", true, 1.25, {}, {0.0, 1.0, 0.25}, 3, {{2, {0.5, 0.5, 0.5}}}).u32(0);
        return s.settings(7, {{1, 0}, {4, 5}}, 3, 0.125);
    }
};

TEST_F(TreeTest, TheTreeIsWrittenFieldByFieldInPreOrder) {
    manager->setMeshVertCount(3);
    build();
    // Comparing hex strings makes a mismatch show the differing bytes rather than unprintable
    // characters.
    EXPECT_EQ(hexOf(saved()), hexOf(expectedBytes().data));
}

TEST_F(TreeTest, ReadingBackGivesTheSameLayersWithFreshIds) {
    manager->setMeshVertCount(3);
    build();
    auto back = loaded(saved(), 7);
    EXPECT_EQ(outline(*back->rootLayer), (std::vector<std::string>{"0 'base' on 1", "0 'group' off 0.5", "1 '' on 1.25"}));
    const SkinLayer& base = *back->rootLayer->children[0];
    const SkinLayer& group = *back->rootLayer->children[1];
    const SkinLayer& inner = *group.children[0];
    // Ids in pre-order from the new manager's counter; nothing about paint targets is stored.
    EXPECT_EQ(base.getID(), 1);
    EXPECT_EQ(group.getID(), 2);
    EXPECT_EQ(inner.getID(), 3);
    EXPECT_EQ(inner.getCurrPaintTarget(), SkinLayer::PAINT_TARGET_UNDEFINED);
    EXPECT_EQ(back->currentLayer, &base) << "the bottom layer becomes current";

    // The stored columns come back in stored order with their logical indices kept.
    EXPECT_EQ(base.influenceWeights.physicalToLogical, (std::vector<unsigned>{3, 0}));
    EXPECT_EQ(*base.influenceWeights.getLogicalInfluence(3, 1), 0.75);
    EXPECT_EQ(*base.influenceWeights.getLogicalInfluence(0, 2), 1.0);
    // An empty stored list reads back uninitialized, while group's three-entry mask comes back
    // with size 3.
    EXPECT_FALSE(base.maskWeights.isInitialized());
    ASSERT_EQ(group.maskWeights.getSize(), 3u);
    EXPECT_EQ(group.maskWeights.getWeight(1), 0.5);
    ASSERT_EQ(inner.dqWeights.getSize(), 3u);
    EXPECT_EQ(inner.dqWeights.getWeight(2), 0.25);
    EXPECT_EQ(back->influenceMirrorMap, (std::map<unsigned, unsigned>{{1, 0}, {4, 5}}));
    EXPECT_EQ(back->getInfluenceLimitPerVert(), 3u);
    EXPECT_EQ(back->getPruneWeightsFilterThreshold(), 0.125);
    // The vertex count is taken from the stored layer maps, since the settings record holds no
    // vertex count.
    EXPECT_EQ(back->getMeshVertCount(), 3u);
    // And it writes the same bytes again.
    std::ostringstream again;
    SkinLayerData::saveManager(*back, again);
    EXPECT_EQ(hexOf(again.str()), hexOf(expectedBytes().data));
}

// Stored top layers are appended after the target root's existing children rather than replacing
// them.
TEST_F(TreeTest, StoredLayersGoOnTopOfTheChildrenAManagerHas) {
    manager->setMeshVertCount(3);
    build();
    const std::string bytes = saved();
    std::unique_ptr<SkinLayerManager> target(new SkinLayerManager());
    target->setMeshVertCount(3);
    SkinLayer* existing = target->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    existing->setName("existing");
    existing->setParent(target->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    target->setCurrentLayer(existing);
    std::istringstream in(bytes);
    SkinLayerData::loadManager(*target, in, 7);
    EXPECT_EQ(outline(*target->rootLayer),
              (std::vector<std::string>{"0 'existing' on 1", "0 'base' on 1", "0 'group' off 0.5", "1 '' on 1.25"}));
    // Unlike loading into an empty manager, where the bottom loaded layer became current, an
    // already set current layer is kept.
    EXPECT_EQ(target->currentLayer, existing) << "a current layer stays current";
}

// A stream that cannot seek (telling its position or not) gives the same manager as one that can, and
// is read forward only.
TEST_F(TreeTest, StreamsThatCannotSeekReadTheSameLayers) {
    manager->setMeshVertCount(3);
    build();
    const std::string bytes = saved();
    // Both variants must load the same manager and write back byte-identical data without any
    // error.
    for (bool tellsPosition : {true, false}) {
        SCOPED_TRACE(tellsPosition ? "tells its position" : "tells nothing");
        ForwardOnlySource source(bytes, tellsPosition);
        std::istream in(&source);
        std::unique_ptr<SkinLayerManager> back(new SkinLayerManager());
        EXPECT_TRUE(SkinLayerData::loadManager(*back, in, 7));
        std::ostringstream again;
        SkinLayerData::saveManager(*back, again);
        EXPECT_EQ(hexOf(again.str()), hexOf(bytes));
        EXPECT_TRUE(errorsShown().empty());
    }
    // Cut short, the stream that cannot seek still loads up to the cut and says so.
    ForwardOnlySource cut(bytes.substr(0, bytes.size() - 9), true);
    std::istream in(&cut);
    std::unique_ptr<SkinLayerManager> part(new SkinLayerManager());
    // loadManager reports damage through its return value as well as the message.
    EXPECT_FALSE(SkinLayerData::loadManager(*part, in, 7));
    // At version 7 the settings here take 32 bytes (count 4, two pairs 16, limit 4, threshold 8);
    // dropping the last 9 removes the threshold and one limit byte, so all three layers are
    // complete but the settings are not.
    EXPECT_EQ(outline(*part->rootLayer).size(), 3u);
    EXPECT_EQ(errorsShown(), std::vector<std::string>{DAMAGED});
}

// Each version's form, hand-built; the fields a version lacks keep their defaults or earlier values.
TEST_F(SegmentTest, EveryVersionUpToTheCurrentOneReads) {
    for (unsigned version = 0; version <= 7; version++) {
        SCOPED_TRACE("version " + std::to_string(version));
        Bytes s;
        s.u32(1).layer(version, "L", false, 0.5, {0.5, 1.0}, {0.25, 0.75}, 2, {{6, {0.5, 1.0}}}).u32(0);
        s.settings(version, {{2, 3}}, 4, 0.5);
        std::unique_ptr<SkinLayerManager> m(new SkinLayerManager());
        // These preset values differ from the stored ones, so a field the version lacks is seen to
        // keep its earlier value instead of being reset.
        m->influenceMirrorMap[9] = 9;
        m->setInfluenceLimitPerVert(11);
        m->setPruneWeightsFilterThreshold(0.0625);
        std::istringstream in(s.data);
        SkinLayerData::loadManager(*m, in, version);
        ASSERT_EQ(m->rootLayer->children.size(), 1u);
        const SkinLayer& layer = *m->rootLayer->children[0];
        EXPECT_EQ(layer.getName(), "L");
        // Before version 3 no flag is stored and the layer stays enabled although false was given.
        EXPECT_EQ(layer.isEnabled(), version <= 2) << "the enabled flag exists from version 3";
        EXPECT_EQ(layer.getOpacity(), 0.5);
        EXPECT_EQ(layer.maskWeights.getWeight(1), 1.0);
        EXPECT_EQ(layer.dqWeights.isInitialized(), version >= 7);
        EXPECT_EQ(*layer.influenceWeights.getLogicalInfluence(6, 1), 1.0);
        EXPECT_EQ(m->influenceMirrorMap,
                  version >= 2 ? (std::map<unsigned, unsigned>{{2, 3}}) : (std::map<unsigned, unsigned>{{9, 9}}));
        EXPECT_EQ(m->getInfluenceLimitPerVert(), version >= 5 ? 4u : 11u);
        EXPECT_EQ(m->getPruneWeightsFilterThreshold(), version >= 6 ? 0.5 : 0.0625);
        // Ending exactly at the data's size shows the reader took only the fields that version
        // has, never reading ahead.
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(s.data.size())) << "read to the end, no further";
    }
    EXPECT_TRUE(errorsShown().empty());
}

TEST_F(SegmentTest, AnyEnabledValueButOneDisables) {
    for (uint32_t flag : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        Bytes s;
        // Root count 1, then a layer with an empty name, the flag under test, opacity 1.0, empty
        // mask and blend lists, an empty map header, child count 0, then empty version 7 settings.
        s.u32(1).u32(0).u32(flag).f64(1.0).u32(0).u32(0).u32(0).u32(0).u32(0).settings(7, {}, 0, 0.0);
        auto m = loaded(s.data, 7);
        // Only the value 1 enables; 0, 2 and 0xFFFFFFFF all read as disabled.
        EXPECT_EQ(m->rootLayer->children[0]->isEnabled(), flag == 1) << flag;
        EXPECT_EQ(m->rootLayer->children[0]->getName(), "");
    }
}

TEST_F(SegmentTest, ALayerWithoutStoredColumnsKeepsItsNewMap) {
    manager->setMeshVertCount(4);
    SkinLayer* empty = addLayer("empty");
    // An all-zero column is not stored, so this layer's map record holds only its vertex count.
    setColumn(*empty, 0, {0.0, 0.0, 0.0, 0.0});
    SkinLayer* full = addLayer("full");
    setColumn(*full, 5, {1.0, 1.0, 1.0, 1.0});
    const std::string bytes = saved();
    // The first layer's map record: 4 vertices, no columns.
    EXPECT_EQ(bytes.substr(4 + 4 + 5 + 4 + 8 + 4 + 4, 8), Bytes().u32(4).u32(0).data);

    auto back = loaded(bytes, 7);
    const SkinLayer& first = *back->rootLayer->children[0];
    EXPECT_TRUE(first.influenceWeights.physicalToLogical.empty());
    EXPECT_EQ(back->getMeshVertCount(), 4u) << "found in the second layer";
}

// Damage: every cut of a segment of three layers loads the layers whose own fields were complete,
// reads nothing past the cut, and says once that the data is damaged.
TEST_F(SegmentTest, EveryCutLoadsTheLayersBeforeIt) {
    Bytes s;
    std::vector<size_t> ends;  // where each layer's own fields end
    s.u32(2);
    s.layer(7, "one", true, 1.0, {}, {}, 2, {{0, {1.0, 1.0}}});
    ends.push_back(s.data.size());
    s.u32(1);
    s.layer(7, "two", true, 0.5, {0.5, 0.5}, {1.0, 0.0}, 2, {{1, {0.5, 0.5}}});
    ends.push_back(s.data.size());
    s.u32(0);
    s.layer(7, "three", false, 1.0, {}, {}, 2, {{2, {1.0, 0.0}}, {3, {0.0, 1.0}}});
    ends.push_back(s.data.size());
    s.u32(0);
    s.settings(7, {{0, 1}}, 2, 0.25);

    for (size_t cut = 0; cut <= s.data.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        standin::testing::clearMessages();
        std::unique_ptr<SkinLayerManager> m(new SkinLayerManager());
        m->setInfluenceLimitPerVert(9);
        std::istringstream in(s.data.substr(0, cut));
        SkinLayerData::loadManager(*m, in, 7);

        size_t complete = 0;
        // A layer counts as complete once the cut reaches the end of its own fields, even if its
        // child count that follows is missing.
        for (size_t e : ends) complete += e <= cut;
        std::vector<std::string> expected = {"0 'one' on 1", "1 'two' on 0.5", "0 'three' off 1"};
        // Truncating the full expected outline keeps the nesting, so "two" still appears under
        // "one" whenever it is complete.
        expected.resize(complete);
        EXPECT_EQ(outline(*m->rootLayer), expected);

        const bool whole = cut == s.data.size();
        // An empty stream is read as nothing stored and reports no error; any other partial cut
        // reports damage exactly once.
        EXPECT_EQ(errorsShown(), whole || cut == 0 ? std::vector<std::string>{} : std::vector<std::string>{DAMAGED});
        // Settings are taken whole or not at all: a cut among them may have left any bytes there.
        EXPECT_EQ(m->getInfluenceLimitPerVert(), whole ? 2u : 9u) << "settings that were not read stay";
        // A fresh manager's threshold is 0.0; the limit was preset to 9 so that an unread value is
        // visible.
        EXPECT_EQ(m->getPruneWeightsFilterThreshold(), whole ? 0.25 : 0.0);
    }
}

TEST_F(SegmentTest, AbsurdCountsAllocateNothing) {
    // Each case declares a count far larger than the bytes that follow: a map's column count, a
    // mask list's length, the root's child count, and a name length with only one byte of text.
    const Bytes cases[] = {
        Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(0).u32(0).u32(16).u32(0xFFFFFFFFu).u32(0),
        Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(0xFFFFFFFFu).u32(0),
        Bytes().u32(0xFFFFFFFFu).u32(0),
        Bytes().u32(1).u32(0xFFFFFFFFu).text("x"),
    };
    for (const Bytes& c : cases) {
        standin::testing::clearMessages();
        auto m = loaded(c.data, 7);
        // In every case the first layer cannot be completed, so nothing is added and one damage
        // message is printed.
        EXPECT_TRUE(m->rootLayer->children.empty());
        EXPECT_EQ(errorsShown(), std::vector<std::string>{DAMAGED});
    }
}

TEST_F(SegmentTest, NestingPastTheLimitStopsThere) {
    Bytes deep;
    // Each pass writes a child count of 1 followed by a layer, so the data nests
    // LAYER_DATA_MAX_DEPTH + 1 layers below the root; the closing 0 is the innermost layer's child
    // count.
    for (unsigned d = 0; d <= LAYER_DATA_MAX_DEPTH; d++) deep.u32(1).layer(7, "", true, 1.0, {}, {}, 0, {});
    deep.u32(0).settings(7, {}, 0, 0.0);
    auto m = loaded(deep.data, 7);
    unsigned depth = 0;
    // Counts levels by following each first child down from the root; the loader keeps exactly the
    // permitted depth and reports damage once for the excess.
    for (const SkinLayer* l = m->rootLayer; !l->children.empty(); l = l->children[0]) depth++;
    EXPECT_EQ(depth, LAYER_DATA_MAX_DEPTH);
    EXPECT_EQ(errorsShown(), std::vector<std::string>{DAMAGED});
}

}  // namespace
