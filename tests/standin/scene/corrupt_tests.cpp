// Opening is all or nothing: a corrupt or truncated file fails with its line or offset and leaves
// the scene, the selection and the undo queue as they were.
#include "fixture.h"

#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include <cstring>

namespace scenetest {
namespace {

// Fixture for refused opens: SetUp builds a scene with something to lose and records its dump and
// undo count, and expectRefused checks that a refused open left both of them, the selection and
// the scene name alone.
class CorruptTest : public SceneTest {
protected:
    // Something to lose: nodes, a selection and an undo entry.
    void SetUp() override {
        SceneTest::SetUp();
        // polyPlane goes through the script layer; create and set below call standin::detail
        // directly, and the assertion after them pins the undo queue at exactly one entry, so a
        // refused open that flushed it or added to it would show.
        ASSERT_TRUE(run("polyPlane -sx 1 -sy 1 -n keep;"));
        create("transform", "kept");
        set("kept.translateY", 4);
        // before_ is the dump every refused open is compared with;
        // EveryTruncationOfABinaryFileFails overwrites it with the dump of a file it has opened.
        before_ = dump();
        undo_ = standin::testing::undoQueueLength();
        ASSERT_EQ(1u, undo_);
    }

    // Joins the active selection strings, each followed by a space, so two selections compare as
    // one string; an empty selection gives "".
    std::string selection() const {
        MSelectionList list;
        MGlobal::getActiveSelectionList(list);
        MStringArray names;
        list.getSelectionStrings(names);
        std::string t;
        for (unsigned i = 0; i < names.length(); ++i) t += std::string(names[i].asChar()) + " ";
        return t;
    }

    // Opens `bytes` written to `file`; expects a failure naming `where` ("line 3") and `reason`, with
    // nothing changed.
    void expectRefused(const std::string& file, const std::string& bytes, const std::string& where,
                       const std::string& reason) {
        // SCOPED_TRACE tags every failure inside with the file and the expected reason, because
        // one test calls this for many cases.
        SCOPED_TRACE(file + " " + where + " " + reason);
        writeFile(file, bytes);
        const std::string selected = selection();
        // Messages are cleared first so that the single error counted below can only come from
        // this open.
        standin::testing::clearMessages();
        // -f is passed so that the refusal comes from the file's contents and not from the unsaved
        // changes SetUp made.
        EXPECT_FALSE(run("file -f -o \"" + path(file) + "\";"));
        std::vector<std::string> e = errors();
        ASSERT_EQ(1u, e.size()) << ::testing::PrintToString(e);
        const std::string prefix = "// Error: file: " + path(file) + ": " + where + ": ";
        EXPECT_EQ(0u, e[0].find(prefix)) << e[0];
        // The reason is searched for only after the prefix, so text that appears in the path
        // cannot satisfy it.
        EXPECT_NE(std::string::npos, e[0].find(reason, prefix.size())) << e[0];
        EXPECT_EQ(" //", e[0].substr(e[0].size() - 3));
        EXPECT_EQ(before_, dump());
        EXPECT_EQ(selected, selection());
        EXPECT_EQ(undo_, standin::testing::undoQueueLength());
        // A refused open must not take the bad file's path as the scene name.
        EXPECT_NE(path(file), standin::detail::sceneFileName());
    }

