/*
 * Builds deterministic benchmark scenes. It names option sets, fills a manager's layer stack with
 * synthetic weights, counts the stack's weight bytes, and makes grid meshes, vertex components and
 * dense weight tables. fillLayerStack creates the layers bottom first under the root while the
 * flattener is suspended, filling each one with fillLayer, or from the skinCluster for a bound
 * bottom layer. buildSkinnedScene runs a host script for the plane and joints, binds them with
 * skinCluster, then attaches a new manager and fills its stack. One Random is drawn in sequence,
 * so the weights depend only on options.seed and the order of the draws.
 */
#include "sceneGenerator.h"

#include "weightsGenerator.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <maya/MString.h>
#include <standin/host.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace benchsupport {

std::string SceneOptions::name() const {
    char text[96];
    // For example, 100000 verts, 50 joints, 3 layers, perRow 4 and influencesPerLayer 0 give
    // "100000v_50j_3l_4per_50cols"; the last field shows the joint count when influencesPerLayer
    // is 0.
    std::snprintf(text, sizeof text, "%uv_%uj_%ul_%uper_%ucols", verts, joints, layers, perRow,
                  influencesPerLayer == 0 ? joints : influencesPerLayer);
    return text;
}

namespace {

// The joints layer l is given, in column order.
std::vector<unsigned> layerInfluences(const SceneOptions& options, unsigned l) {
    const unsigned count = l == 0 || options.influencesPerLayer == 0
                               ? options.joints
                               : std::min(options.influencesPerLayer, options.joints);
    // The band moves by half its width per layer. With 50 joints and a count of 10, layer 1 starts
    // at 0, layer 2 at 5 and layer 3 at 10; layer 11 wraps back to 0.
    const unsigned start = l == 0 ? 0 : (l - 1) * count / 2 % options.joints;
    std::vector<unsigned> joints(count);
    for (unsigned i = 0; i < count; i++) {
        // Wraps, so a start of 45 with a count of 10 gives joints 45 to 49, then 0 to 4.
        joints[i] = (start + i) % options.joints;
    }
    return joints;
}

void fillLayer(SkinLayer& layer, const SceneOptions& options, unsigned l, Random& random) {
    const std::vector<unsigned> joints = layerInfluences(options, l);
    const unsigned count = static_cast<unsigned>(joints.size());
    InfluenceWeightsMap& map = layer.influenceWeights;
    // Column i is then registered for joints[i], in the order layerInfluences returned them.
    map.resize(options.verts, count, false);
    for (unsigned i = 0; i < count; i++) {
        map.addInfluenceMapping(joints[i]);
    }
    // Capped so the window of 2 perRow + 1 columns around home fits in the layer.
    const unsigned perRow = std::min(options.perRow, count);
    for (unsigned v = 0; v < options.verts; v++) {
        double* row = map.getVertWeights(v);
        // Home column: where the vertex lies along the mesh, spread over the layer's joints.
        const unsigned home = static_cast<unsigned>(static_cast<uint64_t>(v) * count / options.verts);
        double sum = 0.0;
        for (unsigned k = 0; k < perRow; k++) {
            const unsigned offset = random.below(2 * perRow + 1);
            // Picks a column within perRow of home, wrapping; adding count keeps the unsigned
            // value from going below zero. For example, home 1, perRow 4 and offset 0 give (1 + 50
            // + 0 - 4) % 50 = 47. Repeated columns accumulate, so a row can end up with fewer than
            // perRow non-zero cells.
            const unsigned c = (home + count + offset - perRow) % count;
            const double w = 0.05 + random.unit();
            row[c] += w;
            sum += w;
        }
        // The bottom layer's drawn weights are scaled to sum to 1; each layer above gets 0.2 plus
        // up to 0.8 of a unit draw.
        const double target = l == 0 ? 1.0 : 0.2 + 0.8 * random.unit();
        for (unsigned c = 0; c < count; c++) {
            row[c] *= target / sum;
        }
    }
}

}  // namespace

