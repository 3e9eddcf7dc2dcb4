#ifndef TESTS_STANDIN_BUILTINS_FIXTURE_H
#define TESTS_STANDIN_BUILTINS_FIXTURE_H
// The host's graph and DAG commands driven through scripts and MGlobal::executeCommand, over a few
// node types of the tests' own.

#include "commands/commands.h"
#include "graph/graph.h"

#include <gtest/gtest.h>
#include <maya/MMatrix.h>
#include <maya/MStatus.h>

#include <string>
#include <vector>

// Node types (plug-in "builtintests"):
//   btSum:    inputA (a), inputB (b), values (vl[]) doubles; output (out) = their sum; label (lb)
//             string, flag (fl) bool, count (cn) int.
//   btPass:   input (in) -> output (out); `in` passes through to `out` when the node is deleted.
//   btHolder: data (d), a btData value; matrixIn (mi) matrix; link (ln) message.
//   btShape:  a built-in shape type without attributes of its own.
// Data type btData: "count v0 v1 ..." integers; a count of 99 makes the reader throw.

class BuiltinTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs script text with undo on; fails the test when a statement fails.
    void run(const std::string& text);
    // The status of script text (messages are kept).
    MStatus attempt(const std::string& text);
    // The result of one command, as "// Result:" shows it; fails the test when the command fails.
    std::string result(const std::string& command);
    standin::detail::ScriptValue value(const std::string& command);

    // Everything undo must restore: nodes in creation order with their types, names, parents and
    // child positions; stored values; connections in connection order; the selection.
    static std::string sceneState();

    static MMatrix worldMatrix(const std::string& node);
    std::vector<double> numbers(const std::string& command);
};

// Near-equality of matrices for world-matrix checks.
::testing::AssertionResult matricesNear(const MMatrix& a, const MMatrix& b, double tol = 1e-9);

#endif
