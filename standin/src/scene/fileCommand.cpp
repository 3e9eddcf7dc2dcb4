// The file command: new, rename, save, open, import and the scene name.

#include "support/testHooks.h"
#include "support/object.h"
#include "mesh/data.h"
#include "mesh/build.h"
#include "plugins/loader.h"
#include "scene/files.h"

#include <maya/MArgDatabase.h>
#include <maya/MPxCommand.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>
#include <standin/host.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace standin {
namespace detail {

namespace {

// Implements a "file" command that makes a new scene, opens, saves, renames and imports files, and
// answers the scene name, which lives in one process-wide string that starts as "untitled". doIt
// parses the flags, lets at most one of -new, -save, -open and -import run, and hands off to a
// private method; -rename sets the name first and can be followed by a save in the same call. Raw
// bytes go through readWhole and writeAtomically, while parsing and building are left to
// loadSceneBytes and writeScene. The failures the command reports itself go through failure, and a
// reset hook puts the name back to "untitled".
std::string& nameStore() {
    // Allocated once and never freed, so the name stays usable even while other static objects are
    // being destroyed.
    static std::string* name = new std::string("untitled");
    return *name;
}

// Installed as a reset hook by registerReset below, so a reset gives back the name a fresh process
// starts with.
void resetName() { nameStore() = "untitled"; }

// Its constructor runs during static initialization of this file, so the hook is registered
// without any explicit call.
struct RegisterReset {
    RegisterReset() { addResetHook(&resetName); }
} registerReset;


// Compares bytes exactly, so ".MA" does not match ".ma"; the size test comes first so s.size() - n
// cannot wrap when s is shorter than the suffix.
bool endsWith(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Opens at the end (ate) so tellg gives the size, sizes out once and reads everything in one call;
// an empty file returns true with out empty, and on failure why holds the reason while out may
// already be resized.
bool readWhole(const std::string& path, std::string& out, std::string& why) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    std::streamoff size = in.tellg();
    if (size < 0) {
        why = "cannot tell the file's size";
        return false;
    }
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(&out[0], size)) {
        why = "read error";
        return false;
    }
    return true;
}

// Writes next to the target and renames, so that a failed save leaves the old file as it was.
bool writeAtomically(const std::string& path, const std::string& bytes, std::string& why) {
    // The process id keeps two processes saving the same path from sharing one temporary file:
    // "a.ma" saved by process 42 is first written as "a.ma.tmp42".
    std::string temp = path + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    // errno is taken before fclose can change it, so the reason reflects the write or the flush.
    int err = errno;
    // fclose runs even when writing already failed, because it is evaluated before ok, so the
    // handle is closed on every path.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        // When no errno was recorded (err is 0), EIO supplies the message, and the temporary file
        // is removed so a failed save leaves nothing next to the target.
        why = std::strerror(err ? err : EIO);
        std::remove(temp.c_str());
    }
    return ok;
}

// Prefers the detailed message that Access::detail finds on the status and falls back to the
// status's own error string.
std::string reasonOf(const MStatus& s) {
    const std::string* d = Access::detail(s);
    return d ? *d : text(s.errorString());
}

// Shows the message and also returns it with a kFailure status, so the caller's result carries the
// same text.
MStatus failure(const std::string& message) {
    displayError(message);
    return Access::status(MStatus::kFailure, message);
}

class FileCmd : public MPxCommand {
public:
    static void* creator() { return new FileCmd; }
    // -rename, -type and -open take a string; -import reads its file from the positional argument
    // instead, and query mode is only accepted together with -sceneName.
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-f", "-force");
        s.addFlag("-new", "-newFile");
        s.addFlag("-rn", "-rename", MSyntax::kString);
        s.addFlag("-s", "-save");
        s.addFlag("-typ", "-type", MSyntax::kString);
        s.addFlag("-o", "-open", MSyntax::kString);
        s.addFlag("-i", "-import");
        s.addFlag("-sn", "-sceneName");
        s.addArg(MSyntax::kString);
        s.enableQuery();
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        // Query mode answers only the scene name, so other flags given alongside -query are
        // ignored.
        if (db.isQuery()) {
            if (!db.isFlagSet("-sn")) return failure("file: -query needs -sceneName");
            setResult(MString(sceneFileName().c_str()));
            return MStatus();
        }
        const bool force = db.isFlagSet("-f");
        // Each flag test adds 0 or 1; -rename is left out of the count because it may combine with
        // -save.
        int actions = db.isFlagSet("-new") + db.isFlagSet("-s") + db.isFlagSet("-o") + db.isFlagSet("-i");
        if (actions > 1) return failure("file: -new, -save, -open and -import exclude each other");
        std::string type;
        // Read up front because both save and importFile use it.
        if (db.isFlagSet("-typ")) {
            MString t;
            db.getFlagArgument("-typ", 0, t);
            type = text(t);
        }
        if (db.isFlagSet("-new")) return newFile(force);
        if (db.isFlagSet("-o")) {
            MString path;
            db.getFlagArgument("-o", 0, path);
            return open(text(path), force);
        }
        if (db.isFlagSet("-i")) {
            MString path;
            if (!db.getCommandArgument(0, path)) return failure("file: -import needs a file");
            return importFile(text(path), type);
        }
        // -rename without -save only sets the name and returns it; with -save the name is set
        // first, so the save writes to the new path.
        if (db.isFlagSet("-rn")) {
            MString path;
            db.getFlagArgument("-rn", 0, path);
            if (path.length() == 0) return failure("file: -rename needs a file name");
            setSceneFileName(text(path));
            if (!db.isFlagSet("-s")) {
                setResult(path);
                return MStatus();
            }
        }
        if (db.isFlagSet("-s")) return save(type);
        return failure("file: nothing to do");
    }

