#ifndef LAYERS_SKINLAYERDATA_H
#define LAYERS_SKINLAYERDATA_H
// The host data type that carries a layer manager in a scene file. A value shares the data node's
// manager and writes it in the binary form (version word, then the segment) or the ASCII form (version,
// byte count, base64 chunks of 1024 bytes). Read from a file, a value keeps the segment pending with its
// version and parses it only into a manager bound to a skinCluster, so layers are always sized to the
// mesh they deform. Writing a value that has no manager, or still has pending bytes, re-encodes those
// bytes through a temporary manager, so every save writes the current version, damaged data aside.
//
// Readers refuse a container they cannot use (newer version, short stream, damaged base64) with a
// failure status and leave the value as it was. A damaged segment in a whole container is taken: what
// can be read of it (the layers read completely) becomes the pending data, with one error shown, so
// that a scene with damaged layer data still opens. Until a bound manager loads it, a save writes the
// damaged data as it came (the segment writer writes what was read of it).

#include "layers/LayerTreeLimits.h"

#include <maya/MPxData.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class BinaryStreamReader;
class SkinClusterWeightsRecord;
class BinaryStreamWriter;
class MArgList;
class MStringArray;
class SkinLayer;
class SkinLayerManager;

class SkinLayerData : public MPxData {
public:
    static const MTypeId id;
    static const char* const typeName;

    SkinLayerData();
    ~SkinLayerData() override;

    MStatus readASCII(const MArgList& args, unsigned int& index) override;
    MStatus readBinary(std::istream& in, unsigned int length) override;
    MStatus writeASCII(std::ostream& out) override;
    MStatus writeBinary(std::ostream& out) override;
    void copy(const MPxData& other) override;
    MTypeId typeId() const override;
    MString name() const override;
    // Stores the next length bytes of in as pending data of that version.
    virtual MStatus readBinaryDataSegment(unsigned int version, std::istream& in, unsigned int length);
    virtual MStatus writeBinaryDataSegment(std::ostream& out);

    static void* creator();

    // Binds the manager; pending bytes are parsed into it when it is bound to a skinCluster, and then
    // dropped; when their layers would take more memory than their bytes justify for the mesh, nothing is
    // loaded and they stay pending, to be saved as they came.
    // When the parse raises, the bytes stay pending, the manager has been given part of the layers and
    // must be discarded by the caller, and nothing reached the skinCluster.
    void setValue(const boost::shared_ptr<SkinLayerManager>& value);
    const boost::shared_ptr<SkinLayerManager>& getValue() const { return manager; }
    // Writes the layers of the manager the value shares into pending bytes of the current version and
    // lets go of the manager: a value copied from another node's takes that node's layers, not its
    // manager.
    void keepLayersAsPending();

    // A value of a data node that another value replaced (the host's setAttr) keeps here the layers and
    // settings it had, so that the host's undo, which gives the value back, gives them back too. The
    // layers stay registered in the node's manager.
    struct HeldLayers {
        HeldLayers() : held(false), current(NULL), limit(0), threshold(0.0) {}
        bool held;
        std::vector<SkinLayer*> layers;  // the root's children, bottom first
        SkinLayer* current;
        std::map<unsigned, unsigned> pairs;
        unsigned limit;
        double threshold;
        // The skinCluster's own weights, taken when the value held no layers.
        boost::shared_ptr<SkinClusterWeightsRecord> skinWeights;

        void swap(HeldLayers& other) {
            std::swap(held, other.held);
            layers.swap(other.layers);
            std::swap(current, other.current);
            pairs.swap(other.pairs);
            std::swap(limit, other.limit);
            std::swap(threshold, other.threshold);
            skinWeights.swap(other.skinWeights);
        }
    };
    HeldLayers heldLayers;
    bool isPending() const { return pending; }
    unsigned getPendingVersion() const { return pendingVersion; }

    // The counted chunk list of the ASCII form. Both raise StatusException: the argument list's status
    // ("error reading input file") or kInvalidParameter ("Error decoding binary data") when the decoded
    // bytes are not the stated count.
    static void decodeChunks(const MStringArray& chunks, std::ostream& out, long& total);
    static void decodeChunks(const MArgList& args, unsigned int& index, std::ostream& out);
    // Writes the byte count, " {" and the quoted base64 chunks of in, from its start to its end.
    static void encodeInChunks(std::istream& in, std::ostream& out, long chunkSize);

