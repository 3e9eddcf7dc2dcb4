// The skinning commands: skinCluster (bind), skinPercent -q -v, polyColorPerVertex -q -rgb.

#include "skin/skin.h"
#include "support/object.h"

#include "commands/commands.h"
#include "mesh/data.h"
#include "mesh/components.h"
#include "plugins/loader.h"

#include <maya/MArgDatabase.h>
#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace detail {
namespace {


// Shows the message as the host's own error and fails.
MStatus refuse(const std::string& message) {
    // The failure status carries no message of its own. The text only reaches the host's error
    // display.
    MPxCommand::displayError(MString(message.c_str(), static_cast<int>(message.size())));
    return MStatus::kFailure;
}

// Looks the name up on the node's type. Returns null when the type has no such attribute.
Attribute* attributeNamed(Node* n, const char* name) { return n->type->find(name); }

MPlug plugOf(Node* n, const char* name) {
    Attribute* a = attributeNamed(n, name);
    // A missing attribute gives a null MPlug. Later edits using it then fail and report through
    // their status.
    return a ? makePlug(n, a) : MPlug();
}

MPlug elementPlug(Node* n, Attribute* arrayAttr, uint32_t index) { return makePlug(n, elementPath(arrayAttr, index)); }

// Null nodes count as non-joints.
bool isJoint(const Node* n) { return n && n->type->hasFn(MFn::kJoint); }

// Translation is read from the matrix's last row.
Vec3 translationOf(const MMatrix& m) { return Vec3{m.matrix[3][0], m.matrix[3][1], m.matrix[3][2]}; }

double distanceToSegment(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab = b - a;
    double len2 = length2(ab);
    // The projection is clamped to the segment. For a = (0,0,0) and b = (2,0,0), p = (1,1,0) gives
    // distance 1, and p = (3,1,0) clamps to b and gives √2. A zero-length bone measures to the
    // joint itself.
    double t = len2 > 0 ? std::min(1.0, std::max(0.0, dot(p - a, ab) / len2)) : 0.0;
    return std::sqrt(length2(p - (a + ab * t)));
}

// The initial weights: per vertex the maxInfluences nearest bones by 1 / d^2 (d: distance to the
// segment from the joint to its first child joint), normalised.
struct BindWeights {
    // Vertex v's entries lie in [start[v], start[v+1]).
    std::vector<uint32_t> start;  // per vertex, into entries; one more at the end
    std::vector<std::pair<uint32_t, double>> entries;  // (logical, weight)
};

void computeBindWeights(const std::vector<Vec3>& points, const MMatrix& meshWorld,
                        const std::vector<std::pair<Vec3, Vec3>>& bones, int maxInfluences, BindWeights& out) {
    const size_t ni = bones.size();
    // Keeps at most maxInfluences bones per vertex. The caller guarantees at least one bone and
    // maxInfluences ≥ 1, so keep is never 0.
    const size_t keep = std::min(ni, static_cast<size_t>(maxInfluences));
    out.start.assign(points.size() + 1, 0);
    out.entries.clear();
    out.entries.reserve(points.size() * keep);
    std::vector<std::pair<double, uint32_t>> raw(ni);
    for (size_t v = 0; v < points.size(); ++v) {
        // Vertices are moved into world space to match the bones, which are given in world
        // positions.
        Vec3 q = transformPoint(points[v], meshWorld.matrix);
        for (size_t l = 0; l < ni; ++l) {
            // The 1e-4 floor gives a vertex lying on a bone a weight of 1e8 instead of infinity.
            double d = std::max(distanceToSegment(q, bones[l].first, bones[l].second), 1e-4);
            raw[l] = std::make_pair(1.0 / (d * d), static_cast<uint32_t>(l));
        }
        // Largest first; ties go to the lower local index.
        std::partial_sort(raw.begin(), raw.begin() + static_cast<long>(keep), raw.end(),
                          [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
                              return a.first != b.first ? a.first > b.first : a.second < b.second;
                          });
        std::vector<std::pair<double, uint32_t>> kept(raw.begin(), raw.begin() + static_cast<long>(keep));
        // Kept entries are re-sorted by local index, so each vertex's entries ascend by logical
        // index.
        std::sort(kept.begin(), kept.end(),
                  [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
                      return a.second < b.second;
                  });
        double sum = 0;
        for (const auto& k : kept) sum += k.first;
        for (const auto& k : kept) {
            // With two kept bones at distances 1 and 2, raw weights 1 and 0.25 sum to 1.25, giving
            // 0.8 and 0.2.
            double w = k.first / sum;
            if (w != 0) out.entries.push_back(std::make_pair(k.second, w));
        }
        // start advances even for a vertex that stores no entries, keeping the ranges contiguous.
        out.start[v + 1] = static_cast<uint32_t>(out.entries.size());
    }
}

// Writes the bind weights into the new skinCluster's weightList; undone by clearing it.
class BindWeightsEdit : public Edit {
public:
    BindWeightsEdit(Node* skin, BindWeights w) : skin_(skin), weights_(std::move(w)) {}

