// tsconfig.json and package.json as the binder reads them, and the paths a
// non-relative specifier stands for.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/script_projects.hpp"

namespace vantrell {
namespace {

using Paths = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every case is read as if it sat at web/tsconfig.json, so dir is "web" throughout. A baseUrl
// comes back joined to that dir: "src" gives "web/src" and "." gives plain "web".
TEST(ScriptConfig, ReadsWhatTypeScriptAccepts) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> extends;
        std::optional<std::string> base_url;
        Paths paths;
    };
    // Wrong shapes are dropped one by one rather than failing the read: a numeric extends, an
    // array baseUrl, a string target and a list holding only a number all vanish. Text that is not
    // JSON, or is empty, still yields a config whose dir is set.
    const Case cases[] = {
        {"plain", R"({"extends": "./base.json", "compilerOptions": {"baseUrl": "src", "paths": {"@/*": ["app/*", "lib/*"]}}})",
         {"./base.json"}, "web/src", {{"@/*", {"app/*", "lib/*"}}}},
        {"comments and trailing commas",
         "{\n  // shared\n  \"compilerOptions\": {\n    /* root */ \"baseUrl\": \".\",\n    \"paths\": {\"~u\": [\"u.ts\",],},\n  },\n}\n",
         {}, "web", {{"~u", {"u.ts"}}}},
        {"extends as a list", R"({"extends": ["@acme/tsconfig", "../x"]})", {"@acme/tsconfig", "../x"}, std::nullopt, {}},
        {"escapes", R"({"compilerOptions": {"baseUrl": "a\/b\u0063"}})", {}, "web/a/bc", {}},
        {"wrong shapes are left out", R"({"extends": 3, "compilerOptions": {"baseUrl": [], "paths": {"a": "b", "c": [1]}}})",
         {}, std::nullopt, {}},
        {"not JSON", "extends: base", {}, std::nullopt, {}},
        {"empty", "", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const ScriptConfig config = read_script_config(c.text, "web/tsconfig.json");
        EXPECT_EQ(config.dir, "web") << c.name;
        EXPECT_EQ(config.extends, c.extends) << c.name;
        EXPECT_EQ(config.base_url, c.base_url) << c.name;
        EXPECT_EQ(config.paths, c.paths) << c.name;
    }
}

// The entries case lists main, types and module in that order, yet expects types, module, main. So
// the reader fixes the order, not the JSON text.
TEST(ScriptPackage, ReadsNameEntriesAndExports) {
    using Exports = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        const char* text;
        Exports exports;
        std::vector<std::string> entries;
    };
    // Conditions are searched for a string: "import" is taken over "require", a "node" object is
    // entered for its own "import", an array gives its string, and a null subpath is left out. A
    // bare string stands for the "." subpath.
    const Case cases[] = {
        {"entries", R"({"name": "w", "main": "dist/i.js", "types": "dist/i.d.ts", "module": "esm/i.js"})", {},
         {"dist/i.d.ts", "esm/i.js", "dist/i.js"}},
        {"exports as a string", R"({"name": "w", "exports": "./dist/i.js"})", {{".", "./dist/i.js"}}, {}},
        {"exports as conditions", R"({"name": "w", "exports": {"require": "./c.js", "import": "./m.js"}})",
         {{".", "./m.js"}}, {}},
        {"exports by subpath, nested conditions, arrays",
         R"({"name": "w", "exports": {".": {"node": {"import": "./n.js"}}, "./x/*": ["./dist/x/*.js"], "./y": null}})",
         {{".", "./n.js"}, {"./x/*", "./dist/x/*.js"}}, {}},
    };
    for (const auto& c : cases) {
        const ScriptPackage package = read_script_package(c.text, "libs/w/package.json");
        EXPECT_EQ(package.name, "w") << c.name;
        EXPECT_EQ(package.dir, "libs/w") << c.name;
        EXPECT_EQ(package.exports, c.exports) << c.name;
        EXPECT_EQ(package.entries, c.entries) << c.name;
    }
}

TEST(ScriptProjects, CandidatesFollowPathsBaseUrlAndPackages) {
    const std::map<std::string, std::string, std::less<>> files = {
        {"tsconfig.base.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@app/*": ["apps/web/src/*"], "@app/x": ["x.ts"]}}})"},
        {"apps/web/tsconfig.json", R"({"extends": "../../tsconfig.base"})"},
        {"apps/loop/tsconfig.json", R"({"extends": "./tsconfig.json", "compilerOptions": {"baseUrl": "lib"}})"},
        {"libs/w/package.json", R"({"name": "@acme/w", "main": "dist/index.js", "exports": {"./deep": "./dist/deep.js"}})"},
    };
    std::vector<std::string_view> paths;
    for (const auto& [path, text] : files) paths.push_back(path);
    // The std::less<> comparator lets find take the string_view directly; any path not in the map
    // reads as absent.
    const RepoFileReader read = [&](std::string_view path) -> std::optional<std::string> {
        const auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    ScriptProjects projects(paths, read);
    using List = std::vector<std::string>;
    // The pattern with the longer text before its star wins; then baseUrl.
    EXPECT_EQ(projects.candidates("apps/web/src/main.ts", "@app/util"), (List{"apps/web/src/util", "@app/util"}));
    EXPECT_EQ(projects.candidates("apps/web/src/main.ts", "@app/x"), (List{"x.ts", "@app/x"}));
    // A config that extends itself ends; its own baseUrl holds.
    EXPECT_EQ(projects.candidates("apps/loop/a.ts", "m"), (List{"apps/loop/lib/m"}));
    // A package of the tree: its entry points, their sources, its own sources.
    EXPECT_EQ(projects.candidates("x.ts", "@acme/w"),
              (List{"libs/w/dist/index.js", "libs/w/src/index.js", "libs/w/src/index", "libs/w/index"}));
    // The subpath "./deep" comes from exports and maps to "./dist/deep.js" under libs/w. The list
    // ends with the subpath joined to the package directory.
    EXPECT_EQ(projects.candidates("x.ts", "@acme/w/deep"),
              (List{"libs/w/dist/deep.js", "libs/w/src/deep.js", "libs/w/deep"}));
    // A bare name that no listed package claims and no path pattern covers yields an empty list.
    EXPECT_EQ(projects.candidates("x.ts", "react"), List{});
}

}  // namespace
}  // namespace vantrell
