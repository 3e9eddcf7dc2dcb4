// standinSnapshot -f path.png [-w 800] [-h 600] [-v "front"|"side"|"top"|"persp"] [objects...]: the host's
// viewport as a picture. The visible (non-intermediate) meshes, or those named, are drawn from their
// output geometry in world space, Gouraud-shaded with one light at the eye, in their vertex colours where
// "displayColors" is on and grey otherwise, framed on their bounding box, and written as an RGB PNG.

#include "commands/commands.h"
#include "plugins/loader.h"
#include "support/object.h"

#include <maya/MArgDatabase.h>
#include <maya/MColorArray.h>
#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPointArray.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace standin {
namespace detail {
namespace {

// Plain double vector for the renderer's own arithmetic, separate from the host's point and vector
// types.
struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(const V3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// A zero vector comes back unchanged, so a vertex that no triangle touches keeps a zero normal and
// is lit by ambient light only.
V3 normalized(const V3& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1.0 / l) : a;
}

// Fallback colour for every vertex of a mesh with displayColors off, and for vertices whose colour
// is unset.
const float GREY = 0.6f;
const float BACKGROUND[3] = {0.18f, 0.18f, 0.2f};
const double AMBIENT = 0.2;

// One mesh ready to draw: world points, triangles, per-vertex colour and normal.
struct DrawMesh {
    // points, colors and normals are indexed by vertex id; triangles holds three vertex ids per
    // triangle.
    std::vector<V3> points;
    std::vector<int> triangles;
    std::vector<V3> colors;
    std::vector<V3> normals;
};

// The camera: an orthonormal frame (right, up, toward the eye) and, for "persp", a perspective divide.
struct View {
    // back points from the scene centre toward the eye; draw projects onto right and up and
    // measures depth along back.
    V3 right, up, back;
    bool perspective = false;
};

// Each view is a fixed frame: "side" puts +x toward the eye with −z to the right, and "top" puts
// +y toward the eye with −z up the screen. An unknown name leaves view untouched and returns
// false.
bool viewNamed(const std::string& name, View& view) {
    if (name == "front") {
        view.right = {1, 0, 0}, view.up = {0, 1, 0}, view.back = {0, 0, 1};
    } else if (name == "side") {
        view.right = {0, 0, -1}, view.up = {0, 1, 0}, view.back = {1, 0, 0};
    } else if (name == "top") {
        view.right = {1, 0, 0}, view.up = {0, 0, -1}, view.back = {0, 1, 0};
    } else if (name == "persp") {
        // In persp the eye lies along (1, 0.8, 1.2) from the centre. right is world up crossed
        // with back, and up = back × right is already unit length because back and right are
        // perpendicular unit vectors.
        view.back = normalized({1, 0.8, 1.2});
        view.right = normalized(cross({0, 1, 0}, view.back));
        view.up = cross(view.back, view.right);
        view.perspective = true;
    } else {
        return false;
    }
    return true;
}

bool readMesh(const MDagPath& path, DrawMesh& out) {
    MStatus s;
    MFnMesh fn(path, &s);
    if (!s) return false;
    MPointArray points;
    // World space applies each shape's transforms, so several meshes share one frame and one
    // bounding box.
    if (!fn.getPoints(points, MSpace::kWorld)) return false;
    MIntArray counts, ids;
    // ids receives three vertex ids per triangle over the whole mesh; the per-face counts are not
    // used.
    if (!fn.getTriangles(counts, ids)) return false;
    const unsigned n = points.length();
    out.points.resize(n);
    for (unsigned i = 0; i < n; i++) out.points[i] = {points[i].x, points[i].y, points[i].z};
    out.triangles.assign(ids.length(), 0);
    for (unsigned i = 0; i < ids.length(); i++) out.triangles[i] = ids[i];

    bool shown = false;
    // shown comes from the node's displayColors plug and gates both reading and applying the
    // vertex colours.
    MFnDependencyNode(path.node()).findPlug("displayColors").getValue(shown);
    MColorArray colors;
    if (shown) fn.getVertexColors(colors);
    out.colors.assign(n, {GREY, GREY, GREY});
    // Only as many colours as both arrays hold are applied, and the remaining vertices stay grey.
    // Channels are clamped to 0..1, e.g. (1.4, 0.5, −0.1) becomes (1, 0.5, 0).
    for (unsigned i = 0; shown && i < n && i < colors.length(); i++) {
        const MColor& c = colors[i];
        if (c.r < 0 && c.g < 0 && c.b < 0) continue;  // unset
        out.colors[i] = {std::clamp<double>(c.r, 0, 1), std::clamp<double>(c.g, 0, 1), std::clamp<double>(c.b, 0, 1)};
    }

    out.normals.assign(n, V3());
    for (size_t t = 0; t + 2 < out.triangles.size(); t += 3) {
        const int a = out.triangles[t], b = out.triangles[t + 1], c = out.triangles[t + 2];
        // The unnormalised face normal has a length of twice the triangle's area, so larger faces
        // weigh more in each vertex sum; its side follows the winding, which the two-sided
        // lighting ignores.
        const V3 face = cross(out.points[b] - out.points[a], out.points[c] - out.points[a]);
        for (int v : {a, b, c}) out.normals[v] = out.normals[v] + face;
    }
    for (V3& normal : out.normals) normal = normalized(normal);
    return true;
}

// The paths to draw: the named objects' shapes, else every non-intermediate mesh.
bool collectMeshes(const MSelectionList& named, std::vector<MDagPath>& paths, std::string& error) {
    MSelectionList list = named;
    // With no names given, every mesh node listed by "ls -type mesh" is drawn.
    if (list.length() == 0) {
        MStringArray names;
        MGlobal::executeCommand("ls -type mesh", names);
        for (unsigned i = 0; i < names.length(); i++) list.add(names[i]);
    }
    for (unsigned i = 0; i < list.length(); i++) {
        MDagPath path;
        // An entry without a DAG path fails the whole command, whether it was named or listed.
        if (!list.getDagPath(i, path)) {
            error = "standinSnapshot: not a mesh";
            return false;
        }
        // A named object that is not a mesh is an error; in the listed case it is skipped.
        if (!path.hasFn(MFn::kMesh)) {
            if (named.length() != 0) {
                error = std::string("standinSnapshot: ") + path.partialPathName().asChar() + " is not a mesh";
                return false;
            }
            continue;
        }
        unsigned shapes = 0;
        path.numberOfShapesDirectlyBelow(shapes);
        // When nothing lies directly below the path (it is itself a shape), the loop runs once
        // with k == 0 and uses the path as it is; otherwise it visits each shape below.
        for (unsigned k = 0; k < shapes || (shapes == 0 && k == 0); k++) {
            MDagPath shape = path;
            if (shapes != 0 && !shape.extendToShapeDirectlyBelow(k)) continue;
            // Non-mesh shapes and intermediate objects are skipped here, since a transform can
            // hold both kinds of shape.
            if (!shape.node().hasFn(MFn::kMesh) || MFnDagNode(shape).isIntermediateObject()) continue;
            // A shape reached twice, for example named both by itself and by its transform, is
            // drawn once.
            if (std::find(paths.begin(), paths.end(), shape) == paths.end()) paths.push_back(shape);
        }
    }
    return true;
}

class Raster {
public:
    // Colour starts as the background and depth as +infinity, so any finite depth wins the first
    // depth test at a pixel.
    Raster(unsigned width, unsigned height)
        : width(width), height(height), rgb(size_t(width) * height * 3), depth(size_t(width) * height,
                                                                              std::numeric_limits<double>::infinity()) {
        for (size_t i = 0; i < size_t(width) * height; i++)
            for (int c = 0; c < 3; c++) rgb[i * 3 + c] = BACKGROUND[c];
    }

