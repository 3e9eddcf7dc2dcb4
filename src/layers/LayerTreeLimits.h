#ifndef LAYERS_LAYERTREELIMITS_H
#define LAYERS_LAYERTREELIMITS_H
// The limits of a layer tree: what stored layer data may hold, which the readers enforce, and which the
// layer changes keep, so that every tree the commands build saves and opens again.

class SkinLayer;

// Nesting of layer records accepted by the readers; real trees are a few levels deep.
const unsigned LAYER_DATA_MAX_DEPTH = 1000;
// Layers a load into a bound manager takes: each gets the mesh's rows and lists, however short its
// record, so the count bounds the memory of a load. Real rigs have a few dozen.
const unsigned LAYER_DATA_MAX_LAYERS = 1024;

// Every tree the commands build must load again: raises StatusException (invalid parameter) when
// attaching `layer` with its subtree below `parent` would give the manager's tree more layers, or
// more levels, than stored layer data may hold.
void checkStorableTree(const SkinLayer& parent, const SkinLayer& layer);
// The same for `count` new layers, `height` levels tall, put below parent.
void checkStorableTree(const SkinLayer& parent, unsigned long long count, unsigned height);
// The same for copies of every layer below sourceParent (another manager's), put below parent.
void checkStorableCopy(const SkinLayer& parent, const SkinLayer& sourceParent);

#endif
