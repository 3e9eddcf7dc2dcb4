#ifndef TESTS_SUPPORT_LAYERNODES_H
#define TESTS_SUPPORT_LAYERNODES_H
// Plug-in entry points for tests that link the layer model: they register the layer data type, the
// colour display node and the layer data node (and take a reference on the host thread pool), for
// standin::loadLinkedPlugin.

#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace testsupport {

MStatus registerLayerNodes(MObject plugin);
MStatus deregisterLayerNodes(MObject plugin);

}  // namespace testsupport

#endif
