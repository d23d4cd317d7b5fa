// Project-file scanning, reference normalisation and the namespace-to-project lookup.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "languages/dotnet_namespaces.hpp"
#include "phases/dotnet_projects.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;
using Packages = std::vector<std::pair<std::string, std::string>>;

// Copies an optional view into an optional string so it can be compared with the expected values
// and printed on failure.
std::optional<std::string> opt(std::optional<std::string_view> v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

TEST(ProjectElementText, Cases) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // Surrounding whitespace is trimmed, and a value that is empty after trimming gives nothing.
    // An opening tag must match exactly, so a tag carrying attributes is not found. This function
    // does not skip comments.
    const Case cases[] = {
        {"<RootNamespace>Acme.Web</RootNamespace>", "Acme.Web"},
        {"<RootNamespace>\n  Acme.Web \t</RootNamespace>", "Acme.Web"},
        {"<RootNamespace>   </RootNamespace>", std::nullopt},
        {"<RootNamespace></RootNamespace>", std::nullopt},
        {"<RootNamespace>Acme", std::nullopt},
        {"Acme</RootNamespace>", std::nullopt},
        {"<RootNamespace Condition=\"x\">Acme</RootNamespace>", std::nullopt},
        // The first occurrence wins, even inside a comment.
        {"<!-- <RootNamespace>Old</RootNamespace> --><RootNamespace>New</RootNamespace>", "Old"},
        // The closing tag is searched after the opening one.
        {"</RootNamespace><RootNamespace>A</RootNamespace>", "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opt(project_element_text(c.text, "RootNamespace")), c.expected) << c.text;
    }
}

TEST(ProjectAttributeValue, Cases) {
    struct Case {
        const char* tag;
        std::optional<std::string> expected;
    };
    // Double quotes are tried before single quotes. The name must be followed directly by an
    // equals sign and a quote, so spaces around "=" give nothing.
    const Case cases[] = {
        {R"(<X Include="A.B">)", "A.B"},
        {R"(<X Include='A.B'>)", "A.B"},
        {R"(<X Include="">)", ""},
        {R"(<X Include="A.B>)", std::nullopt},
        // No closing double quote: the single-quoted form is tried next.
        {R"(<X Include="oops Include='Ok'>)", "Ok"},
        {R"(<X Include = "A">)", std::nullopt},
        {R"(<X Other="A">)", std::nullopt},
        // Plain text match: no word boundary before the name.
        {R"(<X MyInclude="Mine" Include="Real">)", "Mine"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(opt(project_attribute_value(c.tag, "Include")), c.expected) << c.tag;
    }
}

TEST(ProjectFileStem, Cases) {
    // The stem is the last path segment without its final dot-suffix, so "Acme.Core.vbproj" keeps
    // "Acme.Core". A path ending in "/" gives an empty stem.
    const std::pair<const char*, const char*> cases[] = {
        {"src/App/App.csproj", "App"},
        {"App.csproj", "App"},
        {"src/Acme.Core.vbproj", "Acme.Core"},
        {"src/NoExt", "NoExt"},
        {"src/", ""},
        {"", ""},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(project_file_stem(path), stem) << path;
}

TEST(ReadProjectFile, RootNamespaceFromElementOrStem) {
    // When the element is missing or blank, the root namespace falls back to the file stem, here
    // "Web".
    EXPECT_EQ(read_project_file("<Project><PropertyGroup><RootNamespace>Acme.Web</RootNamespace></PropertyGroup></Project>",
                                "src/Web/Web.csproj")
                  .root_namespace,
              "Acme.Web");
    EXPECT_EQ(read_project_file("<Project></Project>", "src/Web/Web.csproj").root_namespace, "Web");
    EXPECT_EQ(read_project_file("<RootNamespace> </RootNamespace>", "src/Web/Web.vbproj").root_namespace, "Web");
    // Unlike project_element_text, read_project_file ignores the commented-out element and reads
    // "New".
    EXPECT_EQ(read_project_file("<!-- <RootNamespace>Old</RootNamespace> --><RootNamespace>New</RootNamespace>",
                                "src/Web/Web.vbproj")
                  .root_namespace,
              "New");
    // As XML reads it, a comment inside a value leaves the text around it.
    EXPECT_EQ(read_project_file("<RootNamespace>Acme<!-- was: Old -->.Web</RootNamespace>", "src/Web/Web.vbproj")
                  .root_namespace,
              "Acme.Web");
}

TEST(ReadProjectFile, ProjectReferences) {
    // Backslashes in paths become forward slashes. Commented-out references are skipped, and an
    // element with no Include gives nothing.
    const char* text = R"(<Project>
  <ItemGroup>
    <ProjectReference Include="..\Core\Core.csproj" />
    <ProjectReference Include='../Data/Data.csproj'></ProjectReference>
    <!-- <ProjectReference Include="..\Retired\Retired.csproj" /> -->
    <!--
    <ProjectReference Include="Disabled.csproj" />
    -->
    <ProjectReference Condition="x" />
    <ProjectReferenceX Include="Odd.csproj" />
    <ProjectReference Include="Last.csproj")";
    const ProjectFile p = read_project_file(text, "src/Web/Web.csproj");
    // The last occurrence has no ">" and gives nothing; the name is matched as a
    // plain prefix, so ProjectReferenceX counts.
    EXPECT_EQ(p.project_references,
              (std::vector<std::string>{"../Core/Core.csproj", "../Data/Data.csproj", "Odd.csproj"}));
}

TEST(ReadProjectFile, PackageReferences) {
    struct Case {
        const char* name;
        const char* text;
        Packages expected;
    };
    // The version comes from the Version attribute if it is non-empty, otherwise from a nested
    // Version element, otherwise it is empty. An empty or missing Include drops the entry, and the
    // entries keep file order.
    const Case cases[] = {
        {"self-closing with version", R"(<PackageReference Include="Newtonsoft.Json" Version="13.0.1" />)",
         {{"Newtonsoft.Json", "13.0.1"}}},
        {"single quotes", R"(<PackageReference Include='Serilog' Version='3.1.0' />)", {{"Serilog", "3.1.0"}}},
        {"nested version", "<PackageReference Include=\"Dapper\">\n  <Version> 2.1.0 </Version>\n</PackageReference>",
         {{"Dapper", "2.1.0"}}},
        {"empty version attribute falls back to nested",
         R"(<PackageReference Include="A" Version=""><Version>1.0</Version></PackageReference>)", {{"A", "1.0"}}},
        // A self-closing element has no body: the later element's version is not its own.
        {"self-closing then nested",
         "<PackageReference Include=\"A\" />\n<PackageReference Include=\"B\">\n<Version>2.0</Version>\n"
         "</PackageReference>",
         {{"A", ""}, {"B", "2.0"}}},
        {"commented out", "<!-- <PackageReference Include=\"Old\" Version=\"1\" /> -->\n"
                          "<PackageReference Include=\"New\" Version=\"2\" />",
         {{"New", "2"}}},
        {"nested version commented out",
         "<PackageReference Include=\"A\">\n<!-- <Version>1.0</Version> -->\n</PackageReference>", {{"A", ""}}},
        {"unclosed comment hides the rest", "<PackageReference Include=\"A\" Version=\"1\" /><!-- "
                                             "<PackageReference Include=\"B\" Version=\"2\" />",
         {{"A", "1"}}},
        {"empty include", R"(<PackageReference Include="" Version="1.0" /><PackageReference Include="B" Version="2" />)",
         {{"B", "2"}}},
        {"missing include", R"(<PackageReference Update="A" Version="1.0" />)", {}},
        {"no version and no closing tag", R"(<PackageReference Include="A" />)", {{"A", ""}}},
        {"closing tag without nested version", R"(<PackageReference Include="A"></PackageReference>)", {{"A", ""}}},
        {"no closing angle bracket", R"(<PackageReference Include="A" Version="1")", {}},
        {"file order", R"(<PackageReference Include="Z" Version="1" /><PackageReference Include="A" Version="2" />)",
         {{"Z", "1"}, {"A", "2"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_project_file(c.text, "App.csproj").package_references, c.expected) << c.name;
    }
}

TEST(ProjectFilePath, SuffixIsCaseSensitive) {
    // Only the exact lower-case suffixes .csproj and .vbproj count.
    EXPECT_TRUE(is_project_file_path("src/App/App.csproj"));
    EXPECT_TRUE(is_project_file_path("Legacy.vbproj"));
    EXPECT_FALSE(is_project_file_path("App.CSPROJ"));
    EXPECT_FALSE(is_project_file_path("App.csproj.user"));
    EXPECT_FALSE(is_project_file_path("App.sln"));
}

TEST(ResolveProjectReference, Cases) {
    struct Case {
        const char* project;
        const char* reference;
        const char* expected;
    };
    // The reference is resolved from the project's directory. A ".." above the root is dropped, so
    // "Web.csproj" plus "../../Lib/Lib.csproj" gives "Lib/Lib.csproj". A "." segment and doubled
    // slashes are removed, and an absolute path stays absolute.
    const Case cases[] = {
        {"src/Web/Web.csproj", "../Core/Core.csproj", "src/Core/Core.csproj"},
        {"src/Web/Web.csproj", "..\\Core\\Core.csproj", "src/Core/Core.csproj"},
        {"src/Web/Web.csproj", "./Sub/./Sub.csproj", "src/Web/Sub/Sub.csproj"},
        {"Web.csproj", "Lib/Lib.csproj", "Lib/Lib.csproj"},
        {"Web.csproj", "../../Lib/Lib.csproj", "Lib/Lib.csproj"},
        {"src/Web.csproj", "../../../x/X.csproj", "x/X.csproj"},
        {"src/Web/Web.csproj", "/abs//Lib.csproj", "/abs/Lib.csproj"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_project_reference(c.project, c.reference), c.expected) << c.project << " + " << c.reference;
    }
}

// A lookup finds the longest inserted namespace that equals the name or is followed by a dot in
// it. So "Acme.BillingTools" falls back to "Acme", while "Acmex" and "Other.Acme" find nothing.
TEST(ProjectNamespaceMap, LongestPrefixOnDotBoundary) {
    ProjectNamespaceMap map;
    EXPECT_EQ(map.lookup("Acme"), std::nullopt);
    map.insert("Acme", "Acme.csproj");
    map.insert("Acme.Billing", "billing/Billing.csproj");
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Acme", "Acme.csproj"},
        {"Acme.Billing", "billing/Billing.csproj"},
        {"Acme.Billing.Models", "billing/Billing.csproj"},
        {"Acme.Billing.Models.Deep", "billing/Billing.csproj"},
        {"Acme.Web", "Acme.csproj"},
        {"Acme.BillingTools", "Acme.csproj"},
        {"Acmex", std::nullopt},
        {"Other.Acme", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(opt(map.lookup(name)), expected) << name;

    ProjectNamespaceMap only_billing;
    only_billing.insert("Acme.Billing", "b.csproj");
    EXPECT_EQ(opt(only_billing.lookup("Acme.Billing.Models")), "b.csproj");
    EXPECT_EQ(only_billing.lookup("Acme.BillingTools"), std::nullopt);
    EXPECT_EQ(only_billing.lookup("Acme"), std::nullopt);
}

// A second insert under the same namespace replaces the project rather than adding an entry.
TEST(ProjectNamespaceMap, LaterProjectWins) {
    ProjectNamespaceMap map;
    map.insert("Shared", "a/Shared.csproj");
    map.insert("Shared", "b/Shared.csproj");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(opt(map.lookup("Shared.Utils")), "b/Shared.csproj");
}

// Registers a file node in the graph for path; the loader reads only project files that have such
// a node.
void add_plain_file(KnowledgeGraph& graph, const std::string& path) { graph.add_file(FileEntry{path, std::nullopt, 1, 1}); }

TEST(LoadDotnetProjects, ReadsProjectFileNodesInNodeOrder) {
    TempRepo repo({
        {"src/Web/Web.csproj",
         "<Project>\n<ItemGroup>\n<ProjectReference Include=\"..\\Core\\Core.csproj\" />\n"
         "<PackageReference Include=\"Serilog\" Version=\"3.1.0\" />\n</ItemGroup>\n</Project>\n"},
        {"src/Core/Core.csproj", "<Project><RootNamespace>Shared</RootNamespace></Project>"},
        {"src/Other/Other.vbproj", "<Project><RootNamespace>Shared</RootNamespace></Project>"},
        {"src/Upper/App.CSPROJ", "<Project><PackageReference Include=\"Ignored\" Version=\"1\" /></Project>"},
        {"src/Bad/Bad.csproj", std::string("<Project><PackageReference Include=\"Bad\xff\" Version=\"1\" /></Project>")},
        {"src/NotListed/NotListed.csproj", "<Project><PackageReference Include=\"Hidden\" Version=\"1\" /></Project>"},
    });
    KnowledgeGraph graph;
    // Missing.csproj has a node but no file on disk, and NotListed.csproj is on disk but has no
    // node. Neither contributes anything.
    for (const char* path : {"src/Web/Web.csproj", "src/Core/Core.csproj", "src/Other/Other.vbproj",
                             "src/Upper/App.CSPROJ", "src/Bad/Bad.csproj", "src/Missing/Missing.csproj"}) {
        add_plain_file(graph, path);
    }
    // Both Core and Other declare the root namespace Shared. Other is read later in node order, so
    // the map points Shared at it.
    const ProjectNamespaceMap map = load_dotnet_projects(testing::files_under(repo.path()), graph);

    EXPECT_EQ(graph.list_project_references(),
              (std::vector<ProjectRef>{{"src/Web/Web.csproj", "src/Core/Core.csproj", "ProjectReference"}}));
    EXPECT_EQ(graph.list_package_references(), (std::vector<PackageRef>{{"src/Web/Web.csproj", "Serilog", "3.1.0"}}));
    EXPECT_EQ(opt(map.lookup("Web")), "src/Web/Web.csproj");
    EXPECT_EQ(opt(map.lookup("Shared")), "src/Other/Other.vbproj");
    // A byte that is not valid text in Bad.csproj drops that project entirely: it has no namespace
    // entry and no package.
    EXPECT_EQ(map.lookup("Bad"), std::nullopt);
    EXPECT_EQ(map.lookup("NotListed"), std::nullopt);
    // Only Web and Shared are in the map. App.CSPROJ is skipped because of its upper-case suffix.
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(graph.count(NodeKind::Project), 2u);
    EXPECT_EQ(graph.count(NodeKind::Package), 1u);
}

}  // namespace
}  // namespace vantrell
