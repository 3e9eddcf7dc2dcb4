// Opening: a scene description built into a fresh scene, which replaces the current one only when
// every node, value and connection was made.

#include "support/exceptionBoundary.h"
#include "scene/files.h"

#include <maya/MArgList.h>

#include <cstdlib>
#include <sstream>

namespace standin {
namespace detail {
namespace {

// Prefers the detailed reason stored with a status, falling back to its error string.
std::string reasonOf(const MStatus& s) {
    const std::string* d = Access::detail(s);
    return d ? *d : Access::text(s.errorString());
}

// Plugs an attribute path names ("w[0:3]" four), saturating at `limit` + 1; ranges are expanded
// only once the values are known to be there.
uint64_t plugCount(const std::string& path, uint64_t limit) {
    // Multiplies the sizes of all "[a:b]" ranges, while single indices add nothing. For example,
    // "a[0:9].b[2:3]" gives 10*2 = 20, or 16 when limit is 15. A reversed range counts as 1, and
    // an unclosed '[' ends the scan.
    uint64_t n = 1;
    size_t i = 0;
    while ((i = path.find('[', i)) != std::string::npos) {
        size_t close = path.find(']', i);
        if (close == std::string::npos) break;
        std::string inside = path.substr(i + 1, close - i - 1);
        size_t colon = inside.find(':');
        if (colon != std::string::npos) {
            unsigned long long a = std::strtoull(inside.substr(0, colon).c_str(), nullptr, 10);
            unsigned long long b = std::strtoull(inside.substr(colon + 1).c_str(), nullptr, 10);
            uint64_t span = b >= a ? b - a + 1 : 1;
            // Returning limit + 1 as soon as the product would pass limit stops the count from
            // growing with huge ranges.
            if (span > limit || n * span > limit) return limit + 1;
            n *= span;
        }
        i = close + 1;
    }
    return n;
}

// Builds one parsed document's nodes, values and connections into a scene. Each method returns
// false after storing the failure's location and reason in the shared SceneError, and its caller
// stops there.
class Builder {
public:
    Builder(SceneDoc& doc, const std::string& source, SceneError& error)
        : doc_(doc), source_(source), error_(error) {}

    bool run(Scene& fresh) {
        // All required plug-ins are checked against the currently loaded names before anything is
        // created.
        for (const SceneRequire& r : doc_.requires_) {
            bool loaded = false;
            for (const std::string& p : loadedPlugins()) loaded = loaded || p == r.plugin;
            if (!loaded) return fail(r.loc, "required plug-in \"" + r.plugin + "\" is not loaded");
        }
        // Nodes are made in document order, so a parent must appear before its children.
        // Connections wait until every node exists, so either end may be defined later in the
        // document.
        for (SceneNodeRecord& rec : doc_.nodes)
            if (!node(fresh, rec)) return false;
        for (const SceneConnection& c : doc_.connections) {
            MPlug src, dst;
            MStatus s = parsePlug(c.src, src);
            if (s) s = parsePlug(c.dst, dst);
            if (s) s = connectPlugs(src, dst);
            // The first connection that cannot be parsed or made ends the build.
            if (!s) return fail(c.loc, "connectAttr \"" + c.src + "\" \"" + c.dst + "\": " + reasonOf(s));
        }
        return true;
    }

private:
    // Overwrites error_ each time; since every caller stops at the first false, it ends up holding
    // the first failure.
    bool fail(const SceneLocation& loc, const std::string& why) {
        error_.loc = loc;
        error_.reason = why;
        return false;
    }