    MStatus apply() override {
        const SkinAttributes& a = skinAttributes();
        PlugPath wl;
        wl.attr = a.weightList;
        Slot* slot = ensureArraySlot(skin_, wl);
        if (!slot) return MStatus::kFailure;
        // Each written weight gets the weights attribute's current generation in cleanGen.
        const uint32_t gen = skin_->states[a.weights->index].gen;
        const size_t nv = weights_.start.size() - 1;
        // Clearing first lets a redo rewrite the list from scratch.
        slot->elems.clear();
        slot->elems.reserve(nv);
        for (size_t v = 0; v < nv; ++v) {
            // Every vertex gets a weightList element at logical index v, even one without entries.
            slot->elems.push_back(Element{static_cast<uint32_t>(v), Instance()});
            Instance& vi = slot->elems.back().inst;
            initInstance(vi, a.weightList);
            // Logical indices here are influence positions, matching the matrix[l] connections
            // made in bind.
            std::vector<Element>& ws = vi.children[0].elems;
            ws.reserve(weights_.start[v + 1] - weights_.start[v]);
            for (uint32_t k = weights_.start[v]; k < weights_.start[v + 1]; ++k) {
                ws.push_back(Element{weights_.entries[k].first, Instance()});
                ws.back().inst.value = Value::ofDouble(weights_.entries[k].second);
                ws.back().inst.cleanGen = gen;
            }
        }
        changed();
        return MStatus();
    }

    // Clearing rather than restoring is enough because the skinCluster was created by the same
    // command.
    void revert() override {
        PlugPath wl;
        wl.attr = skinAttributes().weightList;
        Slot* slot = ensureArraySlot(skin_, wl);
        if (slot) slot->elems.clear();
        changed();
    }

private:
    void changed() {
        // Bumps structVersion, pushes the change downstream and marks the scene modified, after
        // both apply and revert.
        ++skin_->structVersion;
        PlugPath wl;
        wl.attr = skinAttributes().weightList;
        propagateFromWrite(skin_, wl);
        if (skin_->scene) skin_->scene->modified = true;
    }