    // Dump of the scene before any open, compared after each refusal.
    std::string before_;
    unsigned undo_ = 0;
};

const std::string kHeader = "//standin ASCII scene 1\n";

TEST_F(CorruptTest, AsciiStatementsThatCannotBeBuilt) {
    struct Case {
        const char* body;  // after the header, which is line 1
        const char* where;
        const char* reason;
    } cases[] = {
        {"createNode sceneKinds -n \"a\";\nfrobnicate;\n", "line 3", "unknown statement \"frobnicate\""},
        {"createNode noSuchType -n \"a\";\n", "line 2", "unknown node type \"noSuchType\""},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".nope\" 1;\n", "line 3", "no attribute named \"nope\""},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".lb\" 1;\n", "line 3", "needs -type"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".am\" 1 2;\n", "line 3", "1 values left over"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".of\" -type \"double3\" 1 2;\n", "line 3", "too few values"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".am\" abc;\n", "line 3", "is not a number"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".am\" -type \"noSuchData\" 1;\n", "line 3",
         "unknown data type \"noSuchData\""},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".vs[0:4000000000]\" 1;\n", "line 3",
         "names more plugs than it has values"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".rs\" 1;\n", "line 3", "computed"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".bl\" -type \"sceneBlob\" 1 2 {\"x\"} 0;\n", "line 3",
         "the sceneBlob reader failed"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".bl\" -type \"sceneBlob\" 1 1 {\"x\"} 0 9;\n", "line 3",
         "the sceneBlob reader used 4 of 5 tokens"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".am\" -type \"sceneBlob\" 1 1 {\"x\"} 0;\n", "line 3",
         "does not hold sceneBlob values"},
        {"createNode sceneKinds -n \"a\";\ncreateNode sceneKinds -n \"a\";\n", "line 3", "defined twice"},
        {"createNode joint -n \"j\" -p \"later\";\ncreateNode transform -n \"later\";\n", "line 2",
         "is not defined before it"},
        {"createNode sceneKinds -n \"a\";\ncreateNode joint -n \"j\" -p \"a\";\n", "line 3", "a DAG parent must be"},
        {"createNode sceneKinds -n \"a\";\nconnectAttr \"a.nope\" \"a.am\";\n", "line 3", "connectAttr \"a.nope\""},
        {"createNode sceneKinds -n \"a\";\nconnectAttr \"a.am\" \"a.rs\";\n", "line 3", "connectAttr"},
        {"createNode sceneKinds -n \"a\";\nconnectAttr \"a.am\" \"b.am\";\n", "line 3", "no object named \"b\""},
        {"requires \"nowhere\" \"1.0\";\n", "line 2", "required plug-in \"nowhere\" is not loaded"},
        {"\tsetAttr \".am\" 1;\n", "line 2", "setAttr before any createNode"},
        {"createNode sceneKinds -n \"a\"\n", "line 2", "missing \";\""},
        {"createNode sceneKinds -n \"a;\n", "line 2", "unterminated string"},
        {"createNode sceneKinds -n \"a\\q\";\n", "line 2", "unknown escape"},
        {"createNode sceneKinds -n \"a\";\n\tsetAttr \".bl\" -type \"sceneBlob\" 1 1 {\"x\" 0;\n", "line 3",
         "expected \",\" or \"}\""},
        {"/* never closed\ncreateNode transform;\n", "line 2", "unterminated comment"},
        {"createNode sceneKinds -bogus;\n", "line 2", "unknown flag -bogus"},
        {"createNode sceneKinds -n \"bad name\";\n", "line 2", "invalid node name"},
    };
    // Each case writes its own file, case0.ma, case1.ma and so on, so the trace names the case
    // that failed.
    int i = 0;
    for (const Case& c : cases) expectRefused("case" + std::to_string(i++) + ".ma", kHeader + c.body, c.where, c.reason);
}

TEST_F(CorruptTest, AsciiReaderLeavingTokensFailsTheOpen) {
    // With asciiStopsEarly, readASCII returns success after the version, count and array but
    // before the tail, so 3 of the 4 tokens are used; the open must still fail.
    BlobData::asciiStopsEarly = true;
    expectRefused("short.ma", kHeader + "createNode sceneKinds -n \"a\";\n\tsetAttr \".bl\" -type \"sceneBlob\" 1 1 {\"x\"} 0;\n",
                  "line 3", "the sceneBlob reader used 3 of 4 tokens");
}

TEST_F(CorruptTest, HeadersAndUnknownForms) {
    // The version appears in the message with the leading space it has in the header line (" 2").
    expectRefused("v2.ma", "//standin ASCII scene 2\n", "line 1", "unsupported scene version \" 2\"");
    // A file without the header is not recognised as a scene, and the error gives byte offset 0
    // rather than a line.
    expectRefused("junk.ma", "createNode transform;\n", "offset 0", "not a scene file");
    expectRefused("empty.mb", "", "offset 0", "not a scene file");
    // The 8 bytes are "STBS" and then a u32 of 9, so the magic is accepted and the format number
    // at offset 4 is refused.
    expectRefused("v9.mb", std::string("STBS\x09\0\0\0", 8), "offset 4", "unsupported scene format 9");
}

// Little-endian pieces of hand-made binary files.
std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string u64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string f64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
// Length-prefixed string: str("a") is 4 + 1 = 5 bytes and str("") is 4.
std::string str(const std::string& s) { return u32(static_cast<uint32_t>(s.size())) + s; }
// A chunk is a 4-byte tag, a u64 payload length and the payload, so an empty chunk such as end()
// is 12 bytes.
std::string chunk(const char* tag, const std::string& payload) { return std::string(tag, 4) + u64(payload.size()) + payload; }
// The header is 8 bytes, so the first chunk of every hand-made file starts at offset 8.
std::string head() { return std::string("STBS", 4) + u32(1); }
std::string end() { return chunk("END ", ""); }
// NODE payload is type, name, an empty third string, then any nested ATTR chunks;
// node("sceneKinds", "a") is 12 + 14 + 5 + 4 = 35 bytes, so after head() it ends at 43.
std::string node(const std::string& type, const std::string& name, const std::string& attrs = "") {
    return chunk("NODE", str(type) + str(name) + str("") + attrs);
}
// ATTR payload is the plug string, one kind byte and the raw value bytes.
std::string attr(const std::string& plug, uint8_t kind, const std::string& value) {
    return chunk("ATTR", str(plug) + std::string(1, static_cast<char>(kind)) + value);
}

