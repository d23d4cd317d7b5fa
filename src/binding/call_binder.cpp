#include "binding/call_binder.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <utility>

#include "binding/script_projects.hpp"
#include "languages/compile_commands.hpp"
#include "languages/import_context.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

// How many imports, re-exports, aliases, fields and returns one name may pass
// through before the binder gives up on it: real code needs a handful, and a
// cycle or a crafted chain of a million aliases must end.
constexpr int kChainLimit = 24;
// A target dropped from a site's list.
constexpr std::uint32_t kNoSymbol = ~std::uint32_t{0};
// Most classes one linearisation of bases holds.
constexpr std::size_t kMroLimit = 64;
// Most subclasses looked through for overrides of one call.
constexpr std::size_t kSubclassScan = 256;
// Most files one C or C++ file's includes reach.
constexpr std::size_t kIncludeLimit = 1024;

struct Value {
    // A Variable is a symbol holding a value: calling it calls what it holds
    // (bound to the variable, as a compiler binds it), its members are those
    // of its value's type.
    enum Kind : std::uint8_t { Unknown, External, Module, Class, Instance, Function, Variable };
    Kind kind = Unknown;
    std::uint32_t ref = 0;  // Module: a unit; Class, Instance: a class; Function, Variable: a symbol
    static Value unknown() { return {}; }
    static Value external() { return {External, 0}; }
};

struct Sym {
    std::string_view id;
    std::string_view name;
    SymbolKind kind = SymbolKind::Function;
    std::optional<std::string_view> parent;
    std::uint32_t file = 0;
};

// What has members a path may name: types, and namespaces.
bool class_like(SymbolKind kind) {
    return kind == SymbolKind::Class || kind == SymbolKind::Struct || kind == SymbolKind::Interface ||
           kind == SymbolKind::Record || kind == SymbolKind::Enum || kind == SymbolKind::TypeAlias ||
           kind == SymbolKind::Namespace || kind == SymbolKind::Trait;
}
bool callable(SymbolKind kind) {
    return kind == SymbolKind::Function || kind == SymbolKind::Method || kind == SymbolKind::Constructor;
}
bool holds_value(SymbolKind kind) {
    return kind == SymbolKind::Variable || kind == SymbolKind::Constant || kind == SymbolKind::Property;
}

struct ScopeKey {
    std::uint32_t file;
    std::uint32_t scope;
    std::string_view name;
    bool operator==(const ScopeKey&) const = default;
};
struct ScopeKeyHash {
    std::size_t operator()(const ScopeKey& k) const noexcept {
        return text_hash(k.name) ^ (std::size_t{k.file} * 0x9E3779B97F4A7C15ull) ^
               (std::size_t{k.scope} * 0xC2B2AE3D27D4EB4Full);
    }
};
// What a name is bound to in one scope: the fact that binds it.
struct Binding {
    enum Kind : std::uint8_t { Type, Local, Import, Callback };
    Kind kind;
    std::uint32_t fact;
};

struct ClassInfo {
    std::uint32_t sym = 0;
    ViewMap<std::vector<std::uint32_t>> members;            // by name, symbols in file order
    ViewMap<std::pair<std::uint32_t, std::uint32_t>> fields;  // by name: file, type fact
    std::vector<std::string_view> declared_methods;         // an interface's methods without symbols
    std::vector<std::uint32_t> bases;
    std::vector<std::uint32_t> subclasses;
    bool namespace_scope = false;  // a namespace, or merged with one: its members see each other by bare name
    bool foreign_base = false;  // derives from something outside the project
    bool unknown_base = false;  // derives from something the facts cannot name
    enum class Mro : std::uint8_t { NotYet, Busy, Done } mro_state = Mro::NotYet;
    std::vector<std::uint32_t> mro;
};

struct Unit {
    std::vector<std::uint32_t> files;
    ViewMap<std::uint32_t> top;       // top-level names: symbols
    ViewMap<std::uint32_t> classes;   // class-like symbols of any depth, by name
};

struct FileInfo {
    BindingInput input;
    std::uint32_t first_sym = 0;  // position of the file's first symbol in syms_
    std::uint32_t unit = 0;
    std::vector<std::uint32_t> wildcards;  // import facts bringing every name
};

