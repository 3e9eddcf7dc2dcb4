#ifndef TESTS_TOOLS_COMMANDS_COMMANDSUPPORT_H
#define TESTS_TOOLS_COMMANDS_COMMANDSUPPORT_H
// The weight-tool commands registered from the linked plug-in code, so that this program's allocator and
// the stand-in's failure hooks see everything they do, and skinned strips to run them on.

#include "skinnedMesh.h"

#include <maya/MString.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commandtest {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

inline MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

// Registers qvAssignWeights and qvSkinRelax once for the whole program; every test starts on a fresh
// scene (see environment.cpp).
void ensureCommands();

inline SkinnedMesh buildStrip(const SkinnedMeshOptions& options) {
    SkinnedMesh mesh;
    EXPECT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
    return mesh;
}

inline std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) out.push_back(m.text);
    return out;
}

}  // namespace commandtest

#endif
