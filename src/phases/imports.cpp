#include "phases/imports.hpp"

#include <utility>

#include "dotnet/assembly.hpp"
#include "phases/phases.hpp"
#include "phases/source_files.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vantrell {

namespace {

enum class ImportRule { None, CFamily, Go, Java, Rust, Python, TypeScript, DotNet };

ImportRule rule_for_language(std::string_view language) {
    static const StringMap<ImportRule> rules = {
        {"C", ImportRule::CFamily},        {"C++", ImportRule::CFamily},    {"Go", ImportRule::Go},
        {"Java", ImportRule::Java},        {"Rust", ImportRule::Rust},      {"Python", ImportRule::Python},
        {"TypeScript", ImportRule::TypeScript}, {"JavaScript", ImportRule::TypeScript},
        {"C#", ImportRule::DotNet},        {"VB.NET", ImportRule::DotNet},
    };
    const auto it = rules.find(language);
    return it == rules.end() ? ImportRule::None : it->second;
}

// dir + "/" + rest, or rest alone when dir is empty.
std::string join_dir(std::string_view dir, std::string_view rest) {
    std::string out;
    out.reserve(dir.size() + 1 + rest.size());
    if (!dir.empty()) {
        out.append(dir);
        out.push_back('/');
    }
    out.append(rest);
    return out;
}

}  // namespace

std::optional<std::string> go_module_path_of(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        if (line.starts_with("module ")) return std::string(trim(line.substr(7)));
        start = end + 1;
    }
    return std::nullopt;
}

ImportTables build_import_tables(std::string_view repo_path, const std::vector<std::string>& file_paths) {
    ImportTables tables;
    tables.known_files.reserve(file_paths.size());
    for (const auto& path : file_paths) tables.known_files.insert(path);

    for (const auto& path : tables.known_files) {
        if (file_name_of(path) != "go.mod") continue;
        const auto text = read_file(join_repo_path(repo_path, path));
        if (!text || !is_valid_utf8(*text)) continue;
        if (auto module = go_module_path_of(*text)) {
            tables.go_module_path = std::move(module);
            break;
        }
    }
    for (const auto& path : tables.known_files) {
        if (tables.go_module_path && path.ends_with(".go")) {
            tables.go_package_files[std::string(parent_dir(path))].push_back(path);
        }
        if (path.ends_with(".java")) tables.java_files_by_name[std::string(file_name_of(path))].push_back(path);
    }
    return tables;
}

ImportResolver::ImportResolver(const ImportTables& tables, const std::vector<std::string>& file_paths,
                               const SymbolIndex& symbols, const NamespaceIndex& namespaces,
                               const ProjectNamespaceMap& projects)
    : tables_(tables), file_paths_(file_paths), symbols_(symbols), namespaces_(namespaces), projects_(projects) {}

std::vector<std::string> ImportResolver::resolve(std::string_view language, std::string_view importer,
                                                 const ImportRecord& record) {
    const std::string_view dir = parent_dir(importer);
    switch (rule_for_language(language)) {
        case ImportRule::CFamily: return resolve_c_family(record, dir);
        case ImportRule::Go: return resolve_go(record);
        case ImportRule::Java: return resolve_java(record, importer);
        case ImportRule::Rust: return resolve_rust(record, dir);
        case ImportRule::Python: return resolve_python(record, dir);
        case ImportRule::TypeScript: return resolve_typescript(record, dir);
        case ImportRule::DotNet: return resolve_dotnet(record);
        case ImportRule::None: break;
    }
    return {};
}

std::vector<std::string> ImportResolver::first_known(std::vector<std::string> candidates) const {
    for (auto& candidate : candidates) {
        if (tables_.known_files.contains(candidate)) return {std::move(candidate)};
    }
    return {};
}

std::vector<std::string> ImportResolver::resolve_c_family(const ImportRecord& record, std::string_view dir) const {
    // System includes name the toolchain's headers, never the repository's.
    if (record.statement.find('<') != std::string::npos) return {};
    const std::string_view module = record.module;
    std::string beside = dir.empty() ? std::string(module) : normalize_path(join_dir(dir, module));
    return first_known({std::move(beside), normalize_path(module)});
}

std::vector<std::string> ImportResolver::resolve_go(const ImportRecord& record) const {
    if (!tables_.go_module_path) return {};
    const std::string_view module = record.module;
    const std::string_view root = *tables_.go_module_path;
    if (module.find('/') == std::string_view::npos || !module.starts_with(root)) return {};
    std::string_view package_dir = module.substr(root.size());
    if (package_dir.starts_with('/')) package_dir.remove_prefix(1);
    const auto it = tables_.go_package_files.find(package_dir);
    if (it == tables_.go_package_files.end()) return {};
    return it->second;
}

std::vector<std::string> ImportResolver::resolve_java(const ImportRecord& record, std::string_view importer) const {
    std::string by_path = replace_char(record.module, '.', '/') + ".java";
    if (tables_.known_files.contains(by_path) && by_path != importer) return {std::move(by_path)};

    // The package path need not match the directory layout: fall back to the
    // class name, which Java ties to the file name.
    std::string_view module = record.module;
    if (module.ends_with('.')) module.remove_suffix(1);
    const auto dot = module.find_last_of('.');
    const std::string_view class_name = dot == std::string_view::npos ? module : module.substr(dot + 1);
    const auto it = tables_.java_files_by_name.find(std::string(class_name) + ".java");
    if (it == tables_.java_files_by_name.end()) return {};
    for (const auto& path : it->second) {
        if (path != importer) return {path};
    }
    return {};
}

