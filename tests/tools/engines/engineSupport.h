#ifndef TESTS_TOOLS_ENGINES_ENGINESUPPORT_H
#define TESTS_TOOLS_ENGINES_ENGINESUPPORT_H
// Scenes and helpers for the weight-tool engine tests: skinned strips built through the host, an optional
// current layer through the layer data node, and reading the results back.

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"
#include "skinnedMesh.h"
#include "tools/GeometryInfo.h"
#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MString.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace enginetest {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

inline MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

// Loads the layer data node and data type for the whole program (see environment.cpp).
void ensureLayerNodes();

// A skinned strip, optionally with a layer data node (and so a manager) on its skinCluster.
inline SkinnedMesh buildStrip(const SkinnedMeshOptions& options, bool withDataNode = false) {
    SkinnedMesh mesh;
    EXPECT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
    if (withDataNode) {
        ensureLayerNodes();
        const std::string data = "QuillmarrowData_" + mesh.skinClusterName;
        EXPECT_TRUE(run("createNode qvSkinLayerData -n \"" + data + "\"; connectAttr " + mesh.skinClusterName +
                        ".message " + data + ".skinCluster;"));
    }
    return mesh;
}

inline SkinLayerManager* managerOf(const SkinnedMesh& mesh) {
    MDagPath path = mesh.shapePath;
    return SkinLayerManager::findManager(path);
}

// A current layer holding exactly `rows` (logical index = joint number; a row may be shorter than the
// joint count), flattened once.
inline SkinLayer* addCurrentLayer(const SkinnedMesh& mesh, const WeightRows& rows) {
    SkinLayerManager* manager = managerOf(mesh);
    EXPECT_NE(manager, nullptr);
    if (manager == nullptr) return nullptr;
    Flattener::FlattenerSuspendScope scope(manager->flattener);
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->setName("edited");
    layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    InfluenceWeightsMap& map = layer->influenceWeights;
    size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    for (unsigned c = 0; c < columns; c++) map.addInfluenceMapping(manager->getMeshVertCount(), c);
    for (unsigned v = 0; v < rows.size(); v++)
        for (unsigned c = 0; c < rows[v].size(); c++) *map.getLogicalInfluence(c, v) = rows[v][c];
    layer->wholeLayerChanged(1);
    manager->setCurrentLayer(layer);
    return layer;
}

// Row v of a layer over logical indices 0..count-1 (0 without a column).
inline std::vector<double> layerRow(const SkinLayer& layer, unsigned v, unsigned count) {
    std::vector<double> row;
    for (unsigned c = 0; c < count; c++) {
        const double* cell = layer.influenceWeights.getLogicalInfluence(c, v);
        row.push_back(cell == nullptr ? 0.0 : *cell);
    }
    return row;
}

// "name.vtx[a]", "name.vtx[b]", ... added to a selection (no indices: the object itself).
inline MSelectionList selection(const std::string& name, const std::vector<int>& vertices = {}) {
    MSelectionList list;
    if (vertices.empty()) {
        EXPECT_TRUE(list.add(MString(name.c_str())));
    }
    for (int v : vertices) {
        const std::string item = name + ".vtx[" + std::to_string(v) + "]";
        EXPECT_TRUE(list.add(MString(item.c_str()))) << item;
    }
    return list;
}

inline void expectRow(const std::vector<double>& expected, const std::vector<double>& actual, double tolerance,
                      const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(expected[i], actual[i], tolerance) << what << ", influence " << i;
}

inline void expectSameRows(const WeightRows& expected, const WeightRows& actual, const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t v = 0; v < expected.size(); v++) EXPECT_EQ(expected[v], actual[v]) << what << ", vertex " << v;
}

// The vertex indices of an engine's editable list, in order.
inline std::vector<unsigned long> editableIndices(const WeightsModifierEngine& engine) {
    std::vector<unsigned long> out;
    for (const WeightedVertex* v : engine.getVertList()) out.push_back(v->vertIndex);
    return out;
}

// A vertex's current row over the engine's global indices of the joints (0 where its mesh lacks one).
inline std::vector<double> engineRow(WeightsModifierEngine& engine, const WeightedVertex& v,
                                     const std::vector<MDagPath>& joints) {
    std::vector<double> row;
    for (const MDagPath& joint : joints) {
        auto found = engine.influenceGlobalIndices.find(joint);
        const bool present = found != engine.influenceGlobalIndices.end() && found->second < v.geometry->numVertWeights();
        row.push_back(present ? v.weights[found->second] : 0.0);
    }
    return row;
}

// Every vertex's row of a script-built skinCluster, through skinPercent, influences in local order.
inline WeightRows scriptRows(const std::string& skinCluster, const std::string& mesh, unsigned vertices) {
    WeightRows rows;
    for (unsigned v = 0; v < vertices; v++) {
        MDoubleArray values;
        const std::string command = "skinPercent -q -v " + skinCluster + " " + mesh + ".vtx[" + std::to_string(v) + "]";
        EXPECT_TRUE(MGlobal::executeCommand(command.c_str(), values)) << command;
        rows.push_back(std::vector<double>(values.length()));
        for (unsigned i = 0; i < values.length(); i++) rows.back()[i] = values[i];
    }
    return rows;
}

// Runs only the framework's steps (no tool of its own), so that tests can look at the records.
class FrameworkEngine : public WeightsModifierEngine {
public:
    void execute() override {
        initVertList();
        initInvisibleVerts();
        initVolumeAssociationCloud();
        initVertSoftSelection();
        initSkinWeights();
        finished();
    }
    using WeightsModifierEngine::geometryInfos;
};

}  // namespace enginetest

#endif
