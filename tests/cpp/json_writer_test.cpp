/*
 * Tests the JSON writer: string escaping, float formatting, serialisation of a whole
 * ResultDocument with write_json, and build_document, which reads a KnowledgeGraph plus phase
 * timings into that document. The str and flt helpers wrap the appending encoders so each case
 * compares one freshly encoded value. The document tests check the fixed top-level key order, the
 * absence of any whitespace outside strings, null for missing or non-finite values, and
 * byte-sorted output for the timing and language maps. The build tests check which graph entries
 * become files and counts, and that communities and processes keep the order they were added in.
 */
#include "output/json_writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace vantrell {
namespace {

// append_json_string appends to its buffer, so starting from an empty string isolates the encoding
// of one value, surrounding quotes included.
std::string str(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string flt(double value) {
    std::string out;
    append_json_float(out, value);
    return out;
}

// Only the quote, the backslash and bytes below 0x20 are escaped: the five with short forms use
// them, the rest use six-character lowercase hex escapes. Slash, 0x7f and multi-byte UTF-8 pass
// through unchanged.
TEST(JsonString, EscapesExactlyTheReservedCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {std::string("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01", 1), "\"\\u0001\""},
        {std::string("\x1f", 1), "\"\\u001f\""},
        {std::string("\x0b", 1), "\"\\u000b\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"a/b", "\"a/b\""},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"", "\"\""},
    };
    // Streaming c.input names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(str(c.input), c.expected) << c.input;
}

TEST(JsonString, InvalidUtf8IsRepairedSoTheTextAlwaysDecodes) {
    // The literals are split after the hex escapes so that the following b is not read by the
    // compiler as another hex digit of the same escape.
    EXPECT_EQ(str("a\xff" "b"), "\"a\xef\xbf\xbd" "b\"");
}

// Each value is written as the shortest text that reads back as the same double, with ".0" added
// to integral values so they stay floats. Negative zero keeps its sign, and 0.1 + 0.2 needs all
// seventeen digits to round-trip.
TEST(JsonFloat, AlwaysReadsBackAsTheSameFloat) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {1.0, "1.0"},     {0.85, "0.85"}, {0.0, "0.0"},       {-0.0, "-0.0"},      {100.0, "100.0"},
        {0.1 + 0.2, "0.30000000000000004"}, {2.5, "2.5"},     {12.4, "12.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(flt(c.value), c.expected) << c.value;
}

