#ifndef LAYERS_TYPEIDS_H
#define LAYERS_TYPEIDS_H
// Type ids of everything the plug-in registers with the host, kept together so that none is reused.

namespace TypeIds {
const unsigned int LAYER_COLOR_DISPLAY_NODE = 0x115A80;
const unsigned int SKIN_LAYER_DATA = 0x115A81;
const unsigned int SKIN_LAYER_DATA_NODE = 0x115A82;
}  // namespace TypeIds

#endif