// The expected offsets follow from those sizes: the NODE chunk is at 8, its first nested ATTR at
// 43, and in attr("am", ...) the kind byte is at 61 and the value starts at 62. Bytes that cannot
// be read are reported where they start (70 for the "x" after an 8-byte double; 94 = 62 + 4 + 24 +
// 4 after one point and a face count), while a value that reads but does not fit its attribute is
// reported at the ATTR chunk (43), and an unknown node type at the NODE chunk (8).
TEST_F(CorruptTest, BinaryRecordsThatCannotBeRead) {
    // The same 23 bytes node() would put in a NODE payload, written by hand so that cases can
    // follow them with a raw chunk or a bogus length.
    const std::string kinds = str("sceneKinds") + str("a") + str("");
    struct Case {
        std::string bytes;
        std::string where;
        const char* reason;
    } cases[] = {
        {head() + node("sceneKinds", "a"), "offset 43", "truncated: no END chunk"},
        {head() + end() + node("sceneKinds", "a"), "offset 20", "data after the END chunk"},
        {head() + chunk("END ", "x") + end(), "offset 8", "END chunk with a payload"},
        {head() + chunk("JUNK", "") + end(), "offset 8", "unknown chunk \"JUNK\""},
        {head() + chunk("\x01\x02zz", "") + end(), "offset 8", "unknown chunk \"\\x01\\x02zz\""},
        {head() + "NODE" + u64(~0ull) + kinds, "offset 8", "runs past its end"},
        {head() + "NO", "offset 8", "truncated chunk header"},
        {head() + chunk("NODE", u32(0x7FFFFFFF) + "x") + end(), "offset 20", "string length 2147483647 runs past"},
        {head() + chunk("NODE", kinds + chunk("ATTX", "")) + end(), "offset 43", "unknown chunk \"ATTX\" in a NODE"},
        {head() + node("sceneKinds", "a", attr("am", 3, f64(1) + "x")) + end(), "offset 70", "1 unexpected bytes"},
        {head() + node("sceneKinds", "a", attr("am", 3, "abc")) + end(), "offset 62", "truncated numbers"},
        {head() + node("sceneKinds", "a", attr("am", 42, "")) + end(), "offset 61", "unknown value kind 42"},
        {head() + node("sceneKinds", "a", attr("fl", 1, "\x07")) + end(), "offset 62", "bad boolean 7"},
        {head() + node("sceneKinds", "a", attr("vs", 8, u32(0) + u32(0xFFFFFFF0))) + end(), "offset 70",
         "truncated numbers"},
        {head() + node("sceneKinds", "a", attr("vs", 8, u32(0xFFFFFFF0) + u32(0x20))) + end(), "offset 62",
         "bad index run"},
        {head() + node("sceneKinds", "a", attr("sh", 7, u32(0xFFFFFFFF))) + end(), "offset 66",
         "truncated mesh points"},
        {head() + node("sceneKinds", "a", attr("sh", 7, u32(1) + f64(0) + f64(0) + f64(0) + u32(0x7FFFFFFF))) + end(),
         "offset 94", "truncated mesh face counts"},
        {head() + node("sceneKinds", "a", attr("sh", 7, u32(1) + f64(0) + f64(0) + f64(0) + u32(1) + u32(3) +
                                                        u32(0) + u32(0) + u32(0) + u32(0) + u32(0xFFFFFFFF))) + end(),
         "offset 62", "bad mesh"},
        {head() + node("sceneKinds", "a", attr("bl", 9, str("sceneBlob") + str("\1\0\0\0"))) + end(), "offset 43",
         "the sceneBlob reader failed"},
        {head() + node("sceneKinds", "a", attr("am", 9, str("sceneBlob") + str(""))) + end(), "offset 43",
         "does not hold sceneBlob values"},
        {head() + node("sceneKinds", "a", attr("vs[0:3]", 3, f64(1))) + end(), "offset 43", "index ranges"},
        {head() + node("sceneKinds", "a", attr("nope", 3, f64(1))) + end(), "offset 43", "no attribute named"},
        {head() + node("sceneKinds", "a", attr("lb", 3, f64(1))) + end(), "offset 43", "wrong kind"},
        {head() + node("sceneKinds", "a", attr("am", 4, f64(1) + f64(2) + f64(3))) + end(), "offset 43",
         "not a numeric triple"},
        {head() + node("sceneKinds", "a", attr("am", 8, u32(0) + u32(1) + f64(1))) + end(), "offset 43",
         "not an array of values"},
        {head() + node("noSuch", "a") + end(), "offset 8", "unknown node type"},
        {head() + chunk("REQR", str("nowhere") + str("1")) + end(), "offset 8", "required plug-in \"nowhere\""},
        {head() + node("sceneKinds", "a") + chunk("CONN", str("a.am") + str("a.rs")) + end(), "offset 43",
         "connectAttr \"a.am\" \"a.rs\""},
    };
    // Each case gets its own .mb file, named by its position in the table.
    int i = 0;
    for (const Case& c : cases) expectRefused("case" + std::to_string(i++) + ".mb", c.bytes, c.where, c.reason);
}

