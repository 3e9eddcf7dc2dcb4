/*
 * Declares a node's data block, through which compute code reads and writes attribute values.
 * Reads go through inputValue or inputArrayValue, writes go through outputValue or
 * outputArrayValue, and setClean and isClean track which plugs or attributes are already computed.
 * A block can be created only by standin::detail::makeDataBlock, because the default constructor
 * is private and that function is a friend. A created block can then be copied and assigned
 * freely.
 */
#ifndef STANDIN_MDATABLOCK_H
#define STANDIN_MDATABLOCK_H

#include <maya/MApiNamespace.h>
#include <maya/MArrayDataHandle.h>
#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

class MDataBlock;
namespace standin {
namespace detail {
class Node;
MDataBlock makeDataBlock(Node* node);
}  // namespace detail
}  // namespace standin

// A node's attribute storage. There is one block per node: what one block stores, the next sees.
// inputValue evaluates (pulling connected inputs); outputValue does not.
class MDataBlock {
public:
    MDataBlock(const MDataBlock& other);
    MDataBlock& operator=(const MDataBlock& other);
    ~MDataBlock();

    MDataHandle inputValue(const MPlug& plug, MStatus* ReturnStatus = NULL);
    MDataHandle inputValue(const MObject& attribute, MStatus* ReturnStatus = NULL);
    MDataHandle outputValue(const MPlug& plug, MStatus* ReturnStatus = NULL);
    MDataHandle outputValue(const MObject& attribute, MStatus* ReturnStatus = NULL);
    MArrayDataHandle inputArrayValue(const MPlug& plug, MStatus* ReturnStatus = NULL);
    MArrayDataHandle inputArrayValue(const MObject& attribute, MStatus* ReturnStatus = NULL);
    MArrayDataHandle outputArrayValue(const MPlug& plug, MStatus* ReturnStatus = NULL);
    MArrayDataHandle outputArrayValue(const MObject& attribute, MStatus* ReturnStatus = NULL);

    MStatus setClean(const MPlug& plug);
    MStatus setClean(const MObject& attribute);
    // The plug overload has no status out-parameter, while the attribute overload below does.
    bool isClean(const MPlug& plug);
    bool isClean(const MObject& attribute, MStatus* ReturnStatus = NULL);

private:
    // Private, so user code cannot make a block that is not tied to a node.
    MDataBlock();
    friend MDataBlock standin::detail::makeDataBlock(standin::detail::Node* node);
    friend struct standin::detail::Access;
    standin::detail::Object* fImpl;
};

#endif