    Node* skin_;
    BindWeights weights_;
};

class SkinClusterCmd : public MPxCommand {
public:
    static void* creator() { return new SkinClusterCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-n", "-name", MSyntax::kString);
        s.addFlag("-mi", "-maximumInfluences", MSyntax::kLong);
        s.addFlag("-tsb", "-toSelectedBones");
        s.setObjectType(MSyntax::kSelectionList);
        s.useSelectionAsDefault(true);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        // Any failure mid-bind undoes the edits already made. The command becomes undoable only on
        // success.
        MStatus s = bind(args);
        if (!s) edits_.undo();
        else undoable_ = true;
        return s;
    }
    MStatus undoIt() override {
        edits_.undo();
        return MStatus();
    }
    // Redo replays the recorded edits, including the weights edit.
    MStatus redoIt() override { return edits_.redo(); }
    bool isUndoable() const override { return undoable_; }

private:
    MStatus bind(const MArgList& args) {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        std::string name;
        if (db.isFlagSet("-n")) {
            MString n;
            db.getFlagArgument("-n", 0, n);
            name = text(n);
            // Without -n, the name stays empty and createNode receives it as is.
            if (!isValidName(name)) return refuse("skinCluster: invalid name \"" + name + "\"");
        }
        int maxInfluences = 5;
        if (db.isFlagSet("-mi")) {
            db.getFlagArgument("-mi", 0, maxInfluences);
            if (maxInfluences < 1) return refuse("skinCluster: -maximumInfluences must be at least 1");
        }
        MSelectionList objects;
        // With no objects given, the active selection is used because of useSelectionAsDefault.
        s = db.getObjects(objects);
        if (!s) return s;

        // Sort the objects into joints and the one mesh.
        std::vector<Node*> joints;
        Node* shape = nullptr;
        for (unsigned i = 0; i < objects.length(); ++i) {
            MObject o;
            objects.getDependNode(i, o);
            Node* n = nodeInScene(o);
            if (!n) continue;
            if (isJoint(n)) {
                // Joints are deduplicated. Every other object must resolve to a mesh shape.
                if (std::find(joints.begin(), joints.end(), n) == joints.end()) joints.push_back(n);
                continue;
            }
            MDagPath path;
            Node* mesh = MDagPath::getAPathTo(o, path) ? meshShapeOfPath(path) : nullptr;
            if (!mesh) return refuse("skinCluster: " + n->name + " is neither a joint nor a mesh");
            // Two objects are one geometry when meshShapeOfPath yields the same shape for both.
            if (shape && shape != mesh) return refuse("skinCluster: more than one geometry to bind");
            shape = mesh;
        }
        if (!shape) return refuse("skinCluster: no geometry to bind");
        if (joints.empty()) return refuse("skinCluster: no influence objects");
        if (Node* bound = skinClusterUpstream(shape))
            return refuse("skinCluster: " + shape->name + " is already bound to " + bound->name);

        // Order matters: it sets each influence's logical index. Each given joint comes first,
        // followed by its joint descendants unless -tsb is set.
        std::vector<Node*> influences;
        for (Node* j : joints) {
            if (std::find(influences.begin(), influences.end(), j) == influences.end()) influences.push_back(j);
            if (db.isFlagSet("-tsb")) continue;
            std::vector<Node*> below;
            dagDescendants(j, below);
            for (Node* d : below)
                if (isJoint(d) && std::find(influences.begin(), influences.end(), d) == influences.end())
                    influences.push_back(d);
        }

        // Everything read before the first change.
        MeshBinding mesh;
        MDagPath shapePath;
        MDagPath::getAPathTo(shape->mobject(), shapePath);
        if (!bindMesh(shapePath, mesh)) return refuse("skinCluster: no geometry to bind");
        MMatrix meshWorld;
        if (!worldMatrixOf(shape, meshWorld, &s)) return s;
        std::vector<MMatrix> jointWorld(influences.size());
        std::vector<std::pair<Vec3, Vec3>> bones;
        for (size_t l = 0; l < influences.size(); ++l) {
            if (!worldMatrixOf(influences[l], jointWorld[l], &s)) return s;
            Vec3 a = translationOf(jointWorld[l]);
            Vec3 b = a;
            // A bone runs to the first child joint in children order, whether or not that child is
            // an influence. A joint with no child joint gives a zero-length bone.
            for (Node* c : influences[l]->children)
                if (isJoint(c)) {
                    MMatrix cw;
                    if (!worldMatrixOf(c, cw, &s)) return s;
                    b = translationOf(cw);
                    break;
                }
            bones.push_back(std::make_pair(a, b));
        }
        BindWeights weights;
        computeBindWeights(mesh.mesh->points(), meshWorld, bones, maxInfluences, weights);
        const SkinAttributes& a = skinAttributes();
        const PlugPath inMeshPath = [&] {
            PlugPath p;
            p.attr = attributeOf(meshInMeshAttribute());
            return p;
        }();
        // The existing inMesh source is read before any edit changes the connections.
        Connection* upstream = incomingOf(shape, inMeshPath);

        // The node and its connections.
        Node* skin = nullptr;
        s = edits_.createNode("skinCluster", name, nullptr, &skin);
        if (!s) return s;
        MPlug inputGeometry = makePlug(skin, inputGeometryPath(0));
        MPlug inMesh = makePlug(shape, inMeshPath);
        if (upstream) {
            // Rerouting the current source into inputGeometry[0] keeps the upstream history
            // feeding the deformer.
            MPlug source = makePlug(upstream->src, upstream->srcPath);
            s = edits_.disconnect(source, inMesh);
            if (s) s = edits_.connect(source, inputGeometry);
            if (!s) return s;
        } else {
            // Without a source, a hidden intermediate "Orig" mesh is created. It sits right after
            // the shape under the same parent, holds a copy of the current mesh, and becomes the
            // deformer's input.
            Node* orig = nullptr;
            Node* parent = shape->parent;
            s = edits_.createNode("mesh", shape->name + "Orig", parent, &orig);
            if (!s) return s;
            s = edits_.reparent(orig, parent, childPosition(shape) + 1);
            if (!s) return s;
            s = edits_.setValue(plugOf(orig, "intermediateObject"), Value::ofBool(true));
            if (!s) return s;
            // A copy, so the Orig mesh does not share data with the shape it feeds.
            s = edits_.setValue(makePlug(orig, attributeOf(meshGeometryAttribute())),
                                Value::ofData(mesh.mesh->copy()));
            if (!s) return s;
            s = edits_.connect(makePlug(orig, attributeOf(meshOutMeshAttribute())), inputGeometry);
            if (!s) return s;
        }
        s = edits_.connect(elementPlug(skin, a.outputGeometry, 0), inMesh);
        if (!s) return s;
        for (size_t l = 0; l < influences.size(); ++l) {
            PlugPath wm;
            wm.attr = attributeNamed(influences[l], "worldMatrix");
            wm.idx[0] = 0;
            // worldMatrix[0] of influence l drives matrix[l]. bindPreMatrix[l] is set to the
            // inverse of that joint's world matrix at bind time.
            s = edits_.connect(makePlug(influences[l], wm), elementPlug(skin, a.matrix, static_cast<uint32_t>(l)));
            if (s)
                s = edits_.setValue(elementPlug(skin, a.bindPreMatrix, static_cast<uint32_t>(l)),
                                    Value::ofMatrix(jointWorld[l].inverse()));
            if (!s) return s;
        }
        // The mesh's world matrix at bind time is stored in geomMatrix.
        s = edits_.setValue(makePlug(skin, a.geomMatrix), Value::ofMatrix(meshWorld));
        if (s) s = edits_.setValue(makePlug(skin, a.maxInfluences), Value::ofInt(maxInfluences));
        // The weights edit runs last, after the node and its connections exist.
        if (s) s = edits_.run(std::unique_ptr<Edit>(new BindWeightsEdit(skin, std::move(weights))));
        if (!s) return s;
        setResult(MString(skin->name.c_str()));
        return MStatus();
    }