int fillLayerStack(SkinLayerManager& manager, const SceneOptions& options) {
    // Only an unbound manager is given the vertex count here; a bound one takes its count from the
    // mesh.
    if (!manager.hasSkinCluster()) {
        manager.setMeshVertCount(options.verts);
    }
    Random random(options.seed);
    // Held for the whole loop, so the flattener stays suspended while layers are added and filled.
    Flattener::FlattenerSuspendScope scope(manager.flattener);
    int bottom = -1;
    for (unsigned l = 0; l < options.layers; l++) {
        SkinLayer* layer = manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        char name[32];
        std::snprintf(name, sizeof name, "layer%u", l);
        layer->setName(name);
        // A bound manager's bottom layer takes no random draws, so the layers above it start from
        // the first values of the seed.
        if (l == 0 && manager.hasSkinCluster()) {
            layer->initializeFromSkinCluster();
        } else {
            fillLayer(*layer, options, l, random);
        }
        // Appending each layer last under the root stacks the layers in creation order, bottom
        // first.
        layer->setParent(manager.rootLayer, SkinLayer::LAYER_POSITION_LAST);
        if (l == 0) {
            bottom = layer->getID();
        }
    }
    // Stays -1 when options.layers is 0.
    return bottom;
}

size_t layerStackBytes(const SkinLayerManager& manager) {
    size_t bytes = 0;
    // An explicit stack walks every descendant, not only the root's children; the root's own map
    // is not counted.
    std::vector<const SkinLayer*> open(manager.rootLayer->children.begin(), manager.rootLayer->children.end());
    while (!open.empty()) {
        const SkinLayer* layer = open.back();
        open.pop_back();
        bytes += InfluenceWeightsMap::cellCount(layer->influenceWeights.getNumVerts(),
                                                layer->influenceWeights.getNumInfluences()) *
                 sizeof(double);
        open.insert(open.end(), layer->children.begin(), layer->children.end());
    }
    return bytes;
}

namespace {

// w x h = verts with w the largest divisor not above the square root.
void gridSize(unsigned verts, unsigned& w, unsigned& h) {
    // For example, 100000 gives w = 250 and h = 400. A prime such as 101 ends with w = 1 and h =
    // 101.
    w = static_cast<unsigned>(std::sqrt(static_cast<double>(verts)));
    while (w > 1 && verts % w != 0) {
        w--;
    }
    h = verts / w;
}

MObject nodeNamed(const char* name) {
    MSelectionList list;
    MObject node;
    // Returns a null object when the name matches no node.
    if (list.add(name) && list.getDependNode(0, node)) {
        return node;
    }
    return MObject();
}

}  // namespace

bool buildSkinnedScene(const SceneOptions& options, SkinnedScene& scene) {
    unsigned w = 0;
    unsigned h = 0;
    gridSize(options.verts, w, h);
    if (w < 2) {
        return false;
    }
    char line[160];
    std::string script;
    // polyPlane subdivisions give one more vertex than their count on each side, so the plane has
    // h x w = options.verts vertices with spacing 1.
    std::snprintf(line, sizeof line, "polyPlane -w %u -h %u -sx %u -sy %u -n benchMesh;\nselect -cl;\n", h - 1, w - 1,
                  h - 1, w - 1);
    script += line;
    std::string joints;
    for (unsigned k = 0; k < options.joints; k++) {
        // Along the plane's x extent, so that every vertex has a few near joints.
        const double x = -0.5 * (h - 1) + (h - 1) * (k + 0.5) / options.joints;
        std::snprintf(line, sizeof line, "joint -p %.6f 0.5 0 -n benchJoint%u;\n", x, k);
        script += line;
        std::snprintf(line, sizeof line, "benchJoint%u ", k);
        joints += line;
    }
    script += "select -cl;\n";
    if (!standin::runScript(MString(script.c_str()))) {
        return false;
    }
    // -mi caps the influences per vertex at options.perRow.
    std::snprintf(line, sizeof line, "skinCluster -tsb -mi %u ", options.perRow);
    const std::string bind = line + joints + "benchMesh;";
    MString skinName;
    // skinName receives the command's result, which is used as the cluster's node name.
    if (!MGlobal::executeCommand(MString(bind.c_str()), skinName)) {
        return false;
    }
    scene.skinClusterName = skinName.asChar();
    scene.shape = nodeNamed("benchMeshShape");
    scene.skinCluster = nodeNamed(skinName.asChar());
    MSelectionList list;
    list.add("benchMeshShape");
    list.getDagPath(0, scene.shapePath);
    if (scene.shape.isNull() || scene.skinCluster.isNull()) {
        return false;
    }
    scene.manager.reset(new SkinLayerManager);
    scene.manager->setTargetMesh(scene.shape);
    scene.manager->setSkinCluster(scene.skinCluster);
    // Checks that the manager's vertex count matches the options before the stack is filled to
    // that size.
    if (scene.manager->getMeshVertCount() != options.verts) {
        return false;
    }
    scene.bottomLayerId = fillLayerStack(*scene.manager, options);
    return true;
}