    // Screen x, y in pixels, z the distance from the eye; colours already lit.
    void triangle(const V3 p[3], const V3 col[3]) {
        // Twice the signed screen area. Its sign follows the winding, and dividing the edge
        // functions by it keeps the weights positive inside for either winding, so no face is
        // culled.
        const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        // Zero-area triangles, including any seen edge-on, draw nothing.
        if (std::fabs(area) < 1e-12) return;
        // Bounding box of the triangle, clipped to the raster; floor and ceil can widen it by a
        // pixel, and the weight test below drops those extra pixels.
        const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(int(width) - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(int(height) - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) {
                // Coverage and interpolation are sampled at the pixel centre.
                const double px = x + 0.5, py = y + 0.5;
                const double w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                const double w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                const double w2 = 1.0 - w0 - w1;
                // The small negative tolerance lets pixels exactly on a shared edge count for both
                // triangles rather than for neither.
                if (w0 < -1e-9 || w1 < -1e-9 || w2 < -1e-9) continue;
                // Depth is interpolated linearly in screen space, also in persp, where z is the
                // view distance before the divide.
                const double z = w0 * p[0].z + w1 * p[1].z + w2 * p[2].z;
                const size_t i = size_t(y) * width + x;
                // Only a strictly nearer depth wins, so at equal depth the triangle drawn first
                // keeps the pixel.
                if (z >= depth[i]) continue;
                depth[i] = z;
                const V3 c = col[0] * w0 + col[1] * w1 + col[2] * w2;
                rgb[i * 3] = float(c.x), rgb[i * 3 + 1] = float(c.y), rgb[i * 3 + 2] = float(c.z);
            }
        }
    }