std::vector<std::string> ImportResolver::resolve_rust(const ImportRecord& record, std::string_view dir) const {
    std::string_view rest = record.module;
    if (rest.starts_with("std::") || rest.starts_with("core::") || rest.starts_with("alloc::")) return {};

    std::string_view base = dir;
    if (rest.starts_with("crate::")) {
        base = {};
        rest.remove_prefix(7);
    } else if (rest.starts_with("super::")) {
        base = parent_dir(dir);
        rest.remove_prefix(7);
        while (rest.starts_with("super::")) {
            base = parent_dir(base);
            rest.remove_prefix(7);
        }
    } else if (rest.starts_with("self::")) {
        rest.remove_prefix(6);
    }

    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const auto sep = rest.find("::", start);
        if (sep == std::string_view::npos) {
            segments.push_back(rest.substr(start));
            break;
        }
        segments.push_back(rest.substr(start, sep - start));
        start = sep + 2;
    }

    // Longest module prefix first: the tail of a use path usually names an item
    // inside the file, not a file.
    for (std::size_t k = segments.size(); k >= 1; --k) {
        std::string joined;
        for (std::size_t i = 0; i < k; ++i) {
            if (i) joined.push_back('/');
            joined.append(segments[i]);
        }
        const std::string prefix = join_dir(base, joined);
        if (std::string file = prefix + ".rs"; tables_.known_files.contains(file)) return {std::move(file)};
        if (std::string file = prefix + "/mod.rs"; tables_.known_files.contains(file)) return {std::move(file)};
    }
    return {};
}

std::vector<std::string> ImportResolver::resolve_python(const ImportRecord& record, std::string_view dir) const {
    const std::string_view module = record.module;
    if (!module.starts_with('.')) {
        const std::string path = replace_char(module, '.', '/');
        return first_known({path + ".py", path + "/__init__.py"});
    }
    std::size_t dots = 0;
    while (dots < module.size() && module[dots] == '.') ++dots;
    std::string_view package = dir;
    for (std::size_t up = 1; up < dots; ++up) package = parent_dir(package);
    const std::string_view rest = module.substr(dots);
    if (rest.empty()) {
        if (package.empty()) return {};
        return first_known({std::string(package) + "/__init__.py"});
    }
    const std::string base = join_dir(package, replace_char(rest, '.', '/'));
    return first_known({base + ".py", base + "/__init__.py"});
}

std::vector<std::string> ImportResolver::resolve_typescript(const ImportRecord& record, std::string_view dir) const {
    const std::string_view module = record.module;
    // Bare specifiers are packages or aliases configured outside the sources.
    if (!module.starts_with("./") && !module.starts_with("../")) return {};
    const std::string path = normalize_path(dir.empty() ? std::string(module) : join_dir(dir, module));
    static constexpr std::string_view suffixes[] = {
        "", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js", "/index.jsx",
    };
    for (const auto suffix : suffixes) {
        std::string candidate = path;
        candidate.append(suffix);
        if (tables_.known_files.contains(candidate)) return {std::move(candidate)};
    }
    return {};
}

std::vector<std::string> ImportResolver::resolve_dotnet(const ImportRecord& record) {
    const std::string_view module = record.module;
    if (const auto it = namespaces_.files_by_namespace.find(module); it != namespaces_.files_by_namespace.end()) {
        return it->second;
    }
    if (const auto& entries = symbols_.by_name(module); !entries.empty()) return {entries.front().file};
    const auto project = projects_.lookup(module);
    if (!project) return {};
    if (const std::string* file = first_source_file_under(parent_dir(*project))) return {*file};
    return {};
}

const std::string* ImportResolver::first_source_file_under(std::string_view project_dir) {
    auto it = project_fallback_.find(project_dir);
    if (it == project_fallback_.end()) {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < file_paths_.size(); ++i) {
            const std::string& path = file_paths_[i];
            if (path.size() <= 2 || !(path.ends_with(".cs") || path.ends_with(".vb"))) continue;
            if (!path.starts_with(project_dir)) continue;
            const auto symbols = symbols_.ids_by_file.find(path);
            if (symbols == symbols_.ids_by_file.end() || symbols->second.empty()) continue;
            found = i;
            break;
        }
        it = project_fallback_.emplace(std::string(project_dir), found).first;
    }
    return it->second ? &file_paths_[*it->second] : nullptr;
}

void add_resolved_imports(KnowledgeGraph& graph, ImportResolver& resolver, std::string_view language,
                          std::string_view importer, const std::vector<ImportRecord>& records) {
    for (const auto& record : records) {
        for (auto& target : resolver.resolve(language, importer, record)) {
            if (target == importer) continue;
            graph.add_file_import(FileImport{std::string(importer), std::move(target), record.statement});
        }
    }
}

std::optional<PipelineError> run_imports_phase(const AnalysisConfig& config, AnalysisState& state) {
    KnowledgeGraph& graph = state.graph;
    const ProjectNamespaceMap projects = load_dotnet_projects(config.repo_path, graph);

    const std::vector<SourceFileRef> files = collect_files(graph);
    std::vector<std::string> file_paths;
    file_paths.reserve(files.size());
    for (const auto& file : files) file_paths.push_back(file.path);

    const ImportTables tables = build_import_tables(config.repo_path, file_paths);
    ImportResolver resolver(tables, file_paths, state.symbols, state.namespaces, projects);
    const LanguageRegistry registry;

    SourceLoopOptions options;
    options.only_files_with_language = true;
    options.check_enabled = true;
    for_each_source_file(config, files, registry, options, [&](const SourceFile& file) {
        const std::vector<ImportRecord> records = file.language.extract_imports(file.tree, file.source, file.path);
        add_resolved_imports(graph, resolver, file.stored_language.value_or(std::string_view{}), file.path, records);
    });
    return std::nullopt;
}

}  // namespace vantrell
