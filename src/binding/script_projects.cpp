/*
 * Turns JavaScript and TypeScript import specifiers into candidate tree paths, using the tree's
 * tsconfig.json, jsconfig.json and package.json files. Impl's constructor reads every listed
 * settings file and package manifest through the reader, then follows `extends` to pull in other
 * listed settings files it names. candidates() finds the config nearest the importer's folder,
 * settles its `extends` chain into one effective baseUrl and `paths` source (cached per folder),
 * expands the best `paths` pattern and the baseUrl join, then adds targets from a tree package of
 * the specifier's name. The paths returned are guesses that callers still have to look up among
 * the tree's files.
 */
#include "binding/script_projects.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "languages/import_context.hpp"
#include "languages/json_text.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

// `extends` chains, nested `exports` conditions: cut where no real file goes.
constexpr int kExtendsLimit = 16;
constexpr int kConditionDepth = 8;

std::string in_dir(std::string_view dir, std::string_view relative) {
    return normalize_path(join_dir(dir, relative));
}

// The target an `exports` value gives: a string, the first string of an
// array, or the first of the conditions a source tree answers (types first,
// then the module forms) that gives one.
std::optional<std::string> export_target(const JsonText& json, TSNode value) {
    // The order of this list decides which condition answers, not the order in the JSON: an object
    // with both "import" and "types" gives its "types" branch.
    static constexpr std::array<std::string_view, 7> kConditions = {"types", "import", "module", "default",
                                                                     "require", "node", "browser"};
    TSNode at = value;
    for (int depth = 0; depth < kConditionDepth; ++depth) {
        if (auto s = json.string(at)) return s;
        if (JsonText::is_array(at)) {
            std::optional<TSNode> first;
            // every item is visited but only the first is kept, so ["./a.js", "./b.js"] continues
            // with "./a.js".
            json.each_item(at, [&](TSNode item) {
                if (!first) first = item;
            });
            if (!first) return std::nullopt;
            at = *first;
            continue;
        }
        std::optional<TSNode> next;
        for (const auto condition : kConditions) {
            // The first condition present is taken even if its value later yields no string; no
            // later condition is tried in its place.
            if ((next = json.member(at, condition))) break;
        }
        if (!next) return std::nullopt;
        at = *next;
    }
    // After kConditionDepth levels of nesting without reaching a string there is no target.
    return std::nullopt;
}

// A pattern with at most one "*" matched against `text`: what the star stands
// for, or none.
std::optional<std::string_view> star_match(std::string_view pattern, std::string_view text) {
    const auto star = pattern.find('*');
    // An exact match captures an empty view, which keeps "matched with nothing" apart from "no
    // match".
    if (star == std::string_view::npos) return pattern == text ? std::optional<std::string_view>(std::string_view{}) : std::nullopt;
    const std::string_view prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
    if (suffix.find('*') != std::string_view::npos) return std::nullopt;
    // The size check stops prefix and suffix from overlapping: "a*a" against "a" starts and ends
    // with "a" but is rejected because 1 < 2.
    if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) || !text.ends_with(suffix)) {
        return std::nullopt;
    }
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

std::string replace_star(std::string_view target, std::string_view with) {
    std::string out(target);
    // Only the first star is replaced, and a target without a star comes back unchanged.
    if (const auto star = out.find('*'); star != std::string::npos) out.replace(star, 1, with);
    return out;
}

// Folders a package's build writes its output to: its entry points usually
// name them, while the tree holds the sources they are built from.
bool is_output_folder(std::string_view name) {
    static constexpr std::array<std::string_view, 7> kOutput = {"dist", "lib", "build", "out", "esm", "cjs", "es"};
    return std::find(kOutput.begin(), kOutput.end(), name) != kOutput.end();
}

}  // namespace

ScriptConfig read_script_config(std::string_view text, std::string_view path) {
    ScriptConfig config;
    // dir is set before parsing, so even an unreadable file yields a config whose relative targets
    // have a folder to resolve against.
    config.dir = std::string(parent_dir(path));
    const JsonText json(text);
    const auto root = json.root();
    if (!root) return config;
    if (const auto extends = json.member(*root, "extends")) {
        // `extends` may be one string or an array of strings; both end up as a list.
        if (auto one = json.string(*extends)) {
            config.extends.push_back(std::move(*one));
        } else {
            config.extends = json.strings(*extends);
        }
    }
    const auto options = json.member(*root, "compilerOptions");
    if (!options) return config;
    if (const auto base = json.member(*options, "baseUrl")) {
        // baseUrl is stored already joined to the config's folder, so later joins use it as a tree
        // path.
        if (const auto s = json.string(*base)) config.base_url = in_dir(config.dir, *s);
    }
    if (const auto paths = json.member(*options, "paths"); paths && JsonText::is_object(*paths)) {
        // has_paths is set even when no pattern keeps a target, so an empty `paths` object still
        // overrides an inherited one in settle().
        config.has_paths = true;
        json.each_member(*paths, [&](std::string_view pattern, TSNode targets) {
            if (auto out = json.strings(targets); !out.empty()) config.paths.emplace_back(std::string(pattern), std::move(out));
        });
    }
    return config;
}

