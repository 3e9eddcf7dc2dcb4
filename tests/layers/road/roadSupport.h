#ifndef TESTS_LAYERS_ROAD_ROADSUPPORT_H
#define TESTS_LAYERS_ROAD_ROADSUPPORT_H
// Builders and comparisons for tests of the layer tree, the manager and the flattener on a manager that
// is not bound to a skinCluster (its vertex count set by hand).

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

#include <maya/MThreadPool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

// Logical influence index to weight.
typedef std::map<unsigned, double> Weights;

// A manager of `verts` vertices; the host thread pool is up for the test's lifetime.
class UnboundManagerTest : public ::testing::Test {
protected:
    explicit UnboundManagerTest(unsigned verts = 4) : verts(verts) {}

    void SetUp() override {
        ASSERT_TRUE(MThreadPool::init());
        manager.reset(new SkinLayerManager());
        manager->setMeshVertCount(verts);
    }
    void TearDown() override {
        manager.reset();
        MThreadPool::release();
    }

    // A new layer on top of parent (the root by default).
    SkinLayer* addLayer(const char* name, SkinLayer* parent = NULL) {
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->setName(name);
        layer->setParent(parent != NULL ? parent : manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        return layer;
    }

    // Row v of the layer becomes exactly `row` (other mapped influences 0), reported as one vertex.
    static void setRow(SkinLayer& layer, unsigned v, const Weights& row) {
        InfluenceWeightsMap& map = layer.influenceWeights;
        for (Weights::const_iterator i = row.begin(); i != row.end(); ++i) {
            map.addInfluenceMapping(i->first);
        }
        double* cells = map.getVertWeights(v);
        std::fill(cells, cells + map.getNumInfluences(), 0.0);
        for (Weights::const_iterator i = row.begin(); i != row.end(); ++i) {
            *map.getLogicalInfluence(i->first, v) = i->second;
        }
        layer.vertexChanged(v, 1);
    }

    // The same row on every vertex, reported as a whole-layer change.
    void fillLayer(SkinLayer& layer, const Weights& row) {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned v = 0; v < verts; v++) {
            setRow(layer, v, row);
        }
    }

    // The weight of a logical influence at v in a layer (0 without a column).
    static double weightOf(const SkinLayer& layer, unsigned logical, unsigned v) {
        const double* cell = layer.influenceWeights.getLogicalInfluence(logical, v);
        return cell == NULL ? 0.0 : *cell;
    }

    double root(unsigned logical, unsigned v) const { return weightOf(*manager->rootLayer, logical, v); }

    // Compares every influence of `expected` and requires all other columns of the row to be 0.
    static void expectWeights(const SkinLayer& layer, unsigned v, const Weights& expected, double tolerance = 1e-12) {
        const InfluenceWeightsMap& map = layer.influenceWeights;
        ASSERT_LT(v, map.getNumVerts()) << "vertex " << v;
        for (size_t c = 0; c < map.physicalToLogical.size(); c++) {
            const unsigned logical = map.physicalToLogical[c];
            Weights::const_iterator e = expected.find(logical);
            const double want = e == expected.end() ? 0.0 : e->second;
            EXPECT_NEAR(want, *map.getVertWeights(v, static_cast<unsigned>(c)), tolerance)
                << "vertex " << v << ", influence " << logical;
        }
        for (Weights::const_iterator e = expected.begin(); e != expected.end(); ++e) {
            if (e->second != 0.0) {
                EXPECT_TRUE(map.hasLogicalInfluence(e->first)) << "vertex " << v << ", influence " << e->first;
            }
        }
    }

    unsigned verts;
    std::unique_ptr<SkinLayerManager> manager;
};

#endif
