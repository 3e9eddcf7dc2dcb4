#ifndef STANDIN_MESH_TEXT_H
#define STANDIN_MESH_TEXT_H
// The token form of a mesh value in scripts and ASCII scenes (after `-type "mesh"`):
//   v <n> (x y z)*n  f <m> (count ids...)*m  uv <k> (name <nuv> (u v)*nuv id*faceVertices)*k  cur <i>
// with -1 for a face vertex without UV and cur -1 for no current set.

#include "mesh/data.h"

#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <string>
#include <vector>

namespace standin {
namespace detail {

// New mesh data from tokens[pos...]; pos ends after the last token used. Quoted set names may
// keep their quotes. Malformed: kInvalidParameter naming the token, pos unchanged.
MStatus parseMeshTokens(const std::vector<std::string>& tokens, size_t& pos, MObject& out);
// The tokens of a mesh (numbers with 17 significant digits, set names quoted).
void meshTokens(const MeshData& mesh, std::vector<std::string>& out);

}  // namespace detail
}  // namespace standin

#endif