ScriptPackage read_script_package(std::string_view text, std::string_view path) {
    ScriptPackage package;
    package.dir = std::string(parent_dir(path));
    const JsonText json(text);
    const auto root = json.root();
    if (!root) return package;
    // A missing or non-string name leaves the name empty, and the constructor then drops the
    // package.
    if (const auto name = json.member(*root, "name")) package.name = json.string(*name).value_or("");
    // entries keep this field order: types, typings, module, main.
    for (const std::string_view field : {"types", "typings", "module", "main"}) {
        if (const auto value = json.member(*root, field)) {
            if (auto s = json.string(*value)) package.entries.push_back(std::move(*s));
        }
    }
    const auto exports = json.member(*root, "exports");
    if (!exports) return package;
    // Keys that start with "." are subpaths; otherwise the object is the
    // conditions of the package's own entry.
    bool subpaths = false;
    // A single key starting with "." makes the whole object a subpath map.
    json.each_member(*exports, [&](std::string_view key, TSNode) { subpaths = subpaths || key.starts_with('.'); });
    if (!subpaths) {
        // The whole `exports` value is read as the target of the package's own "." entry.
        if (auto target = export_target(json, *exports)) package.exports.emplace_back(".", std::move(*target));
        return package;
    }
    json.each_member(*exports, [&](std::string_view key, TSNode value) {
        // Non-subpath keys beside subpath keys are ignored.
        if (!key.starts_with('.')) return;
        if (auto target = export_target(json, value)) package.exports.emplace_back(std::string(key), std::move(*target));
    });
    return package;
}

class ScriptProjects::Impl {
public:
    Impl(std::span<const std::string_view> file_paths, const RepoFileReader& read) {
        std::unordered_set<std::string_view> listed;
        for (const auto path : file_paths) {
            // Every listed JSON path is remembered so `extends` targets are read only when the
            // tree lists them.
            if (path.ends_with(".json")) listed.insert(path);
            const std::string_view name = file_name_of(path);
            const bool config = name == "tsconfig.json" || name == "jsconfig.json";
            if (!config && name != "package.json") continue;
            const auto text = read(path);
            // Files the reader cannot supply are skipped without a trace.
            if (!text) continue;
            if (config) {
                configs_.emplace(std::string(path), read_script_config(*text, path));
            } else if (ScriptPackage package = read_script_package(*text, path); !package.name.empty()) {
                // Two packages of one name: the first listed answers.
                std::string key = package.name;
                // try_emplace keeps the first package stored under a name.
                packages_.try_emplace(std::move(key), std::move(package));
            }
        }
        // Settings files of other names (tsconfig.base.json) that something
        // extends, and what they extend in turn: each path read once.
        std::unordered_set<std::string> tried;
        // Pointers into configs_ stay valid while new configs are emplaced below, because the map
        // is node-based.
        std::vector<const ScriptConfig*> pending;
        for (const auto& [path, config] : configs_) pending.push_back(&config);
        while (!pending.empty()) {
            const ScriptConfig* config = pending.back();
            pending.pop_back();
            for (const auto& target : config->extends) {
                // The path as written is tried before its ".json" form; the break stops at the
                // first one read.
                for (std::string path : extends_paths(*config, target)) {
                    // Only the tree's own files, each read once.
                    if (configs_.contains(path) || !listed.contains(path) || !tried.insert(path).second) continue;
                    if (const auto text = read(path)) {
                        // A newly read config goes on the stack so its own `extends` are followed
                        // too.
                        pending.push_back(&configs_.emplace(path, read_script_config(*text, path)).first->second);
                        break;
                    }
                }
            }
        }
    }

    // Candidates come in this order: `paths` expansions, the baseUrl join, then package targets.
    // The baseUrl join is added even when a `paths` pattern matched.
    std::vector<std::string> candidates(std::string_view importer, std::string_view specifier) {
        std::vector<std::string> out;
        if (const auto config = effective_config(parent_dir(importer))) {
            from_paths(*config, specifier, out);
            if (config->base_url) out.push_back(in_dir(*config->base_url, specifier));
        }
        from_packages(specifier, out);
        return out;
    }

private:
    // Options after `extends`: the last file of the chain that sets each wins.
    struct Effective {
        // base_url and paths_from are settled separately, so they may come from different files of
        // the chain.
        std::optional<std::string> base_url;
        // paths_from points at the config whose `paths` apply, so its folder can serve as the base
        // when no baseUrl is set.
        const ScriptConfig* paths_from = nullptr;
    };