private:
    static bool unsaved() { return currentScene().modified; }

    // Refuses a modified scene unless forced, and resets the name only after the new scene exists.
    MStatus newFile(bool force) {
        if (unsaved() && !force) return failure("file: the scene has unsaved changes; use -force");
        standin::newScene();
        setSceneFileName("untitled");
        return MStatus();
    }

    // The format comes from -type when given, otherwise from the extension: "shot.ma" with no
    // -type saves ASCII, while the same path with -type "mayaBinary" saves binary.
    MStatus save(const std::string& type) {
        const std::string& path = sceneFileName();
        // A scene still named "untitled" cannot be saved, so a new scene needs -rename first.
        if (path == "untitled") return failure("file: the scene has no name; use -rename");
        SceneFormat format;
        if (type == "mayaAscii" || (type.empty() && endsWith(path, ".ma"))) {
            format = SceneFormat::Ascii;
        } else if (type == "mayaBinary" || (type.empty() && endsWith(path, ".mb"))) {
            format = SceneFormat::Binary;
        } else if (type.empty()) {
            return failure("file: " + path + ": unknown scene type; use -type \"mayaAscii\" or \"mayaBinary\"");
        } else {
            return failure("file: unknown file type \"" + type + "\"");
        }
        std::string bytes, why;
        // writeScene fills bytes before the disk is touched, so a scene that cannot be written
        // leaves the old file as it was; both steps report through why.
        if (!writeScene(format, bytes, why) || !writeAtomically(path, bytes, why))
            return failure("file: " + path + ": cannot save: " + why);
        // Cleared only once the rename has succeeded, so a failed save keeps the unsaved-changes
        // guard of new and open in force.
        currentScene().modified = false;
        setResult(MString(path.c_str()));
        return MStatus();
    }

    // The scene name changes only after loadSceneBytes succeeds, and replace=true lets a complete
    // build become the current scene.
    MStatus open(const std::string& path, bool force) {
        if (path.empty()) return failure("file: -open needs a file");
        if (unsaved() && !force) return failure("file: the scene has unsaved changes; use -force");
        std::string bytes, why;
        if (!readWhole(path, bytes, why)) return failure("file: " + path + ": cannot read: " + why);
        SceneError error;
        if (!loadSceneBytes(bytes, path, true, error))
            return failure("file: " + path + ": " + locationText(error.loc) + ": " + error.reason);
        setSceneFileName(path);
        setResult(MString(path.c_str()));
        return MStatus();
    }

    // An OBJ file becomes a transform named after the file with one mesh shape below it.
    MStatus importFile(const std::string& path, const std::string& type) {
        // Without -type only a ".obj" or ".OBJ" ending is accepted, and any -type other than "OBJ"
        // is refused even for a path ending in ".obj".
        if (type != "OBJ" && !(type.empty() && (endsWith(path, ".obj") || endsWith(path, ".OBJ"))))
            return failure("file: cannot import files of type \"" + type + "\"");
        MStatus s;
        MObject data = readObjFile(path, &s);
        if (!s) return failure("file: " + reasonOf(s));
        // The node name comes from the file name: "/tmp/box-2.final.obj" keeps "box-2", the text
        // before the first dot, and then becomes "box_2".
        size_t slash = path.find_last_of('/');
        std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
        base = base.substr(0, base.find('.'));
        for (char& c : base)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
        // An empty name, or one that starts with a digit, gets the "polySurface" prefix: "3d.obj"
        // gives "polySurface3d".
        if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base = "polySurface" + base;
        Node *transform = nullptr, *shape = nullptr;
        s = buildNode(findNodeType("transform"), transform);
        if (s) s = enterScene(transform, uniqueName(currentScene(), base));
        if (s) s = buildNode(findNodeType("mesh"), shape);
        if (s) {
            // "tri1" has the shape "triShape1".
            const std::string& t = transform->name;
            // digits is where the trailing digits start: "box" gives 3, so its shape is "boxShape"
            // with nothing after it.
            size_t digits = t.find_last_not_of("0123456789") + 1;
            s = enterScene(shape, uniqueName(currentScene(), t.substr(0, digits) + "Shape" + t.substr(digits)), transform);
        }
        if (s) s = writeValue(makePlug(shape, attributeOf(meshGeometryAttribute())), Value::ofData(data));
        // Whatever nodes were already built are destroyed, shape before transform, before the
        // failure is reported.
        if (!s) {
            if (shape) destroyNode(shape);
            if (transform) destroyNode(transform);
            return failure("file: " + path + ": cannot import: " + reasonOf(s));
        }
        MStringArray names;
        names.append(MString(transform->name.c_str()));
        names.append(MString(shape->name.c_str()));
        setResult(names);
        return MStatus();
    }
};

BuiltinCommand fileCmd("file", &FileCmd::creator, &FileCmd::syntaxCreator);

}  // namespace

// save, the query and the reset hook all share this one string; save holds it by reference while
// it works.
const std::string& sceneFileName() { return nameStore(); }
void setSceneFileName(const std::string& path) { nameStore() = path; }

}  // namespace detail
}  // namespace standin
