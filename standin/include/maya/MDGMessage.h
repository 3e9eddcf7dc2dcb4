#ifndef STANDIN_MDGMESSAGE_H
#define STANDIN_MDGMESSAGE_H

#include <maya/MMessage.h>

// Messages of the dependency graph as a whole.
class MDGMessage : public MMessage {
public:
    // Called on the main thread after every connection made and every connection broken in the scene
    // (connectAttr, disconnectAttr, modifiers, their undo and redo, deleted nodes, scenes read or
    // emptied), in registration order.
    static MCallbackId addConnectionCallback(MMessage::MConnFunction func, void* clientData = NULL,
                                             MStatus* status = NULL);
};

#endif