    // The config of the nearest folder at or above `dir` that has one.
    const Effective* effective_config(std::string_view dir) {
        // Misses are cached too, as an empty optional, so a folder without a config is not walked
        // again.
        if (const auto it = by_dir_.find(dir); it != by_dir_.end()) return it->second ? &*it->second : nullptr;
        std::optional<Effective> found;
        // config_in runs before the empty check, so the empty folder, the tree's top, is checked
        // as well.
        for (std::string_view at = dir;; at = parent_dir(at)) {
            const ScriptConfig* config = config_in(at);
            if (config != nullptr) {
                found = settle(*config);
                break;
            }
            if (at.empty()) break;
        }
        // The cache is keyed by the folder asked about, not the folder where the config was found.
        const auto [it, added] = by_dir_.emplace(std::string(dir), std::move(found));
        return it->second ? &*it->second : nullptr;
    }

    const ScriptConfig* config_in(std::string_view dir) const {
        // In one folder tsconfig.json wins over jsconfig.json.
        for (const std::string_view name : {"tsconfig.json", "jsconfig.json"}) {
            const auto it = configs_.find(join_dir(dir, name));
            if (it != configs_.end()) return &it->second;
        }
        return nullptr;
    }

    // The configs `extends` reaches, bases first, each once, the chain cut at a
    // fixed length.
    Effective settle(const ScriptConfig& config) {
        std::vector<const ScriptConfig*> order;
        std::unordered_set<const ScriptConfig*> seen;
        // Depth-first over `extends`, writing a file after the ones it extends.
        struct Frame {
            const ScriptConfig* config;
            std::size_t next = 0;
        };
        std::vector<Frame> stack{{&config}};
        seen.insert(&config);
        while (!stack.empty()) {
            Frame& top = stack.back();
            // Once the stack holds kExtendsLimit frames, deeper `extends` are no longer followed
            // and the frame is written out as it stands.
            if (top.next < top.config->extends.size() && stack.size() < kExtendsLimit) {
                const ScriptConfig* base = extended(*top.config, top.config->extends[top.next++]);
                // seen stops cycles and diamonds; a target not among the loaded configs is
                // skipped.
                if (base != nullptr && seen.insert(base).second) stack.push_back(Frame{base});
                continue;
            }
            // Post-order: a file is written after everything it extends. For A extending [B, C],
            // the order is B, C, A, so A's settings beat C's and C's beat B's.
            order.push_back(top.config);
            stack.pop_back();
        }
        Effective effective;
        for (const ScriptConfig* c : order) {
            if (c->base_url) effective.base_url = c->base_url;
            if (c->has_paths) effective.paths_from = c;
        }
        return effective;
    }

    // The files an `extends` may name, as written and with ".json" added: a
    // path from the config's folder, or a file of a package of the tree.
    std::vector<std::string> extends_paths(const ScriptConfig& config, std::string_view target) const {
        std::string path;
        // Relative or rooted targets resolve from the config's own folder.
        if (target.starts_with("./") || target.starts_with("../") || target.starts_with('/')) {
            path = in_dir(config.dir, target);
        } else if (const auto [package, rest] = split_package(target); package != nullptr) {
            // A bare package name means that package's tsconfig.json; "pkg/tsconfig.base" means
            // that file, or with ".json", inside pkg's folder.
            path = rest.empty() ? join_dir(package->dir, "tsconfig.json") : in_dir(package->dir, rest);
        } else {
            // Packages outside the tree, such as published presets, give no path.
            return {};
        }
        // Example: "./base" from folder "app" gives "app/base" and "app/base.json".
        if (path.ends_with(".json")) return {path};
        return {path, path + ".json"};
    }

    const ScriptConfig* extended(const ScriptConfig& config, std::string_view target) const {
        for (const auto& path : extends_paths(config, target)) {
            // The first candidate that was loaded wins.
            if (const auto it = configs_.find(path); it != configs_.end()) return &it->second;
        }
        return nullptr;
    }