// The replace directives of a go.mod text whose targets are folders ("./x",
// "../x"): module path and folder, versions dropped.
std::vector<std::pair<std::string, std::string>> go_local_replacements(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    bool in_block = false;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (const auto comment = line.find("//"); comment != std::string_view::npos) line = trim(line.substr(0, comment));
        if (in_block) {
            if (line == ")") {
                in_block = false;
                continue;
            }
        } else if (line.starts_with("replace")) {
            line = trim(line.substr(7));
            if (line == "(") {
                in_block = true;
                continue;
            }
        } else {
            continue;
        }
        const auto arrow = line.find("=>");
        if (arrow == std::string_view::npos) continue;
        std::string_view from = trim(line.substr(0, arrow));
        const std::string_view to = trim(line.substr(arrow + 2));
        if (const auto space = from.find_first_of(" \t"); space != std::string_view::npos) from = from.substr(0, space);
        if (!to.starts_with("./") && !to.starts_with("../")) continue;
        const auto to_end = to.find_first_of(" \t");
        out.emplace_back(std::string(from), std::string(to.substr(0, to_end)));
    }
    return out;
}

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto dot = path.find('.', start);
        const auto end = dot == std::string_view::npos ? path.size() : dot;
        out.push_back(path.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

class CallBinder::Impl {
public:
    Impl(const KnowledgeGraph& graph, std::vector<BindingInput> inputs, std::span<const std::string_view> file_paths,
         const RepoFileReader& read) {
        files_.reserve(inputs.size());
        for (auto& input : inputs) files_.push_back(FileInfo{input, 0, 0, {}});
        for (std::uint32_t f = 0; f < files_.size(); ++f) file_by_path_.emplace(files_[f].input.path, f);
        read_go_modules(file_paths, read);
        if (binds(ModuleSystem::ScriptFiles)) script_projects_ = std::make_unique<ScriptProjects>(file_paths, read);
        index_symbols(graph);
        read_rust_crates(file_paths, read);
        read_compilation_databases(file_paths, read);
        order_translation_unit_members();
        index_scopes();
        index_python_modules();
        settle_classes();
        settle_rust_impls();
    }

    std::size_t file_count() const { return files_.size(); }

    void bind_file(std::size_t index, const std::function<void(const BoundCall&)>& bound,
                   const std::function<void(const UnresolvedCall&)>& unresolved) {
        const auto f = static_cast<std::uint32_t>(index);
        const FileInfo& file = files_[f];
        std::vector<std::pair<std::uint32_t, CallReason>> targets;
        std::string text;
        for (const CallFact& call : file.input.facts->calls) {
            targets.clear();
            bool resolved = bind_call(f, call, targets);
            // Overloads the file cannot tell apart: no guess between them.
            if (file.input.rules->overloads && pick_overloads(f, call, targets) && targets.empty()) resolved = false;
            const std::string_view caller = scope_id(f, call.scope);
            for (const auto& [sym, reason] : targets) {
                if (syms_[sym].id != caller) bound(BoundCall{caller, syms_[sym].id, reason, call.line});
            }
            if (!resolved) {
                callee_text(file, call, text);
                unresolved(UnresolvedCall{file.input.path, call.line, caller, text});
            }
        }
    }

private:
    // ------------------------------------------------------------ tables

    // Whether any file binds through module system `m`.
    bool binds(ModuleSystem m) const {
        return std::any_of(files_.begin(), files_.end(), [m](const FileInfo& f) { return f.input.rules->modules == m; });
    }

    // f(path, text) for each settings file of the tree named `name` whose
    // text reads as UTF-8.
    template <class F>
    static void each_settings_file(std::span<const std::string_view> file_paths, const RepoFileReader& read,
                                   std::string_view name, F&& f) {
        for (const auto path : file_paths) {
            if (file_name_of(path) != name) continue;
            const auto text = read(path);
            if (text && is_valid_utf8(*text)) f(path, *text);
        }
    }

    void read_go_modules(std::span<const std::string_view> file_paths, const RepoFileReader& read) {
        if (!binds(ModuleSystem::GoPackages)) return;
        each_settings_file(file_paths, read, "go.mod", [&](std::string_view path, const std::string& text) {
            const std::string_view dir = parent_dir(path);
            if (auto module = go_module_path_of(text)) go_modules_.push_back({std::move(*module), std::string(dir)});
            // replace a/b => ./local: the module's packages are in that folder of the tree.
            for (auto& [module, target] : go_local_replacements(text)) {
                go_modules_.push_back({std::move(module), normalize_path(join_dir(dir, target))});
            }
        });
        // The longest module path first: a nested module owns its own paths.
        std::stable_sort(go_modules_.begin(), go_modules_.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    std::uint32_t unit_of(const FileInfo& file) {
        const std::string_view key = declares_packages(file) ? java_unit_key(file)
                                     : file.input.rules->package_scope ? parent_dir(file.input.path)
                                                                       : file.input.path;
        // Directory keys and file keys never meet: a directory's key is never a
        // source file's path.
        const auto [it, added] = unit_by_key_.try_emplace(key, static_cast<std::uint32_t>(units_.size()));
        if (added) units_.emplace_back();
        return it->second;
    }

    void index_symbols(const KnowledgeGraph& graph) {
        for (std::uint32_t f = 0; f < files_.size(); ++f) {
            FileInfo& file = files_[f];
            file.first_sym = static_cast<std::uint32_t>(syms_.size());
            file.unit = unit_of(file);
            units_[file.unit].files.push_back(f);
            for (const auto id : file.input.symbol_ids) {
                Sym sym{id, {}, SymbolKind::Function, std::nullopt, f};
                if (const auto node = graph.find(id)) {
                    if (const StoredSymbol* s = graph.symbol(*node)) {
                        sym.name = s->name;
                        sym.kind = s->kind;
                        sym.parent = s->parent;
                    }
                }
                syms_.push_back(sym);
            }
        }
        // Top-level names and classes by name; a later definition of a name
        // replaces an earlier one, as running the file would.
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (sym.name.empty()) continue;
            Unit& unit = units_[files_[sym.file].unit];
            if (!sym.parent) unit.top[sym.name] = s;
            if (!class_like(sym.kind)) continue;
            // A namespace merges with the class, interface or enum of its name
            // in the same file: one set of members, reached through either.
            if (const auto same = unit.classes.find(sym.name);
                same != unit.classes.end() && syms_[same->second].file == sym.file &&
                (sym.kind == SymbolKind::Namespace) != (syms_[same->second].kind == SymbolKind::Namespace)) {
                const std::uint32_t info = class_by_sym_.at(same->second);
                class_by_sym_.emplace(s, info);
                classes_[info].namespace_scope = true;
                if (sym.kind != SymbolKind::Namespace) {
                    classes_[info].sym = s;
                    same->second = s;
                }
                continue;
            }
            class_by_sym_.emplace(s, static_cast<std::uint32_t>(classes_.size()));
            classes_.push_back(ClassInfo{.sym = s, .namespace_scope = sym.kind == SymbolKind::Namespace});
            unit.classes[sym.name] = s;
        }

        index_declared_types();
        index_translation_units();
        index_rust_types();
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (!sym.parent || sym.name.empty()) continue;
            if (const auto owner = class_named(sym.file, *sym.parent)) classes_[*owner].members[sym.name].push_back(s);
        }
        index_vb_modules();
    }

    std::optional<std::uint32_t> class_named(std::uint32_t f, std::string_view name) const {
        // A Java package's files may each nest a class of one name: a member's
        // class is the one of its own file.
        if (const auto it = java_file_classes_.find(ScopeKey{f, 0, name}); it != java_file_classes_.end()) {
            return class_by_sym_.at(it->second);
        }
        if (translation_unit(f)) return c_class_named(name);
        if (rust(f)) return rust_class_named(name);
        const Unit& unit = units_[files_[f].unit];
        const auto it = unit.classes.find(name);
        if (it == unit.classes.end()) return std::nullopt;
        return class_by_sym_.at(it->second);
    }

    void index_scopes() {
        for (std::uint32_t f = 0; f < files_.size(); ++f) {
            FileInfo& file = files_[f];
            const FileBindings& facts = *file.input.facts;
            const auto n = static_cast<std::uint32_t>(file.input.symbol_ids.size());
            const auto valid = [&](std::uint32_t scope) { return scope == kModuleScope || scope < n; };
            for (std::uint32_t i = 0; i < facts.types.size(); ++i) {
                const TypeFact& t = facts.types[i];
                if (!valid(t.scope)) continue;
                if (t.name.empty()) {
                    if (t.scope != kModuleScope) returns_.try_emplace(file.first_sym + t.scope, f, i);
                    continue;
                }
                if (t.scope != kModuleScope) {
                    if (const auto c = class_by_sym_.find(file.first_sym + t.scope); c != class_by_sym_.end()) {
                        classes_[c->second].fields.try_emplace(t.name, f, i);
                        continue;
                    }
                }
                names_[ScopeKey{f, t.scope, t.name}] = Binding{Binding::Type, i};
            }
            for (std::uint32_t i = 0; i < facts.locals.size(); ++i) {
                const LocalFact& l = facts.locals[i];
                if (valid(l.scope)) names_.try_emplace(ScopeKey{f, l.scope, l.name}, Binding{Binding::Local, i});
            }
            for (std::uint32_t i = 0; i < facts.imports.size(); ++i) {
                const ImportFact& imp = facts.imports[i];
                if (!valid(imp.scope)) continue;
                if (imp.wildcard) {
                    if (imp.scope == kModuleScope) file.wildcards.push_back(i);
                    continue;
                }
                names_[ScopeKey{f, imp.scope, imp.local}] = Binding{Binding::Import, i};
            }
            // A callback's parameter is typed by the callee's signature where it
            // was only a local of unknown value, and the only name so spelt in
            // the scope: the functions written in a definition share its scope,
            // so a second binding of the name leaves it unknown.
            std::unordered_map<ScopeKey, std::uint32_t, ScopeKeyHash> locals_named;
            for (const LocalFact& l : facts.locals) ++locals_named[ScopeKey{f, l.scope, l.name}];
            std::unordered_map<ScopeKey, std::uint32_t, ScopeKeyHash> callbacks_named;
            for (const CallbackFact& c : facts.callbacks) ++callbacks_named[ScopeKey{f, c.scope, c.name}];
            for (std::uint32_t i = 0; i < facts.callbacks.size(); ++i) {
                const CallbackFact& c = facts.callbacks[i];
                const ScopeKey key{f, c.scope, c.name};
                if (!valid(c.scope) || callbacks_named[key] != 1 || locals_named[key] > 1) continue;
                Binding& b = names_.try_emplace(key, Binding{Binding::Callback, i}).first->second;
                if (b.kind == Binding::Local) b = Binding{Binding::Callback, i};
            }
            for (std::uint32_t i = 0; i < facts.signatures.size(); ++i) {
                const SignatureFact& s = facts.signatures[i];
                if (s.symbol >= n || s.argument > 0xFFFF || s.parameter > 0xFFFF) continue;
                signatures_.try_emplace(signature_key(file.first_sym + s.symbol, s.argument, s.parameter), f, i);
            }
            for (const MemberFact& m : facts.members) {
                if (m.owner >= n) continue;
                if (const auto c = class_by_sym_.find(file.first_sym + m.owner); c != class_by_sym_.end()) {
                    classes_[c->second].declared_methods.push_back(m.name);
                }
            }
            for (const BaseFact& b : facts.bases) {
                if (b.symbol >= n) continue;
                std::uint32_t sym = file.first_sym + b.symbol;
                // Every part of a partial type adds its bases to the whole.
                if (const auto c = class_by_sym_.find(sym); c != class_by_sym_.end()) sym = classes_[c->second].sym;
                bases_of_[sym].emplace_back(f, b.base);
            }
            for (const ArityFact& a : facts.arities) {
                if (a.symbol < n) arities_.try_emplace(file.first_sym + a.symbol, &a);
            }
        }
    }

    // Every dotted name a Python file may be imported by, whatever folder is
    // the import root: pkg/sub/mod.py is "pkg.sub.mod", "sub.mod" and "mod".
    void index_python_modules() {
        for (std::uint32_t f = 0; f < files_.size(); ++f) {
            if (files_[f].input.rules->modules != ModuleSystem::PythonPackages) continue;
            std::string_view path = files_[f].input.path;
            if (path.ends_with(".py")) {
                path.remove_suffix(3);
            } else if (path.ends_with(".pyi")) {
                path.remove_suffix(4);
            } else {
                continue;
            }
            if (path == "__init__") continue;
            if (path.ends_with("/__init__")) path.remove_suffix(9);
            std::string dotted = replace_char(path, '/', '.');
            std::size_t start = 0;
            for (;;) {
                python_modules_[dotted.substr(start)].push_back(f);
                const auto dot = dotted.find('.', start);
                if (dot == std::string::npos) break;
                start = dot + 1;
            }
        }
    }

    // Bases are settled once every table stands, then each class learns its
    // subclasses (the overrides a call may dispatch to).
    void settle_classes() {
        for (std::uint32_t c = 0; c < classes_.size(); ++c) {
            const auto it = bases_of_.find(classes_[c].sym);
            if (it == bases_of_.end()) continue;
            for (const auto& [f, text] : it->second) {
                // A base is a type: a class or interface before a value of its name.
                type_position_ = true;
                const Value v = resolve_path(f, kModuleScope, text, 0);
                type_position_ = false;
                if (v.kind == Value::Class && v.ref != c) {
                    classes_[c].bases.push_back(v.ref);
                } else if (v.kind == Value::External) {
                    classes_[c].foreign_base = true;
                } else {
                    classes_[c].unknown_base = true;
                }
            }
        }
        for (std::uint32_t c = 0; c < classes_.size(); ++c) {
            for (const auto b : classes_[c].bases) classes_[b].subclasses.push_back(c);
        }
    }

    // ------------------------------------------------------------ modules

    std::optional<std::uint32_t> unit_of_path(std::string_view path) const {
        const auto it = file_by_path_.find(path);
        if (it == file_by_path_.end()) return std::nullopt;
        return files_[it->second].unit;
    }

    // Modules are resolved once per importing file and text: a popular module
    // name may have many candidate files.
    std::optional<std::uint32_t> resolve_module(std::uint32_t f, std::string_view module) {
        const auto [it, added] = modules_.try_emplace(ScopeKey{f, 0, module});
        if (!added) return it->second;
        const FileInfo& file = files_[f];
        std::optional<std::uint32_t> unit;
        switch (file.input.rules->modules) {
            case ModuleSystem::PythonPackages: unit = python_module(file, module); break;
            case ModuleSystem::ScriptFiles: unit = script_module(file, module); break;
            case ModuleSystem::GoPackages: unit = go_package(module); break;
            case ModuleSystem::JavaPackages:
            case ModuleSystem::DotnetNamespaces: unit = java_package(module); break;
            case ModuleSystem::TranslationUnits: unit = included_file(file, module); break;
            case ModuleSystem::RustCrates: unit = rust_module(f, module); break;
        }
        // Resolving a module adds no entry, so the slot found above still stands.
        it->second = unit;
        return unit;
    }

    std::optional<std::uint32_t> python_file_of(std::string_view base) const {
        if (const auto u = unit_of_path(std::string(base) + ".py")) return u;
        if (const auto u = unit_of_path(std::string(base) + "/__init__.py")) return u;
        if (const auto u = unit_of_path(std::string(base) + ".pyi")) return u;
        return unit_of_path(std::string(base) + "/__init__.pyi");
    }

    std::optional<std::uint32_t> python_module(const FileInfo& file, std::string_view module) {
        if (module.starts_with('.')) {
            std::size_t dots = 0;
            while (dots < module.size() && module[dots] == '.') ++dots;
            std::string_view package = parent_dir(file.input.path);
            for (std::size_t up = 1; up < dots; ++up) {
                if (package.empty()) return std::nullopt;
                package = parent_dir(package);
            }
            const std::string_view rest = module.substr(dots);
            if (rest.empty()) return python_package_init(package);
            return python_file_of(join_dir(package, replace_char(rest, '.', '/')));
        }
        const auto it = python_modules_.find(module);
        if (it == python_modules_.end()) return std::nullopt;
        // Of the files that could be this module, the one under the importing
        // file's own root (the deepest root that holds the importer), else the
        // one with the shortest root.
        const std::string_view importer = file.input.path;
        std::optional<std::uint32_t> best;
        std::size_t best_root = 0;
        bool best_holds = false;
        for (const auto candidate : it->second) {
            const std::string_view path = files_[candidate].input.path;
            const std::size_t depth = std::count(module.begin(), module.end(), '.') + 1 +
                                      (path.ends_with("__init__.py") || path.ends_with("__init__.pyi") ? 1 : 0);
            std::string_view root = path;
            for (std::size_t i = 0; i < depth; ++i) root = parent_dir(root);
            const bool holds = root.empty() || (importer.starts_with(root) && importer.size() > root.size() &&
                                                importer[root.size()] == '/');
            const bool better = !best || (holds && !best_holds) ||
                                (holds == best_holds && (holds ? root.size() > best_root : root.size() < best_root));
            if (better) {
                best = files_[candidate].unit;
                best_root = root.size();
                best_holds = holds;
            }
        }
        return best;
    }

    std::optional<std::uint32_t> python_package_init(std::string_view package) const {
        if (const auto u = unit_of_path(join_dir(package, "__init__.py"))) return u;
        return unit_of_path(join_dir(package, "__init__.pyi"));
    }

    std::optional<std::uint32_t> script_module(const FileInfo& file, std::string_view specifier) {
        if (specifier.starts_with("./") || specifier.starts_with("../") || specifier == "." || specifier == "..") {
            return script_file_of(normalize_path(join_dir(parent_dir(file.input.path), specifier)));
        }
        // `paths`, `baseUrl` and the tree's own packages; any other package is
        // outside the project.
        if (!script_projects_) return std::nullopt;
        for (const std::string& base : script_projects_->candidates(file.input.path, specifier)) {
            if (const auto u = script_file_of(base)) return u;
        }
        return std::nullopt;
    }

    // The file a script module path names: itself, what the compiler emits as
    // it, or it with an extension or as a folder's index.
    std::optional<std::uint32_t> script_file_of(const std::string& joined) const {
        const std::string* base = &joined;
        static constexpr std::string_view kExtensions[] = {".ts", ".tsx", ".d.ts", ".js", ".jsx", ".mjs", ".cjs"};
        if (const auto u = unit_of_path(*base)) return u;
        // "./x.js" written for what the compiler emits from ./x.ts.
        for (const std::string_view written : {std::string_view(".js"), std::string_view(".jsx"),
                                               std::string_view(".mjs"), std::string_view(".cjs")}) {
            if (!base->ends_with(written)) continue;
            const std::string stem = base->substr(0, base->size() - written.size());
            for (const std::string_view ext : {std::string_view(".ts"), std::string_view(".tsx"),
                                               std::string_view(".mts"), std::string_view(".cts")}) {
                if (const auto u = unit_of_path(stem + std::string(ext))) return u;
            }
        }
        for (const auto ext : kExtensions) {
            if (const auto u = unit_of_path(*base + std::string(ext))) return u;
        }
        for (const auto ext : kExtensions) {
            if (const auto u = unit_of_path(join_dir(*base, "index") + std::string(ext))) return u;
        }
        return std::nullopt;
    }

    std::optional<std::uint32_t> go_package(std::string_view path) const {
        for (const auto& [module, dir] : go_modules_) {
            if (path != module && !(path.starts_with(module) && path.size() > module.size() && path[module.size()] == '/')) {
                continue;
            }
            const std::string_view rest = path.substr(std::min(path.size(), module.size() + 1));
            const std::string package_dir = join_dir(dir, rest);
            const auto it = unit_by_key_.find(package_dir);
            if (it == unit_by_key_.end()) return std::nullopt;
            return it->second;
        }
        return std::nullopt;
    }


    // ------------------------------------------------------------ C and C++ translation units
    //
    // A name binds as the linker binds it: a definition in the calling file,
    // else a `static` definition in a header the file includes, else the one
    // external definition of the name in any file. Declarations (prototypes,
    // members declared in a class body) lead to their definitions. Classes
    // and namespaces are one namespace across the program, so a member defined
    // out of line (A::f in a.cpp) belongs to the class a header declares.

    bool translation_unit(std::uint32_t f) const {
        return files_[f].input.rules->modules == ModuleSystem::TranslationUnits;
    }

    void index_translation_units() {
        c_defined_.assign(syms_.size(), 1);
        c_internal_.assign(syms_.size(), 0);
        bool any = false;
        for (std::uint32_t f = 0; f < files_.size(); ++f) {
            if (!translation_unit(f)) continue;
            any = true;
            const FileInfo& file = files_[f];
            const auto n = static_cast<std::uint32_t>(file.input.symbol_ids.size());
            for (const LinkageFact& l : file.input.facts->linkage) {
                if (l.symbol >= n) continue;
                c_defined_[file.first_sym + l.symbol] = l.defined ? 1 : 0;
                c_internal_[file.first_sym + l.symbol] = l.internal ? 1 : 0;
            }
        }
        if (!any) return;
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (sym.name.empty() || !translation_unit(sym.file)) continue;
            c_names_.insert(sym.name);
            if (class_like(sym.kind)) {
                // A definition before a forward declaration of the same name.
                const auto [it, added] = c_classes_.try_emplace(sym.name, s);
                if (!added && !c_defined_[it->second] && c_defined_[s]) it->second = s;
            }
        }
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (sym.name.empty() || !translation_unit(sym.file) || !callable(sym.kind) || !c_defined_[s]) continue;
            // Free functions, and those of a namespace: a class's members are found through it.
            if (sym.parent) {
                const auto owner = c_classes_.find(*sym.parent);
                if (owner == c_classes_.end() || syms_[owner->second].kind != SymbolKind::Namespace) continue;
            }
            c_functions_[sym.name].push_back(s);
        }
        // Folders a header may be included from without a path: any named "include".
        StringSet seen;
        for (const auto& file : files_) {
            if (!translation_unit(static_cast<std::uint32_t>(&file - files_.data()))) continue;
            std::string_view dir = parent_dir(file.input.path);
            for (int up = 0; up < 64 && !dir.empty(); ++up, dir = parent_dir(dir)) {
                if (file_name_of(dir) == "include" && seen.insert(std::string(dir)).second) {
                    c_include_dirs_.emplace_back(dir);
                }
            }
        }
        std::sort(c_include_dirs_.begin(), c_include_dirs_.end());
    }

    std::optional<std::uint32_t> c_class_named(std::string_view name) const {
        const auto it = c_classes_.find(name);
        if (it == c_classes_.end()) return std::nullopt;
        return class_by_sym_.at(it->second);
    }

    // A member's definition after its declaration in the class body, so that
    // the member a class answers with is the one the linker runs.
    void order_translation_unit_members() {
        for (auto& info : classes_) {
            if (!translation_unit(syms_[info.sym].file)) continue;
            for (auto& [name, members] : info.members) {
                std::stable_partition(members.begin(), members.end(), [&](std::uint32_t s) { return !c_defined_[s]; });
            }
        }
    }

    // The include folders compile_commands.json gives each file it lists.
    void read_compilation_databases(std::span<const std::string_view> file_paths, const RepoFileReader& read) {
        if (!binds(ModuleSystem::TranslationUnits)) return;
        StringSet seen;
        each_settings_file(file_paths, read, "compile_commands.json", [&](std::string_view, const std::string& text) {
            c_has_database_ = true;
            for (auto& command : read_compile_commands(text, file_paths)) {
                for (const auto& dir : command.include_dirs) {
                    if (seen.insert(dir).second) c_database_dirs_.push_back(dir);
                }
                c_database_.try_emplace(std::move(command.file), std::move(command.include_dirs));
            }
        });
    }

    // The file an #include "path" names: beside the including file; then in
    // the folders the compilation database gives the file (every folder it
    // names, for a header), and only when it does not list the file, in any
    // folder above it and in the repository's include folders.
    std::optional<std::uint32_t> included_file(const FileInfo& file, std::string_view path) const {
        std::string_view dir = parent_dir(file.input.path);
        if (c_has_database_) {
            if (const auto u = unit_of_path(dir.empty() ? normalize_path(path) : normalize_path(join_dir(dir, path)))) return u;
            const auto own = c_database_.find(file.input.path);
            for (const auto& include : own != c_database_.end() ? own->second : c_database_dirs_) {
                if (const auto u = unit_of_path(normalize_path(join_dir(include, path)))) return u;
            }
            if (own != c_database_.end()) return std::nullopt;
        }
        for (int up = 0; up < 64; ++up) {
            if (const auto u = unit_of_path(dir.empty() ? normalize_path(path) : normalize_path(join_dir(dir, path)))) return u;
            if (dir.empty()) break;
            dir = parent_dir(dir);
        }
        for (const auto& include : c_include_dirs_) {
            if (const auto u = unit_of_path(normalize_path(join_dir(include, path)))) return u;
        }
        return std::nullopt;
    }

    // The files file `f` includes, directly or not (bounded), itself first.
    const std::vector<std::uint32_t>& includes_of(std::uint32_t f) {
        const auto [it, added] = c_includes_.try_emplace(f);
        if (!added) return it->second;
        std::vector<std::uint32_t> out{f};
        for (std::size_t i = 0; i < out.size() && out.size() < kIncludeLimit; ++i) {
            const FileInfo& file = files_[out[i]];
            for (const auto w : file.wildcards) {
                const auto u = resolve_module(out[i], file.input.facts->imports[w].module);
                if (!u) continue;
                for (const auto g : units_[*u].files) {
                    if (std::find(out.begin(), out.end(), g) == out.end()) out.push_back(g);
                }
            }
        }
        auto& slot = c_includes_[f];
        slot = std::move(out);
        return slot;
    }

    // The definition the linker picks for a call of `name` from file `f`.
    std::optional<std::uint32_t> c_function(std::uint32_t f, std::string_view name) {
        const auto it = c_functions_.find(name);
        if (it == c_functions_.end()) return std::nullopt;
        const auto& candidates = it->second;
        for (const auto s : candidates) {
            if (syms_[s].file == f) return s;
        }
        const auto& included = includes_of(f);
        const auto includes = [&](std::uint32_t g) { return std::find(included.begin(), included.end(), g) != included.end(); };
        std::optional<std::uint32_t> header;
        std::vector<std::uint32_t> external;
        for (const auto s : candidates) {
            if (includes(syms_[s].file)) {
                if (!header) header = s;
            } else if (!c_internal_[s]) {
                external.push_back(s);
            }
        }
        if (header) return header;
        if (external.size() == 1) return external.front();
        if (external.empty()) return std::nullopt;
        // Several programs or platforms define the name: the definition beside
        // a header the file includes (a.h, a.c), else the one in the caller's
        // folder. Anything less certain is left unresolved.
        const auto stem = [](std::string_view path) {
            const std::string_view base = file_name_of(path);
            const auto dot = base.rfind('.');
            return dot == std::string_view::npos ? base : base.substr(0, dot);
        };
        std::vector<std::uint32_t> paired;
        for (const auto s : external) {
            const std::string_view path = files_[syms_[s].file].input.path;
            for (const auto g : included) {
                const std::string_view header_path = files_[g].input.path;
                if (g != f && stem(header_path) == stem(path) && parent_dir(header_path) == parent_dir(path)) {
                    paired.push_back(s);
                    break;
                }
            }
        }
        if (paired.size() == 1) return paired.front();
        std::vector<std::uint32_t> beside;
        for (const auto s : external) {
            if (parent_dir(files_[syms_[s].file].input.path) == parent_dir(files_[f].input.path)) beside.push_back(s);
        }
        if (beside.size() == 1) return beside.front();
        return std::nullopt;
    }

    // The class whose member f() names when written in one of its member
    // functions (this->f()): a local of that name hides it, a namespace is no class.
    std::optional<std::uint32_t> c_member_scope(std::uint32_t f, std::uint32_t scope, std::string_view name) {
        if (scope == kModuleScope || name.starts_with("::") || binding(f, scope, name) != nullptr) return std::nullopt;
        const auto c = class_of_scope(f, scope);
        if (!c || syms_[classes_[*c].sym].kind == SymbolKind::Namespace) return std::nullopt;
        const auto m = find_member(*c, name);
        if (!m || holds_value(syms_[*m].kind) || class_like(syms_[*m].kind)) return std::nullopt;
        return c;
    }

    // A name in C or C++: a member of the class (or namespace) the scope is
    // in, a function as the linker binds it, a class, a file-level variable.
    Value c_name(std::uint32_t f, std::uint32_t scope, std::string_view name, int depth) {
        if (name.starts_with("::")) {
            name.remove_prefix(2);
            if (const auto s = c_function(f, name)) return symbol_value(*s);
            return c_known_outside(f, name) ? Value::external() : Value::unknown();
        }
        if (scope != kModuleScope) {
            if (const auto c = class_of_scope(f, scope)) {
                if (const auto m = find_member(*c, name)) {
                    if (!holds_value(syms_[*m].kind)) return symbol_value(*m);
                }
                if (const auto field = find_field(*c, name)) {
                    return type_value(field->first, files_[field->first].input.facts->types[field->second], depth + 1);
                }
            }
        }
        if (type_position_) {
            if (const auto c = c_classes_.find(name); c != c_classes_.end()) return symbol_value(c->second);
        }
        if (const Binding* b = binding(f, kModuleScope, name)) return bound_value(f, *b, depth);
        if (const auto s = c_function(f, name)) return symbol_value(*s);
        if (const auto c = c_classes_.find(name); c != c_classes_.end()) return symbol_value(c->second);
        return c_known_outside(f, name) ? Value::external() : Value::unknown();
    }

    // A name no file of the project defines or declares is a library's or a
    // macro's: the preprocessor and the linker take it from outside.
    bool c_known_outside(std::uint32_t f, std::string_view name) {
        return (files_[f].input.builtins != nullptr && files_[f].input.builtins->contains(name)) ||
               predeclared(f).contains(name) || !c_names_.contains(name);
    }


    // ------------------------------------------------------------ Rust crates and modules
    //
    // A file is a module; its path from the crate's root (src/lib.rs or
    // src/main.rs beside a Cargo.toml) follows the folders as `mod a;` lays
    // them out (a.rs or a/mod.rs), or the file a #[path] attribute names.
    // `crate`, `self`, `super` and the workspace's crate names start a path.
    // Types are found by name across the workspace, so that an impl block in
    // one file gives its methods to a struct of another.

    struct RustCrate {
        std::string dir;
        std::optional<std::uint32_t> root;
    };

    bool rust(std::uint32_t f) const { return files_[f].input.rules->modules == ModuleSystem::RustCrates; }

    // [package] name = "..." of a Cargo.toml text, with "-" read as "_".
    static std::optional<std::string> cargo_package_name(std::string_view text) {
        bool in_package = false;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = trim(text.substr(start, end - start));
            start = end + 1;
            if (line.starts_with('[')) {
                in_package = line == "[package]";
                continue;
            }
            if (!in_package || !line.starts_with("name")) continue;
            const auto eq = line.find('=');
            if (eq == std::string_view::npos || trim(line.substr(4, eq - 4)) != "") continue;
            const std::string_view value = trim(line.substr(eq + 1));
            if (value.size() < 2 || value.front() != '"') return std::nullopt;
            const auto close = value.find('"', 1);
            if (close == std::string_view::npos) return std::nullopt;
            return replace_char(value.substr(1, close - 1), '-', '_');
        }
        return std::nullopt;
    }

    // The names a Cargo.toml's dependency tables give other crates, with "-"
    // read as "_": [dependencies] a = ..., a.workspace = true, [dependencies.a].
    static std::vector<std::string> cargo_dependencies(std::string_view text) {
        std::vector<std::string> out;
        bool in_table = false;
        std::size_t start = 0;
        const auto is_dependencies = [](std::string_view table) {
            return table.ends_with("dependencies") || table == "workspace.dependencies";
        };
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view line = trim(text.substr(start, end - start));
            start = end + 1;
            if (line.starts_with('[')) {
                const auto close = line.find(']');
                const std::string_view table = trim(line.substr(1, close == std::string_view::npos ? 0 : close - 1));
                in_table = is_dependencies(table);
                // [dependencies.a]: a itself.
                if (const auto dot = table.rfind('.'); !in_table && dot != std::string_view::npos &&
                                                       is_dependencies(table.substr(0, dot))) {
                    out.push_back(replace_char(table.substr(dot + 1), '-', '_'));
                }
                continue;
            }
            if (!in_table || line.empty() || line.starts_with('#')) continue;
            const auto key_end = line.find_first_of("=. \t");
            if (key_end == 0 || key_end == std::string_view::npos) continue;
            out.push_back(replace_char(line.substr(0, key_end), '-', '_'));
        }
        return out;
    }

    void read_rust_crates(std::span<const std::string_view> file_paths, const RepoFileReader& read) {
        if (!binds(ModuleSystem::RustCrates)) return;
        each_settings_file(file_paths, read, "Cargo.toml", [&](std::string_view path, const std::string& text) {
            for (auto& dependency : cargo_dependencies(text)) rust_dependencies_.insert(std::move(dependency));
            const auto name = cargo_package_name(text);
            if (!name) return;
            const std::string_view dir = parent_dir(path);
            RustCrate crate{std::string(dir), std::nullopt};
            for (const std::string_view root : {std::string_view("src/lib.rs"), std::string_view("src/main.rs")}) {
                if (const auto u = unit_of_path(dir.empty() ? std::string(root) : join_dir(dir, root))) {
                    crate.root = u;
                    break;
                }
            }
            rust_crate_dirs_.push_back(crate);
            rust_crates_.try_emplace(*interned_.insert(*name).first, std::move(crate));
        });
        // The deepest crate folder first: a crate inside another owns its files.
        std::stable_sort(rust_crate_dirs_.begin(), rust_crate_dirs_.end(),
                         [](const auto& a, const auto& b) { return a.dir.size() > b.dir.size(); });
    }

    void index_rust_types() {
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (sym.name.empty() || !rust(sym.file) || sym.parent) continue;
            if (class_like(sym.kind)) rust_classes_.try_emplace(sym.name, s);
            // mod a; is a module, which its import names, not a definition.
            if (sym.kind == SymbolKind::Module) {
                Unit& unit = units_[files_[sym.file].unit];
                if (const auto it = unit.top.find(sym.name); it != unit.top.end() && it->second == s) unit.top.erase(it);
                continue;
            }
            // An impl block is named after its type or trait but defines neither:
            // the file's name stays the type's (or an import's).
            if (sym.kind != SymbolKind::Impl) continue;
            Unit& unit = units_[files_[sym.file].unit];
            if (const auto it = unit.top.find(sym.name); it != unit.top.end() && it->second == s) {
                const auto type = unit.classes.find(sym.name);
                if (type != unit.classes.end()) {
                    it->second = type->second;
                } else {
                    unit.top.erase(it);
                }
            }
        }
    }

    std::optional<std::uint32_t> rust_class_named(std::string_view name) const {
        const auto it = rust_classes_.find(name);
        if (it == rust_classes_.end()) return std::nullopt;
        return class_by_sym_.at(it->second);
    }

    // impl Trait for Type: the trait is a base of the type, so that a call
    // through the trait dispatches to the type's method.
    void settle_rust_impls() {
        for (const auto& [s, bases] : bases_of_) {
            if (syms_[s].kind != SymbolKind::Impl || !rust(syms_[s].file)) continue;
            const auto self_type = returns_.find(s);
            if (self_type == returns_.end()) continue;
            const auto [tf, fact] = self_type->second;
            type_position_ = true;
            const Value type = resolve_path(tf, kModuleScope, files_[tf].input.facts->types[fact].type, 0);
            type_position_ = false;
            if (type.kind != Value::Class) continue;
            for (const auto& [f, text] : bases) {
                type_position_ = true;
                const Value trait = resolve_path(f, kModuleScope, text, 0);
                type_position_ = false;
                if (trait.kind == Value::Class && trait.ref != type.ref &&
                    std::find(classes_[type.ref].bases.begin(), classes_[type.ref].bases.end(), trait.ref) ==
                        classes_[type.ref].bases.end()) {
                    classes_[type.ref].bases.push_back(trait.ref);
                    classes_[trait.ref].subclasses.push_back(type.ref);
                    classes_[type.ref].mro_state = ClassInfo::Mro::NotYet;
                    classes_[type.ref].mro.clear();
                } else if (trait.kind == Value::External) {
                    classes_[type.ref].foreign_base = true;
                }
            }
        }
        // The map's order is no order: subclasses in symbol order keep dispatch's
        // targets the same from run to run.
        for (auto& info : classes_) {
            if (rust(syms_[info.sym].file)) std::sort(info.subclasses.begin(), info.subclasses.end());
        }
    }

    // The module folder of a module's file: where its `mod a;` files live.
    static std::string rust_module_dir(std::string_view path) {
        const std::string_view name = file_name_of(path);
        if (name == "mod.rs" || name == "lib.rs" || name == "main.rs") return std::string(parent_dir(path));
        return join_dir(parent_dir(path), name.substr(0, name.size() - std::min<std::size_t>(3, name.size())));
    }

    std::optional<std::uint32_t> rust_unit_at(const std::string& path) const {
        return unit_of_path(normalize_path(path));
    }

    // Module `name` inside the module of unit `u`.
    std::optional<std::uint32_t> rust_child(std::uint32_t u, std::string_view name) {
        if (units_[u].files.empty()) return std::nullopt;
        const std::uint32_t f = units_[u].files.front();
        if (!rust(f)) return std::nullopt;
        for (const ImportFact& imp : files_[f].input.facts->imports) {
            if (imp.local == name && imp.scope == kModuleScope && imp.module.starts_with("#path:")) {
                return rust_unit_at(join_dir(parent_dir(files_[f].input.path), std::string_view(imp.module).substr(6)));
            }
        }
        const std::string dir = rust_module_dir(files_[f].input.path);
        if (const auto c = rust_unit_at(join_dir(dir, std::string(name) + ".rs"))) return c;
        return rust_unit_at(join_dir(join_dir(dir, name), "mod.rs"));
    }

    // The module whose folder holds the module of unit `u`.
    std::optional<std::uint32_t> rust_parent(std::uint32_t u) const {
        if (units_[u].files.empty()) return std::nullopt;
        const std::string_view path = files_[units_[u].files.front()].input.path;
        const std::string_view name = file_name_of(path);
        if (name == "lib.rs" || name == "main.rs") return std::nullopt;
        std::string_view dir = parent_dir(path);
        if (name == "mod.rs") dir = parent_dir(dir);
        for (const std::string_view root : {std::string_view("mod.rs"), std::string_view("lib.rs"), std::string_view("main.rs")}) {
            if (const auto p = rust_unit_at(dir.empty() ? std::string(root) : join_dir(dir, root)); p && *p != u) return p;
        }
        if (dir.empty()) return std::nullopt;
        return rust_unit_at(join_dir(parent_dir(dir), std::string(file_name_of(dir)) + ".rs"));
    }

    // The root module of the crate file `f` belongs to: its Cargo.toml's
    // src/lib.rs or src/main.rs, else the nearest lib.rs or main.rs above it.
    std::optional<std::uint32_t> rust_crate_root(std::uint32_t f) const {
        const std::string_view path = files_[f].input.path;
        for (const auto& crate : rust_crate_dirs_) {
            if (crate.dir.empty() || (path.starts_with(crate.dir) && path.size() > crate.dir.size() && path[crate.dir.size()] == '/')) {
                if (crate.root) return crate.root;
                break;
            }
        }
        std::string_view dir = parent_dir(path);
        for (int up = 0; up < 64; ++up) {
            for (const std::string_view root : {std::string_view("lib.rs"), std::string_view("main.rs")}) {
                if (const auto u = rust_unit_at(dir.empty() ? std::string(root) : join_dir(dir, root))) return u;
            }
            if (dir.empty()) break;
            dir = parent_dir(dir);
        }
        return std::nullopt;
    }

    // A module path ("crate::a::b", "super::c", "other_crate::d", "a::b"
    // from the current module) to the unit of its file; nothing for a path of
    // another crate than the workspace's.
    std::optional<std::uint32_t> rust_module(std::uint32_t f, std::string_view path) {
        if (path.starts_with("#path:")) {
            return rust_unit_at(join_dir(parent_dir(files_[f].input.path), path.substr(6)));
        }
        std::vector<std::string_view> segments;
        for (std::size_t start = 0; segments.size() < 64;) {
            const auto sep = path.find("::", start);
            segments.push_back(path.substr(start, sep == std::string_view::npos ? sep : sep - start));
            if (sep == std::string_view::npos) break;
            start = sep + 2;
        }
        std::optional<std::uint32_t> at = files_[f].unit;
        std::size_t next = 0;
        const std::string_view first = segments.front();
        if (first == "crate") {
            at = rust_crate_root(f);
            next = 1;
        } else if (first == "self") {
            next = 1;
        } else if (first != "super") {
            if (const auto crate = rust_crates_.find(first); crate != rust_crates_.end()) {
                at = crate->second.root;
                next = 1;
            } else if (!rust_child(*at, first)) {
                return std::nullopt;  // another crate's
            }
        }
        for (std::size_t i = next; i < segments.size() && at; ++i) {
            if (segments[i] == "super") {
                at = rust_parent(*at);
            } else if (segments[i] != "self") {
                at = rust_child(*at, segments[i]);
            }
        }
        return at;
    }

    // ------------------------------------------------------------ values

    Value symbol_value(std::uint32_t s) const {
        const Sym& sym = syms_[s];
        if (class_like(sym.kind)) return Value{Value::Class, class_by_sym_.at(s)};
        if (callable(sym.kind)) return Value{Value::Function, s};
        if (holds_value(sym.kind)) return Value{Value::Variable, s};
        return Value::unknown();
    }

    // The value a variable symbol holds, as its module-level facts type it.
    Value held(const Value& v, int depth) {
        if (v.kind != Value::Variable) return v;
        const Sym& sym = syms_[v.ref];
        const Binding* b = binding(sym.file, kModuleScope, sym.name);
        if (b == nullptr || b->kind != Binding::Type) return Value::unknown();
        return type_value(sym.file, files_[sym.file].input.facts->types[b->fact], depth + 1);
    }

    std::string_view scope_id(std::uint32_t f, std::uint32_t scope) const {
        const FileInfo& file = files_[f];
        return scope == kModuleScope ? file.input.module_id : file.input.symbol_ids[scope];
    }

    // The class whose instance `self` is in a scope: the scope's own class, or
    // the class its method belongs to.
    std::optional<std::uint32_t> class_of_scope(std::uint32_t f, std::uint32_t scope) const {
        if (scope == kModuleScope) return std::nullopt;
        const std::uint32_t s = files_[f].first_sym + scope;
        if (const auto it = class_by_sym_.find(s); it != class_by_sym_.end()) return it->second;
        if (syms_[s].parent) return class_named(f, *syms_[s].parent);
        return std::nullopt;
    }

    // The position of `name` among the language's self words: the first names
    // the instance, the others the class.
    std::optional<std::size_t> self_word(std::uint32_t f, std::string_view name) const {
        const auto& words = files_[f].input.rules->self_words;
        const auto it = std::find(words.begin(), words.end(), name);
        if (it == words.end()) return std::nullopt;
        return static_cast<std::size_t>(it - words.begin());
    }

    const Binding* binding(std::uint32_t f, std::uint32_t scope, std::string_view name) const {
        const auto it = names_.find(ScopeKey{f, scope, name});
        return it == names_.end() ? nullptr : &it->second;
    }

    Value resolve_name(std::uint32_t f, std::uint32_t scope, std::string_view name, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        if (declares_packages(files_[f])) return java_name(f, scope, name, depth);
        if (const auto word = self_word(f, name)) {
            if (const auto c = class_of_scope(f, scope)) return Value{*word == 0 ? Value::Instance : Value::Class, *c};
        }
        if (scope != kModuleScope) {
            if (const Binding* b = binding(f, scope, name)) return bound_value(f, *b, depth);
            if (const auto m = namespace_member(f, scope, name)) return symbol_value(*m);
        }
        if (translation_unit(f)) return c_name(f, scope, name, depth);
        if (rust(f) && (name == "crate" || name == "super")) {
            const auto u = rust_module(f, name);
            return u ? Value{Value::Module, *u} : Value::unknown();
        }
        const Unit& unit = units_[files_[f].unit];
        // Where a type is named, a type of that name before a value (TypeScript
        // keeps both: `interface Logger` beside `const Logger = Symbol()`).
        if (type_position_) {
            const Binding* b = binding(f, kModuleScope, name);
            if (b != nullptr && b->kind == Binding::Import) return bound_value(f, *b, depth);
            if (const auto it = unit.classes.find(name); it != unit.classes.end()) return symbol_value(it->second);
        }
        const auto top = unit.top.find(name);
        // A module-level variable is its symbol; its facts type what it holds.
        if (top != unit.top.end() && holds_value(syms_[top->second].kind)) return symbol_value(top->second);
        if (const Binding* b = binding(f, kModuleScope, name)) return bound_value(f, *b, depth);
        if (top != unit.top.end()) return symbol_value(top->second);
        for (const auto w : files_[f].wildcards) {
            const ImportFact& imp = files_[f].input.facts->imports[w];
            if (const auto u = resolve_module(f, imp.module); u && wildcard_brings(*u, name)) {
                const Value v = member_of_unit(*u, name, depth + 1);
                if (v.kind != Value::Unknown) return v;
            }
        }
        if (rust(f)) {
            if (const auto it = rust_crates_.find(name); it != rust_crates_.end() && it->second.root) {
                return Value{Value::Module, *it->second.root};
            }
            if (rust_dependencies_.contains(name)) return Value::external();
        }
        if (files_[f].input.builtins != nullptr && files_[f].input.builtins->contains(name)) return Value::external();
        if (predeclared(f).contains(name)) return Value::external();
        return Value::unknown();
    }

    // A namespace's members see each other by bare name, from the innermost
    // namespace around the scope outwards.
    std::optional<std::uint32_t> namespace_member(std::uint32_t f, std::uint32_t scope, std::string_view name) {
        if (scope >= files_[f].input.symbol_ids.size()) return std::nullopt;
        const Sym* at = &syms_[files_[f].first_sym + scope];
        std::optional<std::uint32_t> info;
        if (const auto it = class_by_sym_.find(files_[f].first_sym + scope); it != class_by_sym_.end()) info = it->second;
        for (int step = 0; step < kChainLimit; ++step) {
            if (info && classes_[*info].namespace_scope) {
                // Merged with a class: the class's own members are no names in scope.
                const auto m = own_member(*info, name);
                const SymbolKind k = m ? syms_[*m].kind : SymbolKind::Method;
                if (k != SymbolKind::Method && k != SymbolKind::Constructor && k != SymbolKind::Property) return m;
            }
            if (!at->parent) break;
            info = class_named(at->file, *at->parent);
            if (!info) break;
            at = &syms_[classes_[*info].sym];
        }
        return std::nullopt;
    }

    const ViewSet& predeclared(std::uint32_t f) {
        const BindingRules* rules = files_[f].input.rules;
        const auto [it, added] = predeclared_.try_emplace(rules);
        if (added) it->second.insert(rules->predeclared.begin(), rules->predeclared.end());
        return it->second;
    }

    Value bound_value(std::uint32_t f, const Binding& b, int depth) {
        const FileBindings& facts = *files_[f].input.facts;
        switch (b.kind) {
            case Binding::Local: return Value::unknown();
            case Binding::Type: return type_value(f, facts.types[b.fact], depth + 1);
            case Binding::Import: return follow_import(f, facts.imports[b.fact], depth + 1);
            case Binding::Callback: return callback_value(f, facts.callbacks[b.fact], depth + 1);
        }
        return Value::unknown();
    }

    static std::uint64_t signature_key(std::uint32_t sym, std::uint32_t argument, std::uint32_t parameter) {
        return (std::uint64_t{sym} << 32) | (std::uint64_t{argument} << 16) | parameter;
    }

    // What a callback's parameter holds: the type the called function's
    // signature gives that argument's parameter.
    Value callback_value(std::uint32_t f, const CallbackFact& c, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        std::optional<std::uint32_t> called;
        const auto member_of = [&](const Value& v) -> std::optional<std::uint32_t> {
            switch (v.kind) {
                case Value::Module: {
                    const Value m = member_of_unit(v.ref, c.callee, depth + 1);
                    if (m.kind == Value::Function) return m.ref;
                    return std::nullopt;
                }
                case Value::Class:
                case Value::Instance: return find_member(v.ref, c.callee);
                default: return std::nullopt;
            }
        };
        switch (c.form) {
            case ReceiverForm::None: {
                const Value v = resolve_name(f, c.scope, c.callee, depth + 1);
                if (v.kind == Value::Function) called = v.ref;
                break;
            }
            case ReceiverForm::Self:
                if (const auto k = class_of_scope(f, c.scope)) called = find_member(*k, c.callee);
                break;
            case ReceiverForm::Path:
                called = member_of(held(resolve_path(f, c.scope, c.receiver, depth + 1), depth + 1));
                break;
            case ReceiverForm::Result:
                called = member_of(type_value(f, c.scope, c.receiver, true, depth + 1));
                break;
            case ReceiverForm::New:
                if (const Value v = resolve_path(f, c.scope, c.callee, depth + 1); v.kind == Value::Class) {
                    called = constructor_of(f, v.ref);
                }
                break;
            default:
                break;
        }
        if (!called) return Value::unknown();
        const auto it = signatures_.find(signature_key(*called, c.argument, c.parameter));
        if (it == signatures_.end()) return Value::unknown();
        const auto [sf, fact] = it->second;
        const SignatureFact& s = files_[sf].input.facts->signatures[fact];
        return type_value(sf, s.symbol, s.type, false, depth + 1);
    }

    Value type_value(std::uint32_t f, const TypeFact& t, int depth) {
        if (t.alias) {
            const Value v = resolve_path(f, t.scope, t.type, depth + 1);
            return v.kind == Value::Module ? Value::unknown() : v;
        }
        return type_value(f, t.scope, t.type, t.from_call, depth);
    }
    // The value a type path gives (an instance of the class it names), or with
    // `from_call` the value calling that path returns. The path must live as
    // long as the binder: its parts become keys of what is remembered.
    Value type_value(std::uint32_t f, std::uint32_t scope, std::string_view type, bool from_call, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        const bool was_type = std::exchange(type_position_, !from_call);
        const Value v = resolve_path(f, scope, type, depth + 1);
        type_position_ = was_type;
        switch (v.kind) {
            case Value::Class: return Value{Value::Instance, v.ref};
            case Value::External: return v;
            case Value::Function: {
                if (!from_call) return Value::unknown();
                const auto it = returns_.find(v.ref);
                if (it == returns_.end()) return Value::unknown();
                const auto [rf, fact] = it->second;
                return type_value(rf, files_[rf].input.facts->types[fact], depth + 1);
            }
            default: return Value::unknown();
        }
    }

    Value follow_import(std::uint32_t f, const ImportFact& imp, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        if (declares_packages(files_[f])) return java_import(f, imp, depth);
        // A name the file gives another name of its own (export { a as b }).
        if (imp.module.empty()) return imp.name == imp.local ? Value::unknown() : resolve_name(f, kModuleScope, imp.name, depth + 1);
        const auto unit = resolve_module(f, imp.module);
        if (!unit) return Value::external();
        if (imp.name.empty()) return Value{Value::Module, *unit};
        const Value v = member_of_unit(*unit, imp.name, depth + 1);
        if (v.kind != Value::Unknown) return v;
        // from pkg import mod: a submodule of the package.
        if (files_[f].input.rules->modules == ModuleSystem::PythonPackages) {
            std::string sub(imp.module);
            if (!sub.ends_with('.')) sub.push_back('.');
            sub.append(imp.name);
            // Interned: resolved modules are remembered by their text.
            const std::string_view text = *interned_.insert(std::move(sub)).first;
            if (const auto u = resolve_module(f, text)) return Value{Value::Module, *u};
        }
        // use a::b where b is a module, not an item of a.
        if (rust(f)) {
            const std::string_view text = *interned_.insert(std::string(imp.module) + "::" + imp.name).first;
            if (const auto u = resolve_module(f, text)) return Value{Value::Module, *u};
        }
        return v;
    }

    // Whether `from m import *` brings `name` from unit `u`: the names a Python
    // file lists in __all__, else those without a leading underscore. Scripts
    // and Go bring every exported name.
    bool wildcard_brings(std::uint32_t u, std::string_view name) const {
        for (const auto f : units_[u].files) {
            const FileInfo& file = files_[f];
            if (file.input.rules->modules != ModuleSystem::PythonPackages) return true;
            const FileBindings& facts = *file.input.facts;
            if (!facts.lists_exports) return !name.starts_with('_');
            return std::find(facts.exports.begin(), facts.exports.end(), name) != facts.exports.end();
        }
        return true;
    }

    // A name a module (a file, or a Go package) provides to its importers.
    Value member_of_unit(std::uint32_t u, std::string_view name, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        const ScopeKey key{u, type_position_ ? 1u : 0u, name};
        if (const auto it = unit_members_.find(key); it != unit_members_.end()) {
            return it->second.value_or(Value::unknown());  // open: a cycle gives nothing
        }
        unit_members_.emplace(key, std::nullopt);
        const Value v = find_in_unit(u, name, depth);
        unit_members_[key] = v;
        return v;
    }

    Value find_in_unit(std::uint32_t u, std::string_view name, int depth) {
        const Unit& unit = units_[u];
        if (type_position_) {
            if (const auto it = unit.classes.find(name); it != unit.classes.end()) return symbol_value(it->second);
        }
        if (const auto it = unit.top.find(name); it != unit.top.end()) return symbol_value(it->second);
        for (const auto f : unit.files) {
            const bool python = files_[f].input.rules->modules == ModuleSystem::PythonPackages;
            if (const Binding* b = binding(f, kModuleScope, name)) {
                if (b->kind == Binding::Import) {
                    const ImportFact& imp = files_[f].input.facts->imports[b->fact];
                    // Python modules expose what they import; scripts only what they re-export.
                    if (python || imp.exported) return follow_import(f, imp, depth + 1);
                } else if (b->kind == Binding::Type) {
                    return type_value(f, files_[f].input.facts->types[b->fact], depth + 1);
                }
            }
            for (const auto w : files_[f].wildcards) {
                const ImportFact& imp = files_[f].input.facts->imports[w];
                if (!python && !imp.exported) continue;
                if (const auto target = resolve_module(f, imp.module);
                    target && *target != u && (!python || wildcard_brings(*target, name))) {
                    const Value v = member_of_unit(*target, name, depth + 1);
                    if (v.kind != Value::Unknown) return v;
                }
            }
            if (python && files_[f].input.path.ends_with("__init__.py")) {
                const auto sub = python_file_of(join_dir(parent_dir(files_[f].input.path), name));
                if (sub) return Value{Value::Module, *sub};
            }
            if (rust(f)) {
                if (const auto sub = rust_child(u, name)) return Value{Value::Module, *sub};
            }
        }
        return Value::unknown();
    }

    Value resolve_path(std::uint32_t f, std::uint32_t scope, std::string_view path, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        const std::vector<std::string_view> parts = split_path(path);
        std::size_t next = 1;
        Value v;
        bool found = false;
        // import a.b.c binds the whole path: the longest imported prefix first.
        if (parts.size() > 1 && files_[f].input.rules->modules == ModuleSystem::PythonPackages) {
            for (std::size_t k = parts.size(); k > 1 && !found; --k) {
                const std::string_view prefix = path.substr(0, static_cast<std::size_t>(parts[k - 1].end() - path.begin()));
                for (const std::uint32_t s : {scope, kModuleScope}) {
                    const Binding* b = binding(f, s, prefix);
                    if (b != nullptr && b->kind == Binding::Import) {
                        v = bound_value(f, *b, depth);
                        next = k;
                        found = true;
                        break;
                    }
                }
            }
        }
        if (!found) v = resolve_name(f, scope, parts.front(), depth + 1);
        for (std::size_t i = next; i < parts.size(); ++i) v = member_value(v, parts[i], depth + 1);
        return v;
    }

    // What `name` gives on a value: a module's export, a class's member or
    // class attribute, an instance's field or method.
    Value member_value(const Value& value, std::string_view name, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        const Value v = held(value, depth);
        switch (v.kind) {
            case Value::Module: return member_of_unit(v.ref, name, depth + 1);
            case Value::Class:
            case Value::Instance: {
                // A field's declared or constructed type before the field's own
                // symbol, and before a method of its name (a getter, read, gives
                // what it returns; an instance's attribute hides a method).
                const auto m = find_member(v.ref, name);
                if (m && class_like(syms_[*m].kind)) return symbol_value(*m);
                if (const auto field = find_field(v.ref, name)) {
                    return type_value(field->first, files_[field->first].input.facts->types[field->second], depth + 1);
                }
                if (m) return symbol_value(*m);
                return inherits_foreign(v.ref) ? Value::external() : Value::unknown();
            }
            case Value::External: return v;
            default: return Value::unknown();
        }
    }

    // ------------------------------------------------------------ classes

    // The class and its bases in the order a member is looked up: Python's C3
    // linearisation, falling back to depth-first order where C3 has none.
    const std::vector<std::uint32_t>& mro(std::uint32_t c, std::size_t depth = 0) {
        static const std::vector<std::uint32_t> kNone;
        ClassInfo& info = classes_[c];
        if (info.mro_state == ClassInfo::Mro::Done) return info.mro;
        // A class among its own bases, or a chain of bases deeper than any
        // linearisation keeps: nothing more from there.
        if (info.mro_state == ClassInfo::Mro::Busy || depth > kMroLimit) return kNone;
        info.mro_state = ClassInfo::Mro::Busy;
        std::vector<std::vector<std::uint32_t>> sequences;
        for (const auto b : classes_[c].bases) sequences.push_back(mro(b, depth + 1));
        sequences.push_back(classes_[c].bases);
        std::vector<std::uint32_t> out{c};
        bool consistent = true;
        while (out.size() < kMroLimit) {
            std::optional<std::uint32_t> pick;
            for (const auto& seq : sequences) {
                if (seq.empty()) continue;
                const std::uint32_t head = seq.front();
                const bool in_tail = std::any_of(sequences.begin(), sequences.end(), [&](const auto& other) {
                    return std::find(other.begin() + (other.empty() ? 0 : 1), other.end(), head) != other.end();
                });
                if (!in_tail) {
                    pick = head;
                    break;
                }
            }
            if (!pick) {
                consistent = std::all_of(sequences.begin(), sequences.end(), [](const auto& s) { return s.empty(); });
                break;
            }
            if (std::find(out.begin(), out.end(), *pick) == out.end()) out.push_back(*pick);
            for (auto& seq : sequences) {
                if (!seq.empty() && seq.front() == *pick) seq.erase(seq.begin());
            }
        }
        if (!consistent) {
            out.assign(1, c);
            for (std::size_t i = 0; i < out.size() && out.size() < kMroLimit; ++i) {
                for (const auto b : classes_[out[i]].bases) {
                    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(b);
                }
            }
        }
        ClassInfo& done = classes_[c];
        done.mro = std::move(out);
        done.mro_state = ClassInfo::Mro::Done;
        return done.mro;
    }

    std::optional<std::uint32_t> own_member(std::uint32_t c, std::string_view name) const {
        const auto it = classes_[c].members.find(name);
        if (it == classes_[c].members.end() || it->second.empty()) return std::nullopt;
        return it->second.back();
    }

    std::optional<std::uint32_t> find_member(std::uint32_t c, std::string_view name, std::size_t skip = 0) {
        const auto& order = mro(c);
        for (std::size_t i = skip; i < order.size(); ++i) {
            if (const auto m = own_member(order[i], name)) return m;
        }
        return std::nullopt;
    }

    std::optional<std::pair<std::uint32_t, std::uint32_t>> find_field(std::uint32_t c, std::string_view name) {
        for (const auto k : mro(c)) {
            const auto it = classes_[k].fields.find(name);
            if (it != classes_[k].fields.end()) return it->second;
        }
        return std::nullopt;
    }

    bool inherits_foreign(std::uint32_t c) {
        for (const auto k : mro(c)) {
            if (classes_[k].foreign_base) return true;
        }
        return false;
    }

    // What constructing class `c` runs: its (inherited) constructor, else the class.
    std::uint32_t constructor_of(std::uint32_t f, std::uint32_t c) {
        // Constructors are not inherited where they are named as their class.
        if (files_[f].input.rules->constructor_named_as_class) {
            return own_member(c, syms_[classes_[c].sym].name).value_or(classes_[c].sym);
        }
        if (files_[f].input.rules->modules == ModuleSystem::DotnetNamespaces && !files_[f].input.rules->constructor.empty()) {
            return own_member(c, files_[f].input.rules->constructor).value_or(classes_[c].sym);
        }
        const std::string_view name = files_[f].input.rules->constructor;
        if (!name.empty()) {
            if (const auto m = find_member(c, name)) return *m;
        }
        // C++: the constructor is the member named as its class.
        if (translation_unit(f)) {
            if (const auto m = own_member(c, syms_[classes_[c].sym].name)) return *m;
        }
        return classes_[c].sym;
    }

    // The overrides of `name` in the subclasses of `c`, and where `c` is an
    // interface its implementations, up to the cap.
    void add_dispatch(std::uint32_t f, std::uint32_t c, std::string_view name,
                      std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        std::size_t added = 0;
        std::vector<std::uint32_t> queue = classes_[c].subclasses;
        std::vector<std::uint32_t> seen{c};
        for (std::size_t i = 0; i < queue.size() && i < kSubclassScan && added < kDispatchCap; ++i) {
            const std::uint32_t k = queue[i];
            if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
            seen.push_back(k);
            if (const auto m = own_member(k, name)) {
                if (add_target(targets, *m, CallReason::Dispatch)) ++added;
            }
            for (const auto sub : classes_[k].subclasses) queue.push_back(sub);
        }
        if (!files_[f].input.rules->structural_interfaces || added >= kDispatchCap) return;
        if (syms_[classes_[c].sym].kind != SymbolKind::Interface) return;
        for (const auto k : implementations(c)) {
            if (added >= kDispatchCap) break;
            if (const auto m = own_member(k, name)) {
                if (add_target(targets, *m, CallReason::Dispatch)) ++added;
            }
        }
    }

    // Go: the project's types whose methods include all of an interface's.
    const std::vector<std::uint32_t>& implementations(std::uint32_t interface) {
        const auto [it, added] = implementations_.try_emplace(interface);
        if (!added) return it->second;
        const auto& wanted = classes_[interface].declared_methods;
        if (wanted.empty()) return it->second;
        std::vector<std::uint32_t> found;
        for (std::uint32_t k = 0; k < classes_.size(); ++k) {
            if (k == interface || syms_[classes_[k].sym].kind == SymbolKind::Interface) continue;
            const auto& members = classes_[k].members;
            if (members.empty()) continue;
            const bool all = std::all_of(wanted.begin(), wanted.end(), [&](std::string_view m) { return members.contains(m); });
            if (all) found.push_back(k);
        }
        auto& slot = implementations_[interface];
        slot = std::move(found);
        return slot;
    }

    static bool add_target(std::vector<std::pair<std::uint32_t, CallReason>>& targets, std::uint32_t sym,
                           CallReason reason) {
        for (const auto& t : targets) {
            if (t.first == sym) return false;
        }
        targets.emplace_back(sym, reason);
        return true;
    }

    // ------------------------------------------------------------ calls

    // A member called on an instance of `c`: the member its type declares or
    // inherits, then what overrides or implements it.
    bool call_member(std::uint32_t f, std::uint32_t c, std::string_view name,
                     std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        const auto m = find_member(c, name);
        if (m) add_target(targets, *m, CallReason::MemberBound);
        const std::size_t before = targets.size();
        add_dispatch(f, c, name, targets);
        if (m || targets.size() > before) return true;
        // A method an interface declares without a symbol, or one inherited from
        // outside the project, binds outside the facts' reach.
        const auto& declared = classes_[c].declared_methods;
        if (std::find(declared.begin(), declared.end(), name) != declared.end()) return true;
        return inherits_foreign(c);
    }

    // Binds one value being called; false when nothing could be told.
    bool call_value(std::uint32_t f, const Value& v, std::vector<std::pair<std::uint32_t, CallReason>>& targets,
                    CallReason reason) {
        switch (v.kind) {
            case Value::Function:
            case Value::Variable:
                add_target(targets, v.ref, reason);
                return true;
            case Value::Class:
                if (files_[f].input.rules->call_constructs) add_target(targets, constructor_of(f, v.ref), reason);
                return true;  // elsewhere a conversion: nothing runs
            case Value::Instance:
                return call_member(f, v.ref, "__call__", targets);
            case Value::External:
                return true;
            case Value::Module:
            case Value::Unknown:
                return false;
        }
        return false;
    }

    bool bind_call(std::uint32_t f, const CallFact& call, std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        if (call.form == ReceiverForm::None && files_[f].input.rules->implicit_self &&
            implicit_self_call(f, call, targets)) {
            return true;
        }
        if (call.form == ReceiverForm::Super && files_[f].input.rules->constructor_named_as_class &&
            super_constructor_call(f, call, targets)) {
            return true;
        }
        switch (call.form) {
            case ReceiverForm::None:
                if (translation_unit(f)) {
                    if (const auto c = c_member_scope(f, call.scope, call.callee)) return call_member(f, *c, call.callee, targets);
                }
                return call_value(f, resolve_name(f, call.scope, call.callee, 0), targets, CallReason::Bound);
            case ReceiverForm::New: {
                const Value v = resolve_path(f, call.scope, call.callee, 0);
                if (v.kind == Value::Class) {
                    add_target(targets, constructor_of(f, v.ref), CallReason::Bound);
                    return true;
                }
                return v.kind == Value::External;
            }
            case ReceiverForm::Self: {
                const auto c = class_of_scope(f, call.scope);
                return c && call_member(f, *c, call.callee, targets);
            }
            case ReceiverForm::Super: {
                const auto c = class_of_scope(f, call.scope);
                if (!c) return false;
                if (const auto m = find_member(*c, call.callee, 1)) {
                    add_target(targets, *m, CallReason::MemberBound);
                    return true;
                }
                return inherits_foreign(*c) || classes_[*c].bases.empty();
            }
            case ReceiverForm::Path:
            case ReceiverForm::Result: {
                const Value receiver = held(call.form == ReceiverForm::Path
                                                ? resolve_path(f, call.scope, call.receiver, 0)
                                                : type_value(f, call.scope, call.receiver, true, 0),
                                            0);
                switch (receiver.kind) {
                    case Value::Module:
                        return call_value(f, member_of_unit(receiver.ref, call.callee, 1), targets, CallReason::Bound);
                    case Value::Class: {
                        if (const auto m = find_member(receiver.ref, call.callee)) {
                            if (class_like(syms_[*m].kind)) return call_value(f, symbol_value(*m), targets, CallReason::MemberBound);
                            add_target(targets, *m, CallReason::MemberBound);
                            return true;
                        }
                        return inherits_foreign(receiver.ref);
                    }
                    case Value::Instance: return call_member(f, receiver.ref, call.callee, targets);
                    case Value::External: return true;
                    default: return false;
                }
            }
            case ReceiverForm::Builtin: return true;
            case ReceiverForm::Opaque: return false;
        }
        return false;
    }

    // ------------------------------------------------------------ Java packages and members
    //
    // A Java file's types are found by their simple names in this order: the
    // file's own (nested ones too), its single-type imports, its package's,
    // then its on-demand imports; a plain name in a method is first a local,
    // then a field of the classes around it. Packages are the names files
    // declare, so a package split between src/main/java and src/test/java (or
    // between modules) is one.

    // The types of Java and .NET files: each file's own by name (a member's
    // class is the one of its own file), a .NET type declared in parts
    // (partial) as one class, and a type declared in a namespace as a
    // top-level name of its package.
    void index_declared_types() {
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (sym.name.empty() || !class_like(sym.kind) || !declares_packages(files_[sym.file])) continue;
            if (sym.kind == SymbolKind::Namespace) namespaces_.try_emplace(ScopeKey{sym.file, 0, sym.name}, s);
            if (const auto whole = merge_partial(s); whole != s) {
                java_file_classes_.try_emplace(ScopeKey{sym.file, 0, sym.name}, whole);
                class_by_sym_[s] = class_by_sym_.at(whole);
                continue;
            }
            java_file_classes_.try_emplace(ScopeKey{sym.file, 0, sym.name}, s);
            if (sym.parent && namespace_named(sym.file, *sym.parent)) {
                units_[files_[sym.file].unit].top.try_emplace(sym.name, s);
            }
        }
    }

    // A VB.NET Module's members are names of its namespace: callable
    // unqualified wherever the namespace is seen.
    void index_vb_modules() {
        std::unordered_map<ScopeKey, bool, ScopeKeyHash> modules;
        for (const Sym& sym : syms_) {
            if (sym.kind == SymbolKind::Module && !sym.name.empty() &&
                files_[sym.file].input.rules->modules == ModuleSystem::DotnetNamespaces) {
                modules.try_emplace(ScopeKey{sym.file, 0, sym.name}, true);
            }
        }
        if (modules.empty()) return;
        for (std::uint32_t s = 0; s < syms_.size(); ++s) {
            const Sym& sym = syms_[s];
            if (!sym.parent || sym.name.empty() || !modules.contains(ScopeKey{sym.file, 0, *sym.parent})) continue;
            units_[files_[sym.file].unit].top.try_emplace(sym.name, s);
        }
    }

    static bool declares_packages(const FileInfo& file) {
        return file.input.rules->modules == ModuleSystem::JavaPackages ||
               file.input.rules->modules == ModuleSystem::DotnetNamespaces;
    }

    // Whether the file declares a namespace of that name (a .NET type's parent).
    bool namespace_named(std::uint32_t f, std::string_view name) const {
        return namespaces_.contains(ScopeKey{f, 0, name});
    }

    // The first part of a .NET type declared in several (the same name and
    // parent in one namespace), or the symbol itself.
    std::uint32_t merge_partial(std::uint32_t s) {
        const Sym& sym = syms_[s];
        if (files_[sym.file].input.rules->modules != ModuleSystem::DotnetNamespaces) return s;
        std::string key(sym.parent.value_or(""));
        key.push_back('\0');
        key.append(sym.name);
        const std::string_view interned = *interned_.insert(std::move(key)).first;
        return partial_parts_.try_emplace(ScopeKey{files_[sym.file].unit, 0, interned}, s).first->second;
    }

    std::string_view java_unit_key(const FileInfo& file) {
        std::string key = "java package ";
        if (file.input.facts->package.empty()) {
            key.append("/").append(parent_dir(file.input.path));  // the unnamed package: one per folder
        } else {
            key.append(file.input.facts->package);
        }
        return *interned_.insert(std::move(key)).first;
    }

    std::optional<std::uint32_t> java_package(std::string_view name) const {
        if (name.empty()) return std::nullopt;
        std::string key = "java package ";
        key.append(name);
        const auto it = unit_by_key_.find(std::string_view(key));
        if (it == unit_by_key_.end()) return std::nullopt;
        return it->second;
    }

    // The class a class is nested in.
    std::optional<std::uint32_t> outer_class(std::uint32_t c) const {
        const Sym& sym = syms_[classes_[c].sym];
        if (!sym.parent) return std::nullopt;
        const auto outer = class_named(sym.file, *sym.parent);
        if (!outer || *outer == c) return std::nullopt;
        return outer;
    }

    // The classes around a scope, innermost first (a nesting deeper than
    // any real code is cut).
    std::vector<std::uint32_t> enclosing_classes(std::uint32_t f, std::uint32_t scope) const {
        std::vector<std::uint32_t> out;
        for (auto c = class_of_scope(f, scope); c && out.size() < 16; c = outer_class(*c)) {
            if (std::find(out.begin(), out.end(), *c) != out.end()) break;
            out.push_back(*c);
        }
        return out;
    }

    // A qualified name: its longest prefix that is a package of the project,
    // then the types nested in what that names. A name of no project package
    // is a library's.
    Value java_qualified(std::string_view text, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        // Remembered by text (the facts' own, living as long as the binder): a
        // file's on-demand imports are asked again for every name it looks up.
        if (const auto it = qualified_.find(text); it != qualified_.end()) return it->second.value_or(Value::unknown());
        qualified_.emplace(text, std::nullopt);  // open: a cycle through it gives nothing
        const Value v = java_qualified_uncached(text, depth);
        qualified_[text] = v;
        return v;
    }

    Value java_qualified_uncached(std::string_view text, int depth) {
        const std::vector<std::string_view> parts = split_path(text);
        for (std::size_t k = parts.size(); k >= 1; --k) {
            const std::string_view prefix = text.substr(0, static_cast<std::size_t>(parts[k - 1].end() - text.begin()));
            const auto unit = java_package(prefix);
            if (!unit) continue;
            Value v{Value::Module, *unit};
            for (std::size_t i = k; i < parts.size() && v.kind != Value::Unknown; ++i) {
                v = java_member(v, parts[i], depth + 1);
            }
            return v;
        }
        return Value::external();
    }

    // What `name` gives in a package (its top-level type) or in a class (a
    // nested type, a member, a static field).
    Value java_member(const Value& in, std::string_view name, int depth) {
        if (depth > kChainLimit) return Value::unknown();
        if (in.kind == Value::Module) {
            const Unit& unit = units_[in.ref];
            if (const auto it = unit.top.find(name); it != unit.top.end()) return symbol_value(it->second);
            return Value::unknown();
        }
        if (in.kind == Value::Class) {
            if (const auto m = find_member(in.ref, name)) return symbol_value(*m);
            if (const auto field = find_field(in.ref, name)) {
                return type_value(field->first, files_[field->first].input.facts->types[field->second], depth + 1);
            }
            return inherits_foreign(in.ref) ? Value::external() : Value::unknown();
        }
        return in.kind == Value::External ? in : Value::unknown();
    }

    Value java_import(std::uint32_t f, const ImportFact& imp, int depth) {
        (void)f;
        if (imp.module.empty()) return Value::unknown();
        const Value in = java_qualified(imp.module, depth + 1);
        if (imp.name.empty()) return in;
        return java_member(in, imp.name, depth + 1);
    }

    Value java_name(std::uint32_t f, std::uint32_t scope, std::string_view name, int depth) {
        const auto around = enclosing_classes(f, scope);
        if (!around.empty() && self_word(f, name) == std::optional<std::size_t>(0)) {
            return Value{Value::Instance, around.front()};
        }
        if (!type_position_) {
            if (scope != kModuleScope) {
                if (const Binding* b = binding(f, scope, name)) return bound_value(f, *b, depth);
            }
            for (const auto c : around) {
                if (const auto field = find_field(c, name)) {
                    return type_value(field->first, files_[field->first].input.facts->types[field->second], depth + 1);
                }
            }
        }
        if (const auto it = java_file_classes_.find(ScopeKey{f, 0, name}); it != java_file_classes_.end()) {
            return symbol_value(it->second);
        }
        // Types nested in the classes around, inherited ones included.
        for (const auto c : around) {
            if (const auto m = find_member(c, name); m && class_like(syms_[*m].kind)) return symbol_value(*m);
        }
        if (const Binding* b = binding(f, kModuleScope, name); b != nullptr && b->kind == Binding::Import) {
            return bound_value(f, *b, depth);
        }
        const Unit& unit = units_[files_[f].unit];
        if (const auto it = unit.top.find(name); it != unit.top.end()) return symbol_value(it->second);
        // Code in namespace A.B sees the types of A.
        if (files_[f].input.rules->modules == ModuleSystem::DotnetNamespaces) {
            std::string_view outer = files_[f].input.facts->package;
            while (!outer.empty()) {
                const auto dot = outer.find_last_of('.');
                outer = dot == std::string_view::npos ? std::string_view{} : outer.substr(0, dot);
                const auto u = java_package(outer);
                if (!u) continue;
                if (const auto it = units_[*u].top.find(name); it != units_[*u].top.end()) return symbol_value(it->second);
            }
        }
        bool foreign_wildcard = false;
        for (const auto w : files_[f].wildcards) {
            const Value in = java_qualified(files_[f].input.facts->imports[w].module, depth + 1);
            if (in.kind == Value::External) {
                foreign_wildcard = true;
                continue;
            }
            if (in.kind == Value::Class && !find_member(in.ref, name)) continue;
            const Value v = java_member(in, name, depth + 1);
            if (v.kind != Value::Unknown && v.kind != Value::External) return v;
        }
        if (!type_position_) {
            // A method of the classes around, named as a value (the receiver of a call's result).
            for (const auto c : around) {
                if (const auto m = find_member(c, name); m && callable(syms_[*m].kind)) return symbol_value(*m);
            }
        }
        if (predeclared(f).contains(name)) return Value::external();
        if (files_[f].input.builtins != nullptr && files_[f].input.builtins->contains(name)) return Value::external();
        return foreign_wildcard ? Value::external() : Value::unknown();
    }

    // f() in a method: a member of the classes around it (inherited ones
    // included) before anything imported.
    bool implicit_self_call(std::uint32_t f, const CallFact& call,
                            std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        for (const auto c : enclosing_classes(f, call.scope)) {
            if (const auto m = find_member(c, call.callee); m && callable(syms_[*m].kind)) {
                return call_member(f, c, call.callee, targets);
            }
        }
        return false;
    }

    // super(...): the constructor of the base named, or the base itself
    // where it declares none.
    bool super_constructor_call(std::uint32_t f, const CallFact& call,
                                std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        const auto c = class_of_scope(f, call.scope);
        if (!c) return false;
        for (const auto b : classes_[*c].bases) {
            if (syms_[classes_[b].sym].name != call.callee) continue;
            add_target(targets, constructor_of(f, b), CallReason::Bound);
            return true;
        }
        return false;
    }

    // How well argument `arg` (as CallFact::argument_types writes it) fits a
    // parameter of type `parameter` (a simple name): 2 it is of that type, 1
    // it converts, 0 nothing tells, nullopt it cannot be passed.
    std::optional<int> argument_fits(std::uint32_t f, std::uint32_t scope, std::string_view arg,
                                      std::string_view parameter) {
        static constexpr std::string_view kAny[] = {"Object", "Serializable", "Comparable", "object",
                                                    "IComparable", "IConvertible"};
        static constexpr std::string_view kTexts[] = {"String", "string", "CharSequence", "IEnumerable"};
        static constexpr std::string_view kTruths[] = {"boolean", "bool", "Boolean"};
        static constexpr std::string_view kNumbers[] = {
            "int", "long", "float", "double", "short", "byte", "char", "Integer", "Long", "Float", "Double",
            "Short", "Byte", "Character", "Number", "uint", "ulong", "ushort", "sbyte", "decimal", "nint",
            "nuint", "Int16", "Int32", "Int64", "UInt16", "UInt32", "UInt64", "Single", "Decimal", "Char"};
        const auto among = [](std::string_view name, std::span<const std::string_view> names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        if (arg.empty() || parameter == "*") return 0;
        // A type variable (T, K, E2) takes anything.
        if (parameter.size() <= 2 && std::isupper(static_cast<unsigned char>(parameter.front()))) return 0;
        if (arg.front() == '=') {
            const std::string_view literal = arg.substr(1);
            if (literal == parameter) return 2;
            if (among(parameter, kAny)) return 1;
            if (among(literal, kTexts)) return among(parameter, kTexts) ? std::optional(1) : std::nullopt;
            if (among(literal, kTruths)) return among(parameter, kTruths) ? std::optional(1) : std::nullopt;
            return among(parameter, kNumbers) ? std::optional(1) : std::nullopt;
        }
        const Value v = arg.front() == '+' ? type_value(f, scope, arg.substr(1), false, 0)
                                           : held(resolve_path(f, scope, arg, 0), 0);
        if (v.kind != Value::Instance) return 0;
        bool open = false;
        for (const auto k : mro(v.ref)) {
            if (syms_[classes_[k].sym].name == parameter) return 2;
            open = open || classes_[k].foreign_base || classes_[k].unknown_base;
        }
        if (open || among(parameter, kAny)) return 1;
        return std::nullopt;
    }

    // How well member `m` takes the call's arguments (higher is better), or
    // nullopt when it cannot.
    std::optional<int> overload_fit(std::uint32_t f, const CallFact& call, std::span<const std::string_view> args,
                                    std::uint32_t m) {
        const auto it = arities_.find(m);
        if (it == arities_.end()) return std::nullopt;
        const ArityFact& a = *it->second;
        if (a.variadic ? call.arguments + 1 < a.parameters : a.parameters != call.arguments) return std::nullopt;
        int score = a.variadic ? 0 : 1;
        const std::vector<std::string_view> parameters = split_list(a.parameter_types);
        for (std::size_t i = 0; i < args.size() && i < parameters.size(); ++i) {
            if (a.variadic && i + 1 == parameters.size()) break;
            const auto fits = argument_fits(f, call.scope, args[i], parameters[i]);
            if (!fits) return std::nullopt;
            score += *fits;
        }
        return score;
    }

    static std::vector<std::string_view> split_list(std::string_view text) {
        std::vector<std::string_view> out;
        if (text.empty()) return out;
        std::size_t start = 0;
        for (;;) {
            const auto comma = text.find(',', start);
            out.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        return out;
    }

    // Of the members of a target's name in its class and that class's bases,
    // the one that takes the call's arguments best (the class's own first
    // where an override ties with what it overrides). A target whose best
    // overloads differ in their parameters but fit alike is dropped: true
    // when one was.
    bool pick_overloads(std::uint32_t f, const CallFact& call,
                        std::vector<std::pair<std::uint32_t, CallReason>>& targets) {
        if (call.arguments == kUncounted) return false;
        bool dropped = false;
        const std::vector<std::string_view> args = split_list(call.argument_types);
        for (auto& [sym, reason] : targets) {
            const Sym& s = syms_[sym];
            if (!s.parent) continue;
            const auto c = class_named(s.file, *s.parent);
            if (!c) continue;
            // Constructors are not inherited.
            const bool constructor = s.name == syms_[classes_[*c].sym].name;
            std::vector<std::uint32_t> candidates;
            for (const auto k : mro(*c)) {
                if (const auto it = classes_[k].members.find(s.name); it != classes_[k].members.end()) {
                    candidates.insert(candidates.end(), it->second.begin(), it->second.end());
                }
                if (constructor || candidates.size() > 64) break;
            }
            if (candidates.size() < 2 && overload_fit(f, call, args, sym)) continue;
            std::optional<std::uint32_t> pick;
            int best = -1;
            bool tied = false;
            for (const auto m : candidates) {
                const auto fit = overload_fit(f, call, args, m);
                if (fit && *fit > best) {
                    best = *fit;
                    pick = m;
                    tied = false;
                } else if (fit && *fit == best && !same_parameters(*pick, m)) {
                    tied = true;
                }
            }
            if (tied) {
                sym = kNoSymbol;
                dropped = true;
            } else if (pick) {
                sym = *pick;
            }
        }
        std::erase_if(targets, [](const auto& t) { return t.first == kNoSymbol; });
        for (std::size_t i = 1; i < targets.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (targets[j].first == targets[i].first) {
                    targets.erase(targets.begin() + static_cast<std::ptrdiff_t>(i--));
                    break;
                }
            }
        }
        return dropped;
    }

    // Whether two members take the same parameters (an override and what it overrides).
    bool same_parameters(std::uint32_t a, std::uint32_t b) const {
        const auto ia = arities_.find(a), ib = arities_.find(b);
        if (ia == arities_.end() || ib == arities_.end()) return false;
        return ia->second->parameters == ib->second->parameters && ia->second->variadic == ib->second->variadic &&
               ia->second->parameter_types == ib->second->parameter_types;
    }

    void callee_text(const FileInfo& file, const CallFact& call, std::string& out) const {
        out.clear();
        switch (call.form) {
            case ReceiverForm::None: break;
            case ReceiverForm::Self:
                out.append(file.input.rules->self_words.empty() ? std::string_view("this")
                                                                : file.input.rules->self_words.front());
                out.push_back('.');
                break;
            case ReceiverForm::Super: out.append("super."); break;
            case ReceiverForm::Path: out.append(call.receiver).push_back('.'); break;
            case ReceiverForm::Result: out.append(call.receiver).append("()."); break;
            case ReceiverForm::New: out.append("new "); break;
            case ReceiverForm::Builtin:
            case ReceiverForm::Opaque: out.append("(...)."); break;
        }
        out.append(call.callee);
    }

    std::vector<FileInfo> files_;
    ViewMap<std::uint32_t> file_by_path_;
    std::vector<Sym> syms_;
    std::vector<Unit> units_;
    ViewMap<std::uint32_t> unit_by_key_;
    std::vector<ClassInfo> classes_;
    std::unordered_map<std::uint32_t, std::uint32_t> class_by_sym_;
    // Java and .NET.
    std::unordered_map<ScopeKey, std::uint32_t, ScopeKeyHash> java_file_classes_;  // (file, 0, name): class symbol
    std::unordered_map<std::uint32_t, const ArityFact*> arities_;                   // function symbol: its arity
    ViewMap<std::optional<Value>> qualified_;  // a qualified name's text: what it names, once asked
    std::unordered_map<ScopeKey, std::uint32_t, ScopeKeyHash> namespaces_;     // (file, 0, name): namespace symbol
    std::unordered_map<ScopeKey, std::uint32_t, ScopeKeyHash> partial_parts_;  // (unit, 0, parent\0name): first part
    std::unordered_map<ScopeKey, Binding, ScopeKeyHash> names_;
    std::unordered_map<ScopeKey, std::optional<std::uint32_t>, ScopeKeyHash> modules_;  // file, module text
    // What a module provides by a name, once asked (a unit, the name): a
    // wildcard import cycle is asked again while its answer is still open.
    std::unordered_map<ScopeKey, std::optional<Value>, ScopeKeyHash> unit_members_;
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> returns_;  // function: file, type fact
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> signatures_;  // file, signature fact
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::string_view>>> bases_of_;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> implementations_;
    StringMap<std::vector<std::uint32_t>> python_modules_;
    StringSet interned_;
    bool type_position_ = false;  // resolving a declared type, not a value
    std::unordered_map<const BindingRules*, ViewSet> predeclared_;
    std::vector<std::pair<std::string, std::string>> go_modules_;  // module path, its directory
    std::unique_ptr<ScriptProjects> script_projects_;  // where the tree has scripts
    // C and C++: per symbol, whether it is defined and whether its name is its file's own.
    std::vector<std::uint8_t> c_defined_;
    std::vector<std::uint8_t> c_internal_;
    ViewMap<std::uint32_t> c_classes_;                     // classes and namespaces by name
    ViewSet c_names_;                                      // every name a C or C++ file declares
    ViewMap<std::vector<std::uint32_t>> c_functions_;      // defined free functions by name
    std::vector<std::string> c_include_dirs_;
    bool c_has_database_ = false;
    StringMap<std::vector<std::string>> c_database_;  // file: its include folders, as compile_commands.json gives them
    std::vector<std::string> c_database_dirs_;        // every folder it names, in first-seen order
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> c_includes_;
    // Rust: the workspace's crates by name, their folders deepest first, types by name.
    ViewMap<RustCrate> rust_crates_;
    std::vector<RustCrate> rust_crate_dirs_;
    ViewMap<std::uint32_t> rust_classes_;
    StringSet rust_dependencies_;  // crates the Cargo.toml files depend on
};

CallBinder::CallBinder(const KnowledgeGraph& graph, std::vector<BindingInput> files,
                       std::span<const std::string_view> file_paths, const RepoFileReader& read)
    : impl_(std::make_unique<Impl>(graph, std::move(files), file_paths, read)) {}

CallBinder::~CallBinder() = default;

std::size_t CallBinder::file_count() const { return impl_->file_count(); }

void CallBinder::bind_file(std::size_t index, const std::function<void(const BoundCall&)>& bound,
                           const std::function<void(const UnresolvedCall&)>& unresolved) {
    impl_->bind_file(index, bound, unresolved);
}

}  // namespace vantrell
