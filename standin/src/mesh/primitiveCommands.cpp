// polyPlane, polyCube, polySphere, polyCylinder: a transform and a mesh shape whose geometry holds
// the primitive (no history node). They select the new transform and return (transform, shape).

#include "graph/graph.h"
#include "mesh/data.h"
#include "mesh/build.h"
#include "plugins/loader.h"

#include <maya/MArgDatabase.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include <cctype>

namespace standin {
namespace detail {
namespace {

// Four builtin commands, polyPlane, polyCube, polySphere and polyCylinder, all share PolyCommand,
// and the create<kind> factory fixes each instance to one Primitive kind. makeSyntax offers only
// the flags that kind uses. doIt sets the kind's defaults, reads the given flags and builds the
// geometry through the poly*Data functions. Only then does it change the scene, recording a
// transform and a child mesh shape in an EditList. The new transform becomes the active selection,
// and the earlier selection is kept so undoIt can restore it; redoIt replays the edits and selects
// again.
enum class Primitive { plane, cube, sphere, cylinder };

// Holds every value any kind can take. Plane ignores depth and radius, cube ignores radius, sphere
// uses only radius, sx and sy, and cylinder ignores width, depth and sz.
struct Parameters {
    double width = 1, height = 1, depth = 1, radius = 1;
    int sx = 1, sy = 1, sz = 1;
};

// "pCube1" -> "pCubeShape1", "box" -> "boxShape".
std::string shapeNameFor(const std::string& transform) {
    // Trailing digits are cut off and "Shape" goes in front of them. A name made only of digits,
    // such as "12", becomes "Shape12".
    size_t end = transform.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(transform[end - 1]))) --end;
    return transform.substr(0, end) + "Shape" + transform.substr(end);
}

class PolyCommand : public MPxCommand {
public:
    explicit PolyCommand(Primitive kind) : kind_(kind) {}

