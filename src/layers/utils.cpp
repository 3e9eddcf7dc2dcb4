#include "layers/utils.h"

#include "layers/errors.h"

#include <maya/MFn.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MItDependencyGraph.h>
#include <maya/MStringArray.h>

#include <cmath>
#include <cstdlib>

namespace Utils {

bool saferExtendToShape(MDagPath& path) {
    // On a transform, hasFn also answers for the shapes below it.
    if (!path.hasFn(MFn::kShape)) {
        return false;
    }
    if (path.node().hasFn(MFn::kShape)) {
        return true;
    }
    unsigned shapeCount = 0;
    if (!path.numberOfShapesDirectlyBelow(shapeCount)) {
        return false;
    }
    for (unsigned i = 0; i < shapeCount; i++) {
        MDagPath shape(path);
        if (!shape.extendToShapeDirectlyBelow(i)) {
            continue;
        }
        MStatus status;
        MFnDagNode shapeNode(shape, &status);
        if (!status) {
            continue;
        }
        const MPlug intermediate = shapeNode.findPlug("intermediateObject", &status);
        if (!status) {
            continue;
        }
        bool isIntermediate = true;
        if (intermediate.getValue(isIntermediate) && !isIntermediate) {
            path = shape;
            return true;
        }
    }
    return false;
}

MObject findSkinCluster(MDagPath path) {
    if (!saferExtendToShape(path)) {
        return MObject();
    }
    MStatus status;
    MFnDagNode shapeNode(path, &status);
    CHECK_STATUS("dag node not found from dag path in findSkinCluster", status);

    MPlug inMesh = shapeNode.findPlug("inMesh");
    MItDependencyGraph walk(inMesh, MFn::kInvalid, MItDependencyGraph::kUpstream,
                            MItDependencyGraph::kDepthFirst, MItDependencyGraph::kPlugLevel, &status);
    CHECK_STATUS("iterate skin clusters", status);
    // Without a filter there is nothing to prune, but the walk must pass through other deformers.
    walk.disablePruningOnFilter();
    for (; !walk.isDone(); walk.next()) {
        MObject node = walk.thisNode();
        if (node.hasFn(MFn::kSkinClusterFilter)) {
            return node;
        }
    }
    return MObject();
}

void getSelectionFromString(MString names, MSelectionList& list) {
    MStringArray pieces;
    names.split('/', pieces);
    for (unsigned i = 0; i < pieces.length(); i++) {
        // A name that matches nothing is simply not added.
        list.add(pieces[i]);
    }
}

bool findChildAttr(MObject& parentAttribute, MString name, MObject& child) {
    MStatus status;
    MFnCompoundAttribute compound(parentAttribute, &status);
    if (status) {
        const unsigned count = compound.numChildren();
        for (unsigned i = 0; i < count; i++) {
            child = compound.child(i);
            if (MFnAttribute(child).name() == name) {
                return true;
            }
        }
    }
    child = MObject::kNullObj;
    return false;
}

bool findOutputMesh(MPlug& plug, MObject& mesh) {
    MStatus status;
    MItDependencyGraph walk(plug, MFn::kInvalid, MItDependencyGraph::kDownstream,
                            MItDependencyGraph::kDepthFirst, MItDependencyGraph::kPlugLevel, &status);
    if (!status) {
        return false;
    }
    for (; !walk.isDone(); walk.next()) {
        MObject node = walk.thisNode();
        if (node.hasFn(MFn::kMesh)) {
            mesh = node;
            return true;
        }
    }
    return false;
}

void enableDisplayColors(MObject& mesh, bool enable) {
    MFnDependencyNode meshNode(mesh);
    meshNode.findPlug("displayColors").setValue(enable);
    meshNode.findPlug("displayColorChannel").setValue(MString(enable ? "None" : "Ambient+Diffuse"));
}

}  // namespace Utils

namespace {

// Upper bound of the number of comma-separated pieces of text.
unsigned pieceBound(const char* text, size_t length) {
    unsigned commas = 0;
    for (size_t i = 0; i < length; i++) {
        commas += text[i] == ',';
    }
    return commas + 1;
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p)) {
        p++;
    }
    return p;
}

// After a piece's number only blanks may follow up to the next comma: "0.5x" or "O.5" is a typing
// error, and reading its leading number (or 0) would set a weight nobody asked for.
void endPiece(const char*& p, const char* end, const char* message) {
    p = skipBlanks(p, end);
    if (p < end && *p != ',') {
        throwStatusException(message, MStatus(MStatus::kInvalidParameter));
    }
}

// The number of the piece at p, blanks around it allowed; p moves to the piece's end.
double readDoublePiece(const char*& p, const char* end) {
    static const char* const message = "invalid number list";
    p = skipBlanks(p, end);
    if (p == end || *p == ',') {
        throwStatusException(message, MStatus(MStatus::kInvalidParameter));
    }
    char* stop = NULL;
    const double value = std::strtod(p, &stop);
    // Non-finite values would spread into weights and positions and survive every clamp.
    if (stop == p || stop > end || !std::isfinite(value)) {
        throwStatusException(message, MStatus(MStatus::kInvalidParameter));
    }
    p = stop;
    endPiece(p, end, message);
    return value;
}

// The piece at p: an optional sign and decimal digits that fit an int, blanks around it allowed; p
// moves to the piece's end.
int readIntPiece(const char*& p, const char* end) {
    static const char* const message = "invalid integer list";
    p = skipBlanks(p, end);
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        p++;
    }
    long long magnitude = 0;
    bool digits = false;
    for (; p < end && *p >= '0' && *p <= '9'; p++) {
        digits = true;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > 2147483648LL) {
            throwStatusException(message, MStatus(MStatus::kInvalidParameter));
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    if (!digits || value > 2147483647LL) {
        throwStatusException(message, MStatus(MStatus::kInvalidParameter));
    }
    endPiece(p, end, message);
    return static_cast<int>(value);
}

// Both readers walk the text once in place: a piece is what lies between commas, and each is read by
// readPiece, which starts on its first character. Every piece must hold a number: an empty one (a
// doubled, leading or trailing comma) would shift the values after it onto other vertices. Lists of a
// whole layer run to tens of megabytes, so no piece is copied out.
template <class Array, class Value, Value (*readPiece)(const char*&, const char*)>
void readPieces(const MString& text, Array& values) {
    const char* p = text.asChar();
    const size_t length = static_cast<size_t>(text.length());
    const char* const end = p + length;
    Array parsed;
    if (skipBlanks(p, end) != end) {
        parsed.setLength(pieceBound(p, length));
        unsigned count = 0;
        for (;;) {
            parsed[count++] = readPiece(p, end);
            if (p == end) {
                break;
            }
            p++;  // the comma
        }
        parsed.setLength(count);
    }
    values = parsed;
}

}  // namespace

void mStringToDoubleArray(const MString& text, MDoubleArray& values) {
    readPieces<MDoubleArray, double, readDoublePiece>(text, values);
}

void mStringToIntArray(const MString& text, MIntArray& values) {
    readPieces<MIntArray, int, readIntPiece>(text, values);
}