TEST(JsonFloat, ExtremeMagnitudesKeepAFractionOrExponentAndRoundTrip) {
    // Very large and very small magnitudes must still carry a '.' or an 'e' so a reader takes them
    // as floats, and strtod must give back the exact double.
    for (const double v : {1e300, 5e-324, 1e16, 123456789012345678.0, std::numeric_limits<double>::max(), 1e-7}) {
        const std::string text = flt(v);
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

// JSON has no literal for NaN or either infinity, so all three are written as null.
TEST(JsonFloat, NonFiniteValuesAreNull) {
    EXPECT_EQ(flt(std::nan("")), "null");
    EXPECT_EQ(flt(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(flt(-std::numeric_limits<double>::infinity()), "null");
}

// Fields left unset give null for commit_hash, {} for the maps and [] for every list, and the
// duration 2.0 keeps its ".0". The expected string also fixes the order of every top-level and
// metadata key.
TEST(WriteJson, EmptyDocumentIsCompactAndComplete) {
    ResultDocument doc;
    doc.metadata.repo_name = "r";
    doc.metadata.repo_path = "/x/r";
    doc.metadata.analysed_at = "2024-01-02T03:04:05+00:00";
    doc.metadata.vantrell_version = "0.3.3";
    doc.metadata.analysis_duration_ms = 2.0;
    EXPECT_EQ(write_json(doc),
              "{\"version\":\"1.0\",\"metadata\":{\"repo_name\":\"r\",\"repo_path\":\"/x/r\","
              "\"analysed_at\":\"2024-01-02T03:04:05+00:00\",\"vantrell_version\":\"0.3.3\",\"commit_hash\":null,"
              "\"analysis_duration_ms\":2.0,\"phase_timings\":{}},"
              "\"stats\":{\"files\":0,\"folders\":0,\"symbols\":0,\"calls\":0,\"imports\":0,\"communities\":0,"
              "\"processes\":0,\"languages\":{}},"
              "\"structure\":{\"files\":[],\"folders\":[]},\"symbols\":[],"
              "\"imports\":{\"file_imports\":[],\"project_references\":[],\"package_references\":[]},"
              "\"calls\":[],\"communities\":[],\"processes\":[]}");
}

// Both maps are given out of order and must come out sorted by bytes: "C" sorts before "C++"
// because a shorter prefix comes first, and calls < parsing < structure. The symbol's fields are
// written in a fixed order (line before visibility) that differs from the constructor's order.
TEST(WriteJson, EntriesKeepTheirKeyOrderAndMapsAreSortedByBytes) {
    ResultDocument doc;
    doc.metadata.commit_hash = "0123456789ab";
    doc.metadata.phase_timings = {{"structure", 0.5}, {"parsing", 1.0}, {"calls", 0.25}};
    doc.stats.languages = {{"Python", 2}, {"C++", 1}, {"C", 3}};
    doc.files = {FileEntry{"a.py", "Python", 10, 2}, FileEntry{"README", std::nullopt, 3, 1}};
    doc.folders = {FolderEntry{"pkg", 4}};
    doc.symbols = {StoredSymbol{"a.py:f", "f\"\t\xc3\xa9", SymbolKind::Function, "a.py", Visibility::Public,
                                std::nullopt, "Python", 3, true}};
    doc.file_imports = {FileImport{"a.py", "b.py", "import b"}};
    doc.project_references = {ProjectRef{"a.csproj", "b.csproj", "ProjectReference"}};
    doc.package_references = {PackageRef{"a.csproj", "Pkg", "1.2"}};
    doc.calls = {CallRow{"a.py:f", "b.py:g", CallEdge{CallReason::ImportResolved, 0.9, 7}}};
    doc.communities = {CommunityEntry{"community_0", "pkg", {"x", "y"}, "Python", 1.0}};
    // A NaN total_confidence must appear as null, just as a bare non-finite float does.
    doc.processes = {ProcessEntry{"process_0", "x", "y", {"x", "y"}, "intra_community", std::nan("")}};
    const std::string json = write_json(doc);
    const auto has = [&](std::string_view piece) { return json.find(piece) != std::string::npos; };
    EXPECT_TRUE(has("\"commit_hash\":\"0123456789ab\""));
    EXPECT_TRUE(has("\"phase_timings\":{\"calls\":0.25,\"parsing\":1.0,\"structure\":0.5}"));
    EXPECT_TRUE(has("\"languages\":{\"C\":3,\"C++\":1,\"Python\":2}"));
    EXPECT_TRUE(has("\"files\":[{\"path\":\"a.py\",\"language\":\"Python\",\"size\":10,\"lines\":2},"
                    "{\"path\":\"README\",\"language\":null,\"size\":3,\"lines\":1}]"));
    EXPECT_TRUE(has("\"folders\":[{\"path\":\"pkg\",\"file_count\":4}]"));
    EXPECT_TRUE(has("\"symbols\":[{\"id\":\"a.py:f\",\"name\":\"f\\\"\\t\xc3\xa9\",\"type\":\"Function\","
                    "\"file\":\"a.py\",\"line\":3,\"visibility\":\"public\",\"exported\":true,\"parent\":null,"
                    "\"language\":\"Python\"}]"));
    EXPECT_TRUE(has("\"file_imports\":[{\"from\":\"a.py\",\"to\":\"b.py\",\"statement\":\"import b\"}]"));
    EXPECT_TRUE(has("\"project_references\":[{\"from\":\"a.csproj\",\"to\":\"b.csproj\",\"type\":\"ProjectReference\"}]"));
    EXPECT_TRUE(has("\"package_references\":[{\"project\":\"a.csproj\",\"package\":\"Pkg\",\"version\":\"1.2\"}]"));
    // The tier is written although CallEdge is given only a reason, a confidence and a line.
    EXPECT_TRUE(has("\"calls\":[{\"from\":\"a.py:f\",\"to\":\"b.py:g\",\"confidence\":0.9,\"tier\":\"A\","
                    "\"reason\":\"import-resolved\",\"line\":7}]"));
    EXPECT_TRUE(has("\"communities\":[{\"id\":\"community_0\",\"label\":\"pkg\",\"members\":[\"x\",\"y\"],"
                    "\"cohesion\":1.0,\"primary_language\":\"Python\"}]"));
    EXPECT_TRUE(has("\"processes\":[{\"id\":\"process_0\",\"entry\":\"x\",\"terminal\":\"y\",\"steps\":[\"x\",\"y\"],"
                    "\"type\":\"intra_community\",\"total_confidence\":null}]"));
    // Walks the output tracking whether it is inside a string, so that whitespace only fails the
    // test outside strings; the escaped flag stops a backslash-quote pair from ending the string
    // early.
    bool in_string = false, escaped = false;
    for (const char c : json) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') in_string = true;
        EXPECT_TRUE(c != ' ' && c != '\n' && c != '\t' && c != '\r') << json;
    }
}

// gen.py is only the target of an import, yet it becomes a fourth file entry after the three added
// ones. stats.imports counts the one file import but not the project or package reference.
// Languages list Python and Rust once each, so neither notes.txt nor gen.py contributes a
// language.
TEST(BuildDocument, ReadsTheGraphAndCountsOnlyFileImports) {
    const auto owner = std::make_shared<KnowledgeGraph>();
    KnowledgeGraph& g = *owner;
    g.add_file(FileEntry{"b.py", std::string("Python"), 5, 1});
    g.add_file(FileEntry{"a.rs", std::string("Rust"), 5, 1});
    g.add_file(FileEntry{"notes.txt", std::nullopt, 5, 1});
    g.add_folder(FolderEntry{"pkg", 0});
    g.add_file_import(FileImport{"b.py", "gen.py", "import gen"});
    g.add_project_reference(ProjectRef{"a.csproj", "b.csproj", "ProjectReference"});
    g.add_package_reference(PackageRef{"a.csproj", "Pkg", "1.0"});
    AnalysisConfig config;
    // The path does not exist, so it is kept as given and no commit hash can be found.
    config.repo_path = "/nonexistent/vantrell/repo";
    const ResultDocument doc = build_document(config, owner, {{"structure", 0.1}}, 3.25);
    ASSERT_EQ(doc.files.size(), 4u);
    EXPECT_EQ(doc.files[3].path, "gen.py");
    EXPECT_EQ(doc.stats.files, 4u);
    EXPECT_EQ(doc.stats.folders, 1u);
    EXPECT_EQ(doc.stats.imports, 1u);
    EXPECT_EQ(doc.project_references.size(), 1u);
    EXPECT_EQ(doc.package_references.size(), 1u);
    using Lang = std::pair<std::string, std::uint64_t>;
    EXPECT_EQ(doc.stats.languages, (std::vector<Lang>{{"Python", 1}, {"Rust", 1}}));
    EXPECT_EQ(doc.metadata.repo_path, "/nonexistent/vantrell/repo");
    EXPECT_EQ(doc.metadata.repo_name, "repo");
    // The duration 3.25 is rounded half away from zero to one decimal, giving 3.3.
    EXPECT_EQ(doc.metadata.analysis_duration_ms, 3.3);
    EXPECT_FALSE(doc.metadata.commit_hash.has_value());
}

// Twelve entries are used because byte order would put community_10 and community_11 before
// community_2; the expected ids in numeric order show that no sort is applied.
TEST(BuildDocument, CommunitiesAndProcessesComeInCreationOrder) {
    const auto owner = std::make_shared<KnowledgeGraph>();
    KnowledgeGraph& g = *owner;
    for (int i = 0; i < 12; ++i) {
        g.add_community(CommunityEntry{"community_" + std::to_string(i), "l", {}, "Python", 0.5});
        g.add_process(ProcessEntry{"process_" + std::to_string(i), "a", "b", {}, "t", 0.5});
    }
    const ResultDocument doc = build_document(AnalysisConfig{}, owner, {}, 0.0);
    ASSERT_EQ(doc.communities.size(), 12u);
    ASSERT_EQ(doc.processes.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(doc.communities[i].id, "community_" + std::to_string(i));
        EXPECT_EQ(doc.processes[i].id, "process_" + std::to_string(i));
    }
}

}  // namespace
}  // namespace vantrell