    // Flags by kind: radius for sphere and cylinder, width for plane and cube, height for all but
    // sphere, depth and -sz for cube only, and -sx, -sy and -n for every kind.
    static MSyntax makeSyntax(Primitive kind) {
        MSyntax s;
        if (kind == Primitive::sphere || kind == Primitive::cylinder) s.addFlag("-r", "-radius", MSyntax::kDouble);
        if (kind != Primitive::sphere) {
            if (kind != Primitive::cylinder) s.addFlag("-w", "-width", MSyntax::kDouble);
            s.addFlag("-h", "-height", MSyntax::kDouble);
        }
        if (kind == Primitive::cube) s.addFlag("-d", "-depth", MSyntax::kDouble);
        s.addFlag("-sx", "-subdivisionsX", MSyntax::kLong);
        s.addFlag("-sy", "-subdivisionsY", MSyntax::kLong);
        if (kind == Primitive::cube) s.addFlag("-sz", "-subdivisionsZ", MSyntax::kLong);
        s.addFlag("-n", "-name", MSyntax::kString);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        Parameters p;
        const char* base = "pPlane";
        switch (kind_) {
            // Defaults that differ from Parameters: plane 10 by 10, sphere 20 by 20, cylinder
            // height 2 and 20 around. Cube keeps 1 in every field.
            case Primitive::plane: p.sx = p.sy = 10; break;
            case Primitive::cube: base = "pCube"; break;
            // The comma operator runs both assignments in order within a single case.
            case Primitive::sphere: base = "pSphere", p.sx = p.sy = 20; break;
            case Primitive::cylinder: base = "pCylinder", p.height = 2, p.sx = 20; break;
        }
        struct DoubleFlag {
            const char* flag;
            double* value;
        };
        struct IntFlag {
            const char* flag;
            int* value;
        };
        // A flag that was not given keeps its default. If reading a flag fails, that status is
        // returned at once through s.
        for (const DoubleFlag& f : {DoubleFlag{"-w", &p.width}, DoubleFlag{"-h", &p.height}, DoubleFlag{"-d", &p.depth},
                                    DoubleFlag{"-r", &p.radius}})
            if (db.isFlagSet(f.flag) && !(s = db.getFlagArgument(f.flag, 0, *f.value))) return s;
        for (const IntFlag& f : {IntFlag{"-sx", &p.sx}, IntFlag{"-sy", &p.sy}, IntFlag{"-sz", &p.sz}})
            if (db.isFlagSet(f.flag) && !(s = db.getFlagArgument(f.flag, 0, *f.value))) return s;
        MString name;
        if (db.isFlagSet("-n") && !(s = db.getFlagArgument("-n", 0, name))) return s;

        // Everything is checked before the scene changes.
        MObject data;
        // The geometry is built first because its size and subdivision checks can fail, and such a
        // failure returns before any node exists.
        switch (kind_) {
            case Primitive::plane: data = polyPlaneData(p.width, p.height, p.sx, p.sy, &s); break;
            case Primitive::cube: data = polyCubeData(p.width, p.height, p.depth, p.sx, p.sy, p.sz, &s); break;
            case Primitive::sphere: data = polySphereData(p.radius, p.sx, p.sy, &s); break;
            case Primitive::cylinder: data = polyCylinderData(p.radius, p.height, p.sx, p.sy, &s); break;
        }
        if (!s) return s;
        // Without -n, a unique name is made from the base, such as "pCube". A -n name is used as
        // written and only checked for validity.
        std::string transformName = name.length() > 0 ? std::string(name.asChar()) : uniqueName(currentScene(), base, true);
        if (!isValidName(transformName))
            return Access::status(MStatus::kInvalidParameter, "invalid name \"" + transformName + "\"");

        Node *transform = nullptr, *shape = nullptr;
        s = edits_.createNode("transform", transformName, nullptr, &transform);
        // Each step runs only if the one before succeeded. The shape is parented under the
        // transform and named from the transform's name.
        if (s) s = edits_.createNode("mesh", shapeNameFor(transform->name), transform, &shape);
        if (s) s = edits_.setValue(makePlug(shape, attributeOf(meshGeometryAttribute())), Value::ofData(data));
        if (!s) {
            // On failure, the edits already recorded are undone, so no transform is left behind
            // without its shape.
            edits_.undo();
            return s;
        }
        transform_ = transform->mobject();
        // The selection is saved just before it is replaced, so undoIt can put it back.
        previousSelection_ = activeSelection();
        select();
        MStringArray result;
        result.append(MString(transform->name.c_str()));
        result.append(MString(shape->name.c_str()));
        setResult(result);
        return s;
    }

    MStatus undoIt() override {
        // Restores the selection that was active before doIt or redoIt, then reverts the recorded
        // node edits.
        activeSelection() = previousSelection_;
        edits_.undo();
        return MStatus();
    }

    MStatus redoIt() override {
        MStatus s = edits_.redo();
        if (!s) return s;
        // The selection is captured again because it may have changed since undoIt restored it.
        previousSelection_ = activeSelection();
        select();
        return s;
    }

    bool isUndoable() const override { return true; }

private:
    void select() {
        MSelectionList list;
        list.add(transform_);
        activeSelection() = list;
    }

    Primitive kind_;
    EditList edits_;
    MObject transform_;
    MSelectionList previousSelection_;
};

// Each kind gets its own factory and syntax function, made as plain function pointers that
// BuiltinCommand can take.
template <Primitive kind>
void* create() {
    return new PolyCommand(kind);
}
template <Primitive kind>
MSyntax syntaxOf() {
    return PolyCommand::makeSyntax(kind);
}

// Each file-scope BuiltinCommand pairs a command name with the factory and syntax function for its
// kind.
BuiltinCommand polyPlaneCommand("polyPlane", &create<Primitive::plane>, &syntaxOf<Primitive::plane>);
BuiltinCommand polyCubeCommand("polyCube", &create<Primitive::cube>, &syntaxOf<Primitive::cube>);
BuiltinCommand polySphereCommand("polySphere", &create<Primitive::sphere>, &syntaxOf<Primitive::sphere>);
BuiltinCommand polyCylinderCommand("polyCylinder", &create<Primitive::cylinder>, &syntaxOf<Primitive::cylinder>);

}  // namespace
}  // namespace detail
}  // namespace standin