    // The segment of a manager, in the current version.
    static void saveManager(SkinLayerManager& manager, std::ostream& out);
    // Adds the stored layers below the manager's root and takes the stored settings. A manager bound to
    // a skinCluster keeps its vertex count, fits each layer to it as it is read (at most
    // LAYER_DATA_MAX_LAYERS of them) and mixes the tree once at the end; an unbound one takes the count
    // found in the data and holds the layers as stored, unmixed, to write them again. Damaged data
    // (cut short, counts past the data, values that are not finite, which become 0, more layers than
    // the commands build, bytes after the last field) loads up to the damage, with an error shown;
    // settings are taken whole or not at all. A bound manager then keeps the skinCluster's weights as
    // they are as a layer of its own on top of the loaded ones, named so, and mixes the tree, which
    // gives those weights back. A bound load whose layers would take more
    // memory than the data's bytes justify for the mesh loads nothing, with an error that says so. An
    // empty stream loads nothing,
    // silently. Any stream that reads forward will do. True when the whole segment was loaded.
    static bool loadManager(SkinLayerManager& manager, std::istream& in, unsigned version);

private:
    SkinLayerData(const SkinLayerData&);
    SkinLayerData& operator=(const SkinLayerData&);

    // The bodies of the host's calls, which run them through the entry guard.
    MStatus readASCIIForm(const MArgList& args, unsigned int& index);
    MStatus readBinaryForm(std::istream& in, unsigned int length);
    MStatus writeASCIIForm(std::ostream& out);
    void copyFrom(const MPxData& other);

    // The chunk list at index decoded into one buffer; raises as decodeChunks.
    static void decodeChunksInto(const MArgList& args, unsigned int& index, boost::shared_array<char>& bytes,
                                 size_t& length);
    // Keeps the bytes as pending data of that version, after the checks every reader makes; cut: the
    // bytes are what was left of a text broken off by damage.
    MStatus storePending(unsigned version, const boost::shared_array<char>& bytes, size_t length,
                         bool cut = false);
    // The manager whose segment a write saves: the bound one, or the temporary one given the pending
    // bytes; NULL when the pending bytes are of the current version and go out as they are.
    SkinLayerManager* segmentSource(std::unique_ptr<SkinLayerManager>& temporary);

    // DAMAGED: loaded up to the damage, with an error shown; REFUSED: nothing loaded, with an error,
    // since the layers would take more memory than the data justifies.
    enum LoadResult { LOADED, DAMAGED, REFUSED };
    // mix false: the data was damaged when it was read (and said so then); a bound manager keeps the
    // skinCluster's weights as a layer on top, as for data found damaged here.
    static LoadResult loadSegment(SkinLayerManager& manager, std::istream& in, unsigned version, bool mix);
    LoadResult parsePending(SkinLayerManager& target);

    boost::shared_ptr<SkinLayerManager> manager;
    // The segment bytes no manager has received yet.
    boost::shared_array<char> pendingData;
    size_t pendingSize;
    unsigned pendingVersion;
    bool pending;
    // The pending bytes are what was left of damaged data.
    bool pendingDamaged;
    // The pending bytes were held back from the bound manager for the memory they ask for.
    bool heldBack;
    // Damaged data as it came, with its version: saved so while pending, since a save of the part
    // read would open as whole data and mix over the weights the skinCluster was saved with.
    boost::shared_array<char> damagedData;
    size_t damagedSize;
    unsigned damagedVersion;
};

// Layer records: one layer with its whole subtree, pre-order.
void saveLayer(BinaryStreamWriter& writer, const SkinLayer& layer);
// False when the data ended or broke inside the record. Layers read before that stay in the tree; a
// layer whose own fields broke off is taken out of it again.
bool loadLayer(SkinLayerManager& manager, BinaryStreamReader& reader, SkinLayer& layer);
// The vertex count of the layer's map, else of its mask, else the first non-zero count below it.
unsigned detectVertCount(const SkinLayer& layer);

#endif