    bool node(Scene& fresh, SceneNodeRecord& rec) {
        NodeType* type = findNodeType(rec.type);
        // Abstract types cannot be instantiated, so they are reported like unknown ones.
        if (!type || type->abstractType) return fail(rec.loc, "unknown node type \"" + rec.type + "\"");
        Node* parent = nullptr;
        if (!rec.parent.empty()) {
            parent = fresh.find(rec.parent);
            if (!parent) return fail(rec.loc, "parent \"" + rec.parent + "\" of " + rec.name + " is not defined before it");
        }
        // An unnamed node skips both checks. Duplicates are looked up only in the scene being
        // built, not in the current one.
        if (!rec.name.empty()) {
            if (!isValidName(rec.name)) return fail(rec.loc, "invalid node name \"" + rec.name + "\"");
            if (fresh.find(rec.name)) return fail(rec.loc, "a node named \"" + rec.name + "\" is defined twice");
        }
        Node* n = nullptr;
        MStatus s = buildNode(type, n, fresh);
        if (!s) return fail(rec.loc, "cannot create a " + rec.type + ": " + reasonOf(s));
        s = enterScene(n, rec.name, parent);
        if (!s) {
            // enterScene failed, so the node never joined the scene and is destroyed here rather
            // than left behind.
            destroyNode(n);
            return fail(rec.loc, "cannot create " + rec.name + ": " + reasonOf(s));
        }
        // Values are applied as each node is made, and the first failing value stops the whole
        // build.
        for (SceneAttr& a : rec.attrs)
            if (!(doc_.format == SceneFormat::Ascii ? asciiValue(n, a) : binaryValue(n, a))) return false;
        return true;
    }

    bool write(const SceneAttr& a, const MPlug& plug, const Value& v) {
        MStatus s = writeValue(plug, v);
        if (!s) return fail(a.loc, "setAttr " + plugName(plug) + ": " + reasonOf(s));
        return true;
    }

    // The plug-in data value for a typed attribute of that data type, made by its creator.
    bool pluginValue(const SceneAttr& a, const MPlug& plug, DataType*& type, MObject& holder, PluginData*& pd) {
        // ASCII statements name the data type after -type (typeName), while binary records carry
        // it in dataType.
        const std::string& name = a.kind == kScenePluginData ? a.dataType : a.typeName;
        type = findDataType(name);
        if (!type) return fail(a.loc, "unknown data type \"" + name + "\"");
        const Attribute* attr = plugPath(plug)->attr;
        // The attribute must be a typed plug-in data attribute declared for exactly this type's
        // id.
        if (attr->kind != AttrKind::Typed || attr->dataType != MFnData::kPlugin || attr->pluginDataId != type->id)
            return fail(a.loc, "attribute " + attr->longName + " does not hold " + type->name + " values");
        MStatus s;
        pd = makePluginData(type->id, &s);
        if (!pd) return fail(a.loc, "cannot make a " + type->name + " value: " + reasonOf(s));
        holder = Access::makeObject(pd);  // frees the value on every failure below
        return true;
    }

    bool plugs(Node* n, const SceneAttr& a, uint64_t most, std::vector<MPlug>& out) {
        // The count is checked before the path is parsed. That way a range far larger than the
        // value count, e.g. "w[0:999999]" with four values, fails without creating its plugs.
        if (plugCount(a.plug, most) > most) return fail(a.loc, "setAttr " + a.plug + " names more plugs than it has values");
        MStatus s = parseAttributePath(n, a.plug, out);
        if (!s) return fail(a.loc, "setAttr " + a.plug + ": " + reasonOf(s));
        return true;
    }

    bool asciiValue(Node* n, SceneAttr& a) {
        // A -type naming a registered plug-in data type goes to that type's own reader instead.
        if (findDataType(a.typeName)) return asciiData(n, a);
        size_t count = 0;
        texts_.reserve(a.valuesCount);
        if (!asciiValueTexts(doc_, a, texts_, count, error_)) return false;
        std::vector<MPlug> targets;
        if (!plugs(n, a, count, targets)) return false;
        // texts_ keeps strings from earlier statements to reuse their buffers. Resizing it to this
        // statement's count keeps stale texts out of reach.
        texts_.resize(count);
        size_t pos = 0;
        bool ok = true;
        std::vector<std::pair<MPlug, Value>> values;
        for (const MPlug& p : targets) {
            // Each target consumes its tokens from pos and yields one or more plug and value
            // pairs, all written before the next target.
            MStatus s = valueFromTokens(p, texts_, pos, a.typeName, values);
            if (!s) {
                ok = fail(a.loc, "setAttr " + plugName(p) + ": " + reasonOf(s));
                break;
            }
            for (const auto& pv : values)
                if (!(ok = write(a, pv.first, pv.second))) break;
            if (!ok) break;
        }
        // Values no plug consumed are an error, e.g. "w[0:3]" of single values given five values
        // leaves 1.
        if (ok && pos != count)
            ok = fail(a.loc, "setAttr " + a.plug + ": " + std::to_string(count - pos) + " values left over");
        return ok;
    }