    void from_paths(const Effective& config, std::string_view specifier, std::vector<std::string>& out) const {
        if (config.paths_from == nullptr) return;
        // The pattern with the longest text before its star wins.
        const std::pair<std::string, std::vector<std::string>>* best = nullptr;
        std::string_view captured;
        std::size_t best_prefix = 0;
        for (const auto& entry : config.paths_from->paths) {
            const auto match = star_match(entry.first, specifier);
            if (!match) continue;
            const std::size_t prefix = std::min(entry.first.find('*'), entry.first.size());
            // Strict ">" means that among patterns with equal prefixes the first listed one is
            // kept.
            if (best == nullptr || prefix > best_prefix) {
                best = &entry;
                best_prefix = prefix;
                captured = *match;
            }
        }
        if (best == nullptr) return;
        // Targets resolve from the effective baseUrl, or else from the folder of the config that
        // set `paths`.
        const std::string& base = config.base_url ? *config.base_url : config.paths_from->dir;
        // Every target of the winning pattern is added in its listed order, with the captured text
        // in place of the star.
        for (const auto& target : best->second) out.push_back(in_dir(base, replace_star(target, captured)));
    }

    // "@scope/name/sub" or "name/sub": the tree's package of that name and the
    // rest of the specifier.
    std::pair<const ScriptPackage*, std::string_view> split_package(std::string_view specifier) const {
        std::size_t end = specifier.find('/');
        // A scoped name takes two segments: "@scope/name/sub" gives name "@scope/name" and rest
        // "sub".
        if (specifier.starts_with('@') && end != std::string_view::npos) end = specifier.find('/', end + 1);
        const std::string_view name = specifier.substr(0, std::min(end, specifier.size()));
        const auto it = packages_.find(name);
        if (it == packages_.end()) return {nullptr, {}};
        // With no slash after the name the rest is empty, marking an import of the package itself.
        return {&it->second, end == std::string_view::npos ? std::string_view{} : specifier.substr(end + 1)};
    }

    void from_packages(std::string_view specifier, std::vector<std::string>& out) const {
        const auto [package, rest] = split_package(specifier);
        if (package == nullptr) return;
        const std::string subpath = rest.empty() ? std::string(".") : "./" + std::string(rest);
        std::vector<std::string> targets;
        for (const auto& [key, target] : package->exports) {
            if (const auto match = star_match(key, subpath)) targets.push_back(replace_star(target, *match));
        }
        if (rest.empty()) {
            // A bare import also tries the manifest's entry fields after any exports match.
            targets.insert(targets.end(), package->entries.begin(), package->entries.end());
        } else {
            // A subpath is also tried as a plain path inside the package folder.
            targets.emplace_back(rest);
        }
        for (const auto& target : targets) add_target(*package, target, out);
        // Nothing named, or nothing built yet: the package's sources.
        if (rest.empty()) {
            // These source guesses are always added for a bare import, even when exports or
            // entries matched.
            out.push_back(in_dir(package->dir, "src/index"));
            out.push_back(in_dir(package->dir, "index"));
        }
    }

    // A target and, when it names the build's output, the source it is built from.
    static void add_target(const ScriptPackage& package, std::string_view target, std::vector<std::string>& out) {
        std::string path = in_dir(package.dir, target);
        // Drops the 5 characters of ".d.ts", so "dist/index.d.ts" becomes "dist/index" and can
        // match the built file's other forms.
        if (path.ends_with(".d.ts")) path = normalize_path(std::string_view(path).substr(0, path.size() - 5));
        out.push_back(path);
        std::string_view inside = path;
        if (!package.dir.empty()) {
            // A target that lands outside the package folder gets no source guess.
            if (!inside.starts_with(package.dir) || inside.size() <= package.dir.size()) return;
            // The extra 1 skips the slash after the package folder.
            inside.remove_prefix(package.dir.size() + 1);
        }
        const auto slash = inside.find('/');
        // Example: package "packages/ui" with target "./dist/button.js" adds
        // "packages/ui/dist/button.js" and then "packages/ui/src/button.js".
        if (slash == std::string_view::npos || !is_output_folder(inside.substr(0, slash))) return;
        out.push_back(in_dir(package.dir, "src/" + std::string(inside.substr(slash + 1))));
    }

    StringMap<ScriptConfig> configs_;  // node-based: what points into it stays put
    StringMap<ScriptPackage> packages_;
    // One entry per folder asked about; an empty optional records that no config lies at or above
    // it.
    StringMap<std::optional<Effective>> by_dir_;
};

ScriptProjects::ScriptProjects(std::span<const std::string_view> file_paths, const RepoFileReader& read)
    : impl_(std::make_unique<Impl>(file_paths, read)) {}
ScriptProjects::~ScriptProjects() = default;

// Not const, because answering fills the per-folder cache.
std::vector<std::string> ScriptProjects::candidates(std::string_view importer, std::string_view specifier) {
    return impl_->candidates(importer, specifier);
}

}  // namespace vantrell