// Every proper prefix of a saved binary file, down to zero bytes, must fail and leave the scene
// opened from the full file unchanged.
TEST_F(CorruptTest, EveryTruncationOfABinaryFileFails) {
    buildRichScene();
    // Reopening the saved file below makes before_ the dump of the file as read back, not of the
    // scene as built.
    ASSERT_TRUE(run("file -rn \"" + path("full.mb") + "\"; file -s;"));
    const std::string full = readFile("full.mb");
    ASSERT_TRUE(run("file -f -o \"" + path("full.mb") + "\";"));
    before_ = dump();
    // n stops at size - 1, so the loop never opens the whole file.
    for (size_t n = 0; n < full.size(); ++n) {
        writeFile("cut.mb", full.substr(0, n));
        ASSERT_FALSE(run("file -f -o \"" + path("cut.mb") + "\";")) << "cut at " << n;
        ASSERT_EQ(before_, dump()) << "cut at " << n;
    }
}

// ASCII has no end marker: a cut right after a statement is a shorter scene; any other cut fails.
TEST_F(CorruptTest, TruncatedAsciiFilesFailUnlessCutBetweenStatements) {
    buildRichScene();
    ASSERT_TRUE(run("file -rn \"" + path("full.ma") + "\"; file -s;"));
    const std::string full = readFile("full.ma");
    ASSERT_TRUE(run("file -f -o \"" + path("full.ma") + "\";"));
    const std::string rich = dump();
    unsigned opened = 0;
    for (size_t n = 0; n < full.size(); ++n) {
        std::string cut = full.substr(0, n);
        // last is the last byte that is not a space, tab or newline, or npos when the cut holds
        // only those or nothing.
        size_t last = cut.find_last_not_of(" \t\n");
        bool inString = false;
        // Tracks whether the cut ends inside a quoted string; inside one a backslash skips the
        // next byte, so an escaped quote does not close it.
        for (size_t k = 0; k < cut.size(); ++k) {
            if (cut[k] == '\\' && inString) ++k;
            else if (cut[k] == '"') inString = !inString;
        }
        // A cut is a boundary when it is outside a string and its last non-blank byte is a ";" or
        // the last byte of the 23-byte header text, that is last == 22.
        bool boundary = !inString && last != std::string::npos &&
                        (cut[last] == ';' || last + 1 == strlen("//standin ASCII scene 1"));
        writeFile("cut.ma", cut);
        const bool ok = run("file -f -o \"" + path("cut.ma") + "\";");
        if (ok) {
            // A cut that opened must be a boundary; reopening full.ma then restores the rich scene
            // so that the next failing cut is compared with it.
            ++opened;
            ASSERT_TRUE(boundary) << "cut at " << n << " opened: ..." << cut.substr(cut.size() > 40 ? cut.size() - 40 : 0);
            ASSERT_TRUE(run("file -f -o \"" + path("full.ma") + "\";"));
        } else {
            // Within the first 30 bytes a boundary cut, such as one at the end of the header, may
            // still fail; past that every boundary cut must open. Every failing cut must leave the
            // rich scene as it was.
            ASSERT_FALSE(boundary && n > 30) << "cut at " << n;
            ASSERT_EQ(rich, dump()) << "cut at " << n;
        }
    }
    // More than 20 cuts must have opened, so the boundary rule is exercised and not only the
    // failure path.
    EXPECT_GT(opened, 20u);
}

}  // namespace
}  // namespace scenetest