    // Every token after -type "<data type>" is the value's, read by the type's readASCII.
    bool asciiData(Node* n, SceneAttr& a) {
        if (!asciiValueTokens(doc_, a, tokens_, error_)) return false;
        std::vector<MPlug> targets;
        if (!plugs(n, a, tokens_.size(), targets)) return false;
        // A data value goes to exactly one plug, so a path expanding to several fails.
        if (targets.size() != 1) return fail(a.loc, "setAttr " + a.plug + ": data values go to one plug");
        DataType* type = nullptr;
        MObject holder;
        PluginData* pd = nullptr;
        if (!pluginValue(a, targets[0], type, holder, pd)) return false;
        shareListStrings(tokens_);
        MArgList args = makeArgList(std::move(tokens_));
        unsigned index = 0;
        MPxData* px = pd->px;
        MStatus s = guardedStatus([&]() { return px->readASCII(args, index); });
        if (!s) return fail(a.loc, "the " + type->name + " reader failed: " + Access::text(s.errorString()));
        // The reader must consume every token; unlike the binary path, which only warns, unused
        // tokens fail the build.
        if (index != args.length())
            return fail(a.loc, "the " + type->name + " reader used " + std::to_string(index) + " of " +
                                   std::to_string(args.length()) + " tokens");
        return write(a, targets[0], Value::ofData(holder));
    }

    bool binaryValue(Node* n, const SceneAttr& a) {
        // Binary records name exactly one plug, so plugs is limited to 1.
        if (a.plug.find(':') != std::string::npos) return fail(a.loc, "index ranges are not allowed in " + a.plug);
        std::vector<MPlug> targets;
        if (!plugs(n, a, 1, targets)) return false;
        const MPlug& plug = targets[0];
        const PlugPath& path = *plugPath(plug);
        const Attribute* attr = path.attr;
        switch (a.kind) {
            case kSceneBool: return write(a, plug, Value::ofBool(a.boolean));
            case kSceneInt: return write(a, plug, Value::ofInt(a.integer));
            case kSceneDouble: return write(a, plug, Value::ofDouble(a.numbers[0]));
            case kSceneString: return write(a, plug, Value::ofString(a.text));
            case kSceneMesh: return write(a, plug, Value::ofData(a.mesh.object));
            case kSceneMatrix: {
                MMatrix m;
                // Numbers are row-major: numbers[5] goes to matrix[1][1].
                for (int i = 0; i < 16; ++i) m.matrix[i / 4][i % 4] = a.numbers[i];
                return write(a, plug, Value::ofMatrix(m));
            }
            case kSceneDouble3:
                // A triple is written child by child, so the attribute needs exactly three
                // children.
                if (attr->kind != AttrKind::Numeric || attr->children.size() != 3)
                    return fail(a.loc, "attribute " + attr->longName + " is not a numeric triple");
                for (int i = 0; i < 3; ++i)
                    if (!write(a, makePlug(n, childPath(path, attr->children[i])), Value::ofDouble(a.numbers[i])))
                        return false;
                return true;
            case kSceneRun: {
                // A run writes consecutive elements at the innermost array level, starting at
                // a.first: first 3 with two numbers fills indices 3 and 4.
                if (!path.isArrayPlug() || !attr->isLeafValue())
                    return fail(a.loc, "attribute " + a.plug + " is not an array of values");
                PlugPath e = path;
                for (size_t k = 0; k < a.numbers.size(); ++k) {
                    e.idx[attr->arrayLevel - 1] = a.first + static_cast<uint32_t>(k);
                    if (!write(a, makePlug(n, e), Value::ofDouble(a.numbers[k]))) return false;
                }
                return true;
            }
            case kScenePluginData: return binaryData(a, plug);
            default: return fail(a.loc, "unknown value kind");
        }
    }