    EditList edits_;
    bool undoable_ = false;
};

// Vertices named by component strings, in the order given: (mesh shape, vertex ids).
MStatus vertexArguments(const MStringArray& names, unsigned first, const char* command,
                        std::vector<std::pair<Node*, std::vector<int>>>& out) {
    for (unsigned i = first; i < names.length(); ++i) {
        MSelectionList list;
        // Each string goes through MSelectionList::add, so one glob string can yield several
        // items.
        MStatus s = list.add(names[i]);
        if (!s) return refuse(std::string(command) + ": no object matches \"" + text(names[i]) + "\"");
        for (unsigned k = 0; k < list.length(); ++k) {
            MDagPath path;
            MObject comp;
            // The status is not checked. An invalid path leaves shape null, and the item is
            // refused below.
            list.getDagPath(k, path, comp);
            MeshComponent* c = componentOf(comp);
            Node* shape = path.isValid() ? meshShapeOfPath(path) : nullptr;
            if (!c || c->apiType() != MFn::kMeshVertComponent || !shape)
                return refuse(std::string(command) + ": " + text(names[i]) + " is not a list of mesh vertices");
            // Elements keep the component's order. Separate strings stay separate entries, in the
            // order given.
            out.push_back(std::make_pair(shape, c->elements));
        }
    }
    return MStatus();
}

class SkinPercentCmd : public MPxCommand {
public:
    static void* creator() { return new SkinPercentCmd; }
    // Only the query form exists here; "-q" is declared so that "-t" keeps its argument (a query
    // would otherwise leave out a name that is an object).
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-q", "-query");
        s.addFlag("-v", "-value");
        s.addFlag("-t", "-transform", MSyntax::kString);
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        // Both -q and -v are required, and no edit form exists.
        if (!db.isFlagSet("-q") || !db.isFlagSet("-v")) return refuse("skinPercent: only -query -value is supported");
        MStringArray objects;
        db.getObjects(objects);
        // At least one vertex string must follow the skinCluster name.
        if (objects.length() < 2) return refuse("skinPercent: a skinCluster and vertices are needed");
        Node* skin = currentScene().find(text(objects[0]));
        if (!isSkinClusterNode(skin)) return refuse("skinPercent: " + text(objects[0]) + " is not a skinCluster");
        std::vector<Influence> influences;
        skinInfluences(skin, influences);
        // -1 means report every influence.
        int only = -1;
        if (db.isFlagSet("-t")) {
            MString t;
            db.getFlagArgument("-t", 0, t);
            std::vector<Node*> found;
            matchNodes(text(t), found);
            // The loop runs only while exactly one node matched. Several matches leave only at -1,
            // so the command refuses.
            for (size_t j = 0; j < influences.size() && found.size() == 1; ++j)
                if (influences[j].transform == found[0]) only = static_cast<int>(j);
            if (only < 0) return refuse("skinPercent: " + text(t) + " is not an influence of " + skin->name);
        }
        std::vector<std::pair<Node*, std::vector<int>>> vertices;
        s = vertexArguments(objects, 1, "skinPercent", vertices);
        if (!s) return s;
        MDoubleArray result;
        for (const auto& item : vertices) {
            uint32_t outputIndex;
            // Every shape must be an output of this skinCluster.
            if (!outputIndexOfShape(skin, item.first, outputIndex))
                return refuse("skinPercent: " + item.first->name + " is not deformed by " + skin->name);
            for (int v : item.second) {
                // A missing weight slot or element reads as 0. Values come per vertex, one per
                // influence in influence order: 2 vertices and 3 influences give 6 values, or 2
                // with -t.
                const Slot* ws = weightSlot(skin, static_cast<uint32_t>(v));
                for (size_t j = 0; j < influences.size(); ++j) {
                    if (only >= 0 && static_cast<int>(j) != only) continue;
                    const Element* e = ws ? ws->find(influences[j].logical) : nullptr;
                    result.append(e ? e->inst.value.number() : 0.0);
                }
            }
        }
        setResult(result);
        return MStatus();
    }
};