    bool writePng(const std::string& path, std::string& error) const {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            error = "standinSnapshot: cannot write " + path;
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        std::vector<png_byte> row(size_t(width) * 3);
        // libpng reports errors by a long jump back here.
        volatile bool ok = png && info;
        // setjmp returns non-zero when libpng jumps back after an error; ok is volatile so that
        // its value survives the jump.
        if (ok && setjmp(png_jmpbuf(png))) ok = false;
        if (ok) {
            png_init_io(png, file);
            png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (unsigned y = 0; y < height; y++) {
                for (size_t i = 0; i < size_t(width) * 3; i++) {
                    // Values are clamped to 0..1 and rounded to 8 bits, e.g. GREY 0.6 becomes 153
                    // and the background's 0.18 becomes 46.
                    const float v = std::clamp(rgb[size_t(y) * width * 3 + i], 0.0f, 1.0f);
                    row[i] = static_cast<png_byte>(std::lround(v * 255.0f));
                }
                png_write_row(png, row.data());
            }
            png_write_end(png, nullptr);
        }
        png_destroy_write_struct(&png, &info);
        // A failing fclose also fails the command, since buffered data may not have reached the
        // file.
        if (std::fclose(file) != 0) ok = false;
        // Every failure, including a libpng error, gives the same message naming the path.
        if (!ok) error = "standinSnapshot: cannot write " + path;
        return ok;
    }

private:
    unsigned width, height;
    std::vector<float> rgb;
    std::vector<double> depth;
};

// Shows the message as an error and returns it in the failure status as well.
MStatus failure(const std::string& message) {
    displayError(message);
    return Access::status(MStatus::kFailure, message);
}

class SnapshotCmd : public MPxCommand {
public:
    static void* creator() { return new SnapshotCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-f", "-file", MSyntax::kString);
        s.addFlag("-w", "-width", MSyntax::kUnsigned);
        s.addFlag("-h", "-height", MSyntax::kUnsigned);
        s.addFlag("-v", "-view", MSyntax::kString);
        // Minimum 0: zero or more objects may follow the flags, and doIt reads them with
        // getObjects.
        s.setObjectType(MSyntax::kSelectionList, 0);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        if (!db.isFlagSet("-f")) return failure("standinSnapshot: give -f path.png");
        MString path;
        db.getFlagArgument("-f", 0, path);
        unsigned width = 800, height = 600;
        if (db.isFlagSet("-w")) db.getFlagArgument("-w", 0, width);
        if (db.isFlagSet("-h")) db.getFlagArgument("-h", 0, height);
        // Both sizes must be 1 to 8192; the raster holds three floats and one double per pixel.
        if (width == 0 || height == 0 || width > 8192 || height > 8192)
            return failure("standinSnapshot: width and height are 1 to 8192");
        MString viewName("persp");
        if (db.isFlagSet("-v")) db.getFlagArgument("-v", 0, viewName);
        View view;
        if (!viewNamed(viewName.asChar(), view))
            return failure(std::string("standinSnapshot: unknown view \"") + viewName.asChar() + "\"");

        MSelectionList named;
        db.getObjects(named);
        std::vector<MDagPath> paths;
        std::string error;
        if (!collectMeshes(named, paths, error)) return failure(error);
        std::vector<DrawMesh> meshes;
        for (const MDagPath& p : paths) {
            DrawMesh m;
            // A mesh whose data cannot be read is left out without failing the command.
            if (readMesh(p, m)) meshes.push_back(std::move(m));
        }

        Raster raster(width, height);
        // If no mesh has points, draw returns early and the PNG is plain background.
        draw(meshes, view, width, height, raster);
        if (!raster.writePng(path.asChar(), error)) return failure(error);
        setResult(path);
        return MStatus();
    }

private:
    static void draw(const std::vector<DrawMesh>& meshes, const View& view, unsigned width, unsigned height,
                     Raster& raster) {
        // The bounding box's centre and radius frame the picture.
        V3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        size_t count = 0;
        for (const DrawMesh& m : meshes)
            for (const V3& p : m.points) {
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
                count++;
            }
        if (count == 0) return;
        const V3 centre = (lo + hi) * 0.5;
        // radius is half the box diagonal, at least 1e-6 so that a single point still frames. The
        // eye sits three radii away, e.g. a 2 × 2 × 2 cube gives radius √3 ≈ 1.73 and eye distance
        // ≈ 5.2.
        const double radius = std::max(1e-6, std::sqrt(dot(hi - lo, hi - lo)) * 0.5);
        const double eyeDistance = radius * 3.0;
        const V3 eye = centre + view.back * eyeDistance;

        // View-plane coordinates of every point, then one scale that fits them all with a margin.
        auto toView = [&](const V3& p) {
            const V3 d = p - centre;
            double x = dot(d, view.right), y = dot(d, view.up);
            // Every point lies within radius of the centre, so z is at least 2 × radius and the
            // perspective divide never meets zero or a negative depth.
            const double z = eyeDistance - dot(d, view.back);
            if (view.perspective) {
                // The divide scales by eyeDistance / z: points at the centre's depth keep their
                // size and nearer ones grow, e.g. z = 2 × radius enlarges by 1.5.
                x *= eyeDistance / z;
                y *= eyeDistance / z;
            }
            return V3{x, y, z};
        };
        // Tiny starting extents avoid dividing by zero when the scene is flat in view or a single
        // point.
        double extentX = 1e-9, extentY = 1e-9;
        for (const DrawMesh& m : meshes)
            for (const V3& p : m.points) {
                const V3 v = toView(p);
                extentX = std::max(extentX, std::fabs(v.x));
                extentY = std::max(extentY, std::fabs(v.y));
            }
        // The tighter axis keeps a 5% margin on each side, e.g. an 800 × 600 picture with extents
        // 2 and 1 gives 0.9 × min(200, 300) = 180 pixels per unit.
        const double scale = 0.9 * std::min(width / (2.0 * extentX), height / (2.0 * extentY));

        for (const DrawMesh& m : meshes) {
            std::vector<V3> screen(m.points.size()), lit(m.points.size());
            for (size_t i = 0; i < m.points.size(); i++) {
                const V3 v = toView(m.points[i]);
                // Screen y grows downward, so the view's up component is subtracted; z is kept for
                // the depth test.
                screen[i] = {width / 2.0 + v.x * scale, height / 2.0 - v.y * scale, v.z};
                // One light at the eye, lighting both faces.
                const V3 toLight = view.perspective ? normalized(eye - m.points[i]) : view.back;
                // fabs lights both sides alike, so meshes with mixed winding are not darkened.
                const double diffuse = std::fabs(dot(m.normals[i], toLight));
                lit[i] = m.colors[i] * (AMBIENT + (1.0 - AMBIENT) * diffuse);
            }
            for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
                const V3 p[3] = {screen[m.triangles[t]], screen[m.triangles[t + 1]], screen[m.triangles[t + 2]]};
                const V3 c[3] = {lit[m.triangles[t]], lit[m.triangles[t + 1]], lit[m.triangles[t + 2]]};
                raster.triangle(p, c);
            }
        }
    }
};

// Hands the command name, creator and syntax to BuiltinCommand.
BuiltinCommand snapshotCmd("standinSnapshot", &SnapshotCmd::creator, &SnapshotCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