    bool binaryData(const SceneAttr& a, const MPlug& plug) {
        DataType* type = nullptr;
        MObject holder;
        PluginData* pd = nullptr;
        if (!pluginValue(a, plug, type, holder, pd)) return false;
        std::istringstream in(a.text);
        const unsigned length = static_cast<unsigned>(a.text.size());
        MPxData* px = pd->px;
        MStatus s = guardedStatus([&]() { return px->readBinary(in, length); });
        if (!s) return fail(a.loc, "the " + type->name + " reader failed: " + Access::text(s.errorString()));
        // A reader that tried to read beyond length leaves the stream failed, which is an error
        // here.
        if (in.fail()) return fail(a.loc, "the " + type->name + " reader read past its " + std::to_string(length) + " bytes");
        std::streamoff used = in.tellg();
        // tellg gives -1 when the stream cannot report a position, e.g. once eofbit is set; that
        // case is taken as all bytes used.
        if (used < 0) used = length;
        // Unread bytes only warn, and the warning gives the file offset of the first unread byte.
        if (static_cast<unsigned>(used) < length) {
            SceneLocation at;
            at.binary = true;
            at.where = a.dataOffset + static_cast<uint64_t>(used);
            displayWarning("file: " + source_ + ": " + locationText(at) + ": the " + type->name + " reader left " +
                           std::to_string(length - used) + " of " + std::to_string(length) + " bytes unread");
        }
        return write(a, plug, Value::ofData(holder));
    }

    SceneDoc& doc_;
    const std::string& source_;
    SceneError& error_;
    std::vector<Arg> tokens_;         // the current ASCII statement's values (plug-in data)
    std::vector<std::string> texts_;  // their texts, kept between statements for their buffers
};

// Puts the nodes of `from` into `to`, which must be empty.
void moveNodes(Scene& from, Scene& to) {
    // Each node's back pointer is switched to `to` before the containers are swapped. The
    // selection is cleared and `to` is marked unmodified; with `to` empty at the start, `from`
    // ends up with no nodes.
    for (auto& kv : from.nodes) kv.second->scene = &to;
    to.nodes.swap(from.nodes);
    to.names.swap(from.names);
    to.world.swap(from.world);
    to.active.clear();
    to.modified = false;
}

}  // namespace

// The fresh scene is made current while building, so everything the builder creates lands in it.
// The previous scene is restored whatever the outcome.
bool buildScene(SceneDoc& doc, const std::string& source, bool replace, SceneError& error) {
    Scene* fresh = new Scene;
    Scene* previous = setCurrentScene(fresh);
    Builder builder(doc, source, error);
    bool ok = builder.run(*fresh);
    setCurrentScene(previous);
    // Only a complete build replaces anything. The undo queue is flushed and the old nodes
    // destroyed, then the fresh nodes move into the previous Scene object, so the current scene
    // object stays the same.
    if (ok && replace) {
        flushUndoQueue();
        previous->destroyAll();
        moveNodes(*fresh, *previous);
    }
    // fresh is deleted in every case; after a move it holds no nodes.
    delete fresh;
    return ok;
}

// Detects the format from the bytes, parses into a SceneDoc, then builds it. A parse error stops
// before any node is made.
bool loadSceneBytes(const std::string& bytes, const std::string& source, bool replace, SceneError& error) {
    SceneFormat format;
    // Unrecognised bytes are reported with a default binary location, since there is no statement
    // or offset to point at.
    if (!sceneFormatOf(bytes, format)) {
        error.loc = SceneLocation();
        error.loc.binary = true;
        error.reason = "not a scene file";
        return false;
    }
    SceneDoc doc;
    bool parsed = format == SceneFormat::Ascii ? parseAsciiScene(bytes, doc, error) : parseBinaryScene(bytes, doc, error);
    return parsed && buildScene(doc, source, replace, error);
}

}  // namespace detail
}  // namespace standin
