#ifndef TESTS_STANDIN_SHARED_PASSTHROUGHNODE_H
#define TESTS_STANDIN_SHARED_PASSTHROUGHNODE_H
// A node type of the stand-in's tests, registered by each test executable under a name and id of
// its own: output (out) = input (in), and `in` passes through to `out` when the node is deleted (a
// deformer without meshes).

#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>

class PassThroughNode : public MPxNode {
public:
    static inline MObject in, out;
    static void* creator() { return new PassThroughNode; }
    static MStatus initialize() {
        MFnNumericAttribute n;
        in = n.create("input", "in", MFnNumericData::kDouble, 0.0);
        out = n.create("output", "out", MFnNumericData::kDouble, 0.0);
        addAttribute(in);
        addAttribute(out);
        return attributeAffects(in, out);
    }
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        if (plug != out) return MStatus::kUnknownParameter;
        block.outputValue(out).set(block.inputValue(in).asDouble());
        block.setClean(plug);
        return MStatus();
    }
    MPlug passThroughToOne(const MPlug& plug) const override {
        return plug == in ? MPlug(thisMObject(), out) : MPlug();
    }
};

#endif