MObject gridMesh(unsigned verts, MObject& owner, bool centred) {
    unsigned w = 0;
    unsigned h = 0;
    gridSize(verts, w, h);
    MPointArray points;
    points.setLength(verts);
    for (unsigned j = 0; j < h; j++) {
        for (unsigned i = 0; i < w; i++) {
            // Vertex j w + i is at column i, row j; centring shifts x by half the grid width.
            points[j * w + i] = MPoint(centred ? i - 0.5 * (w - 1) : i, 0.0, j);
        }
    }
    MIntArray counts;
    MIntArray ids;
    for (unsigned j = 0; j + 1 < h; j++) {
        // Builds (w - 1)(h - 1) quads, each ordered a, a + w, a + w + 1, a + 1.
        for (unsigned i = 0; i + 1 < w; i++) {
            const int a = static_cast<int>(j * w + i);
            counts.append(4);
            ids.append(a);
            ids.append(a + static_cast<int>(w));
            ids.append(a + static_cast<int>(w) + 1);
            ids.append(a + 1);
        }
    }
    MFnMeshData data;
    owner = data.create();
    MFnMesh mesh;
    // The geometry is created under the mesh data object handed back through owner.
    return mesh.create(static_cast<int>(verts), static_cast<int>(counts.length()), points, counts, ids, owner);
}

MObject allVertices(unsigned count) {
    MFnSingleIndexedComponent component;
    MObject object = component.create(MFn::kMeshVertComponent);
    MIntArray ids(count);
    for (unsigned v = 0; v < count; v++) ids[v] = static_cast<int>(v);
    // Adds vertex ids 0 to count - 1.
    component.addElements(ids);
    return object;
}

std::vector<double> neighbourJointWeights(unsigned verts, unsigned joints, uint64_t seed) {
    Random random(seed);
    std::vector<double> dense(static_cast<size_t>(verts) * joints, 0.0);
    unsigned width = static_cast<unsigned>(std::sqrt(static_cast<double>(verts)));
    while (width > 1 && verts % width != 0) width--;
    for (unsigned v = 0; v < verts; v++) {
        // For example, 100000 verts with a width of 250 give runs of 400. With 50 joints, v = 1200
        // has home 0 and v = 1399 has home 49.
        const unsigned home = (v % (verts / width)) * joints / (verts / width);
        const unsigned k = 4 + random.below(5);
        // Clamped so the k consecutive joints starting at first stay in range.
        const unsigned first = std::min(home, joints - k);
        double sum = 0.0;
        // Each cell is assigned and added to sum in one expression; the next loop divides by sum
        // so the row totals 1.
        for (unsigned j = 0; j < k; j++) sum += dense[v * joints + first + j] = 0.05 + random.unit();
        for (unsigned j = 0; j < k; j++) dense[v * joints + first + j] /= sum;
    }
    return dense;
}

}  // namespace benchsupport
