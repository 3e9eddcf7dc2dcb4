#ifndef LAYERS_SKINLAYERDATA_H
#define LAYERS_SKINLAYERDATA_H
// The host data type that carries a layer manager in a scene file. A value shares the data node's
// manager and writes it in the binary form (version word, then the segment) or the ASCII form (version,
// byte count, base64 chunks of 1024 bytes). Read from a file, a value keeps the segment pending with its
// version and parses it only into a manager bound to a skinCluster, so layers are always sized to the
// mesh they deform. Writing a value that has no manager, or still has pending bytes, re-encodes those
// bytes through a temporary manager, so every save writes the current version.
//
// Readers refuse data they cannot use (newer version, short stream, damaged base64, a segment whose
// counts do not fit its bytes) with a failure status and leave the value as it was.

#include <maya/MPxData.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

class BinaryStreamReader;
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

    // Binds the manager; pending bytes are parsed into it when it is bound to a skinCluster. All or
    // nothing: when the parse fails (StatusException for data the load refuses, or any error of the
    // parse) the bytes stay pending, the manager has been given part of the layers and must be
    // discarded by the caller, and nothing reached the skinCluster.
    void setValue(const boost::shared_ptr<SkinLayerManager>& value);
    const boost::shared_ptr<SkinLayerManager>& getValue() const { return manager; }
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
    // loads up to the damage, with an error shown; an empty stream loads nothing, silently. Any stream
    // that reads forward will do. True when the whole segment was loaded.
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
    // Keeps the bytes as pending data of that version, after the checks every reader makes.
    MStatus storePending(unsigned version, const boost::shared_array<char>& bytes, size_t length);
    // The manager whose segment a write saves: the bound one, or the temporary one given the pending
    // bytes; NULL when the pending bytes are of the current version and go out as they are.
    SkinLayerManager* segmentSource(std::unique_ptr<SkinLayerManager>& temporary);

    enum LoadResult { LOADED, DAMAGED, TOO_MANY_LAYERS };
    // All or nothing: a load that does not complete mixes and writes nothing, shows nothing and leaves
    // what it added for the caller to discard.
    static LoadResult loadSegment(SkinLayerManager& manager, std::istream& in, unsigned version, bool allOrNothing);
    LoadResult parsePending(SkinLayerManager& target, bool allOrNothing);

    boost::shared_ptr<SkinLayerManager> manager;
    // The segment bytes no manager has received yet.
    boost::shared_array<char> pendingData;
    size_t pendingSize;
    unsigned pendingVersion;
    bool pending;
};

// Layer records: one layer with its whole subtree, pre-order.
void saveLayer(BinaryStreamWriter& writer, const SkinLayer& layer);
// False when the data ended or broke inside the record. Layers read before that stay in the tree; a
// layer whose own fields broke off is taken out of it again.
bool loadLayer(SkinLayerManager& manager, BinaryStreamReader& reader, SkinLayer& layer);
// The vertex count of the layer's map, else of its mask, else the first non-zero count below it.
unsigned detectVertCount(const SkinLayer& layer);

#endif
