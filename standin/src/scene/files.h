#ifndef STANDIN_SCENE_FILES_H
#define STANDIN_SCENE_FILES_H
// Scene files. Saving collects the scene's nodes, stored values and connections through the graph
// (nothing here knows a node type) and writes them in the ASCII or binary form. Opening reads the
// whole file into a description first (tokens, statements, chunk bounds), then builds a fresh scene
// from it; only a complete build replaces the current scene.

#include "commands/commands.h"
#include "graph/graph.h"

#include <maya/MStatus.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {
namespace detail {

enum class SceneFormat { Ascii, Binary };

// Where in a file something was read: a line (ASCII) or a byte offset (binary).
struct SceneLocation {
    bool binary = false;
    uint64_t where = 0;
};
std::string locationText(const SceneLocation& loc);  // "line 3", "offset 120"

struct SceneError {
    SceneLocation loc;
    std::string reason;
};

// An MObject that moves without a reference count change, so that records move in vectors.
struct HeldObject {
    MObject object;
    HeldObject() = default;
    HeldObject(const HeldObject&) = default;
    HeldObject& operator=(const HeldObject&) = default;
    HeldObject(HeldObject&& other) noexcept : object(other.object) { other.object = MObject(); }
    HeldObject& operator=(HeldObject&& other) noexcept {
        object = other.object;
        other.object = MObject();
        return *this;
    }
};

// Binary value kinds of an attribute record.
enum SceneValueKind : uint8_t {
    kSceneBool = 1,
    kSceneInt = 2,
    kSceneDouble = 3,
    kSceneDouble3 = 4,
    kSceneString = 5,
    kSceneMatrix = 6,
    kSceneMesh = 7,
    kSceneRun = 8,
    kScenePluginData = 9,
};

// One setAttr statement or ATTR chunk.
struct SceneAttr {
    SceneLocation loc;
    std::string plug;  // relative to its node: ".wl[0].w[0:1]" (ASCII) or "wl[0].w" (binary)
    // ASCII: the -type name (may be empty) and where the value tokens are in the file.
    std::string typeName;
    size_t valuesBegin = 0, valuesEnd = 0, valuesCount = 0;
    unsigned valuesLine = 0;
    // Binary: the kind and its value.
    uint8_t kind = 0;
    bool boolean = false;
    int32_t integer = 0;
    std::vector<double> numbers;  // double (1), double3 (3), matrix (16), run values
    uint32_t first = 0;           // run: first logical index
    std::string text;             // string value; plug-in data: its bytes
    std::string dataType;         // plug-in data: registered type name
    uint64_t dataOffset = 0;      // plug-in data: file offset of its bytes
    HeldObject mesh;              // mesh data built from the record
};

struct SceneNodeRecord {
    SceneLocation loc;
    std::string type, name, parent;
    std::vector<SceneAttr> attrs;
};

struct SceneConnection {
    SceneLocation loc;
    std::string src, dst;
};

struct SceneRequire {
    SceneLocation loc;
    std::string plugin, version;
};

struct SceneDoc {
    SceneFormat format = SceneFormat::Ascii;
    const std::string* bytes = nullptr;  // ASCII: the file, which value tokens are read from
    std::vector<SceneRequire> requires_;
    std::vector<SceneNodeRecord> nodes;
    std::vector<SceneConnection> connections;
};

// The format a file's first bytes announce; false when neither.
bool sceneFormatOf(const std::string& bytes, SceneFormat& out);
extern const char kAsciiSceneHeader[];  // "//standin ASCII scene 1"
extern const char kBinarySceneMagic[];  // "STBS"

// Structure readers: everything but the scene's own checks (types, names, plugs, plug-ins).
bool parseAsciiScene(const std::string& bytes, SceneDoc& doc, SceneError& error);
bool parseBinaryScene(const std::string& bytes, SceneDoc& doc, SceneError& error);
// The value tokens of an ASCII setAttr record; the file must outlive the description.
bool asciiValueTokens(const SceneDoc& doc, const SceneAttr& attr, std::vector<Arg>& out, SceneError& error);
// The tokens of a data value written as a scene file writes it (after -type "<data type>"), outside a file.
bool asciiTextTokens(const std::string& text, std::vector<Arg>& out, SceneError& error);
// Their texts only (lists are refused), into out[0..n); the strings keep their buffers for the next call.
bool asciiValueTexts(const SceneDoc& doc, const SceneAttr& attr, std::vector<std::string>& out, size_t& n,
                     SceneError& error);

// Builds the described scene into a fresh scene. With `replace`, a complete build becomes the
// current scene (undo flushed, old nodes destroyed, selection empty, unmodified); otherwise, and on
// any failure, the fresh scene is destroyed and the current one is left as it was. `source` names
// the file in warnings.
bool buildScene(SceneDoc& doc, const std::string& source, bool replace, SceneError& error);

// Reads bytes of either form and builds them (as buildScene).
bool loadSceneBytes(const std::string& bytes, const std::string& source, bool replace, SceneError& error);

// The current scene in the given form; false (error set, nothing written) when a value cannot be
// written, such as a plug-in data writer failing.
bool writeScene(SceneFormat format, std::string& out, std::string& error);

// The name "file -q -sn" answers ("untitled" for a new scene).
const std::string& sceneFileName();
void setSceneFileName(const std::string& path);

}  // namespace detail
}  // namespace standin

#endif