class PolyColorPerVertexCmd : public MPxCommand {
public:
    static void* creator() { return new PolyColorPerVertexCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-q", "-query");
        s.addFlag("-rgb", "-colorRGB");
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        // Both -q and -rgb are required.
        if (!db.isFlagSet("-q") || !db.isFlagSet("-rgb"))
            return refuse("polyColorPerVertex: only -query -colorRGB is supported");
        MStringArray objects;
        db.getObjects(objects);
        if (objects.length() == 0) return refuse("polyColorPerVertex: vertices are needed");
        std::vector<std::pair<Node*, std::vector<int>>> vertices;
        s = vertexArguments(objects, 0, "polyColorPerVertex", vertices);
        if (!s) return s;
        MDoubleArray result;
        for (const auto& item : vertices) {
            MeshBinding b;
            s = bindMesh(item.first->mobject(), b);
            if (!s) return refuse("polyColorPerVertex: " + item.first->name + " has no mesh data");
            for (int v : item.second) {
                // Vertices without a colour answer as MFnMesh::getVertexColors does: -1.
                VertexColour c = b.mesh->hasColour(v) ? b.mesh->colour(v) : VertexColour{-1, -1, -1, -1};
                // Three values per vertex, in argument order. Alpha is not returned.
                result.append(c.r);
                result.append(c.g);
                result.append(c.b);
            }
        }
        setResult(result);
        return MStatus();
    }
};

// Registers the three commands under their command names.
BuiltinCommand skinClusterCmd("skinCluster", &SkinClusterCmd::creator, &SkinClusterCmd::syntaxCreator);
BuiltinCommand skinPercentCmd("skinPercent", &SkinPercentCmd::creator, &SkinPercentCmd::syntaxCreator);
BuiltinCommand polyColorPerVertexCmd("polyColorPerVertex", &PolyColorPerVertexCmd::creator,
                                     &PolyColorPerVertexCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
