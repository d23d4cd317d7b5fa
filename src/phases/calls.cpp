#include "phases/calls.hpp"

#include "phases/phases.hpp"

namespace vantrell {

namespace {
// The calls phase's own language filter: exact display names (the structure
// phase compares without case), and an empty list admits nothing.
bool admitted(const std::optional<std::vector<std::string>>& languages, std::string_view language) {
    if (!languages) return true;
    for (const auto& name : *languages) {
        if (name == language) return true;
    }
    return false;
}
}  // namespace

ImportsByFile build_imports_by_file(const KnowledgeGraph& graph) {
    ImportsByFile out;
    for (const auto& row : graph.list_file_imports()) out[row.from].push_back(row.to);
    return out;
}

CallResolver::CallResolver(const KnowledgeGraph& graph, const SymbolIndex& symbols, const ImportsByFile& imports)
    : graph_(graph), symbols_(symbols), imports_(imports) {
    const auto& symbol_nodes = graph.nodes_of_kind(NodeKind::Symbol);

    // Any symbol anywhere named like an interface makes members of that parent
    // name count as interface members, whichever type they actually sit in.
    ViewSet interface_names;
    for (const NodeId id : symbol_nodes) {
        const StoredSymbol* s = graph.symbol(id);
        if (s->kind == SymbolKind::Interface) interface_names.insert(s->name);
    }

    facts_by_id_.reserve(symbol_nodes.size());
    for (const NodeId id : symbol_nodes) {
        const StoredSymbol* s = graph.symbol(id);
        if (facts_by_id_.contains(s->id)) continue;  // the first node in node order answers
        const bool member = s->parent && interface_names.contains(*s->parent);
        facts_by_id_.emplace(s->id, SymbolFacts{id, member});
    }
}

const CallResolver::SymbolFacts* CallResolver::facts(std::string_view id) const {
    const auto it = facts_by_id_.find(id);
    return it == facts_by_id_.end() ? nullptr : &it->second;
}

bool CallResolver::is_interface_member(std::string_view id) const {
    const SymbolFacts* f = facts(id);
    return f != nullptr && f->interface_member;
}

const std::vector<std::string_view>* CallResolver::imports_of(std::string_view file) const {
    const auto it = imports_.find(file);
    return it == imports_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> CallResolver::caller_id(std::string_view file, std::string_view caller) const {
    if (const auto id = symbols_.in_file(file, caller)) return id;
    for (const auto& entry : symbols_.by_name(caller)) {
        if (entry.file == file) return entry.id;
    }
    return std::nullopt;
}

std::optional<std::string_view> CallResolver::last_in_file(const std::vector<SymbolIndexEntry>& namesakes,
                                                           std::string_view file, std::string_view name) const {
    // Registration order puts the symbol the in-file lookup answers last among
    // its namesakes of that file. A few namesakes are compared faster than the
    // two lookups hash; a Go import names every file of a package, so this runs
    // for each of them.
    constexpr std::size_t kScanLimit = 8;
    if (namesakes.size() > kScanLimit) return symbols_.in_file(file, name);
    std::optional<std::string_view> last;
    for (const auto& entry : namesakes) {
        if (entry.file == file) last = entry.id;
    }
    return last;
}

std::optional<std::string_view> CallResolver::find_implementation(std::string_view name, std::string_view member,
                                                                  std::string_view file) const {
    std::string_view member_file;
    if (const SymbolFacts* f = facts(member)) member_file = graph_.symbol(f->node)->file;

    if (const auto* imported = imports_of(file)) {
        for (const auto g : *imported) {
            if (g == member_file) continue;
            const auto r = symbols_.in_file(g, name);
            if (r && *r != member && !is_interface_member(*r)) return r;
        }
    }
    for (const auto& entry : symbols_.by_name(name)) {
        if (entry.id != member && entry.file != member_file && !is_interface_member(entry.id)) return entry.id;
    }
    return std::nullopt;
}

std::optional<ResolvedCall> CallResolver::resolve(const CallSiteRecord& site) const {
    const std::string_view file = site.file;
    const std::string_view callee = site.callee;
    // A method calling its own name on a receiver (Run inside Run) is far more
    // often a delegation to another implementation than a call into the interface.
    const bool same_name = site.caller == site.callee;

    // A name that no symbol carries resolves nowhere: most calls are of
    // libraries, and this spares them the walk over the imported files.
    const auto& namesakes = symbols_.by_name(callee);
    if (namesakes.empty()) return std::nullopt;

    // No caller symbol: calls at file level ("<module>") end here.
    const auto caller = caller_id(file, site.caller);
    if (!caller) return std::nullopt;

    if (const auto* imported = imports_of(file)) {
        for (const auto g : *imported) {
            const auto r = last_in_file(namesakes, g, callee);
            if (!r || *r == *caller) continue;
            const bool member = is_interface_member(*r);
            if (same_name && member) continue;
            if (member) {
                if (const auto impl = find_implementation(callee, *r, file)) {
                    return ResolvedCall{*caller, *impl, call_edge(CallReason::ImplResolved, site.line)};
                }
            }
            return ResolvedCall{*caller, *r, call_edge(CallReason::ImportResolved, site.line)};
        }
    }

    // Never a self edge: a recursive call falls through to the namesakes elsewhere.
    if (const auto r = symbols_.in_file(file, callee); r && *r != *caller) {
        return ResolvedCall{*caller, *r, call_edge(CallReason::SameFile, site.line)};
    }

    const SymbolIndexEntry* first = nullptr;
    bool several = false;
    for (const auto& entry : symbols_.by_name(callee)) {
        if (entry.file == file) continue;
        if (first == nullptr) {
            first = &entry;
        } else {
            several = true;
            break;
        }
    }
    if (first == nullptr) return std::nullopt;
    if (same_name && is_interface_member(first->id)) return std::nullopt;
    return ResolvedCall{*caller, first->id,
                        call_edge(several ? CallReason::FuzzyAmbiguous : CallReason::FuzzyUnique, site.line)};
}

std::optional<PipelineError> run_calls_phase(const AnalysisConfig& config, AnalysisState& state) {
    const ImportsByFile imports = build_imports_by_file(state.graph);
    const CallResolver resolver(state.graph, state.symbols, imports);
    for (ExtractedFile& file : state.extracted) {
        state.control.checkpoint();
        if (file.language && file.support->is_enabled() && admitted(config.languages, *file.language)) {
            for (const auto& site : file.calls) {
                if (const auto call = resolver.resolve(site)) {
                    state.graph.add_call(call->caller, call->target, call->edge);
                }
            }
        }
        std::vector<CallSiteRecord>().swap(file.calls);
    }
    // Nothing later reads the extracted records.
    std::vector<ExtractedFile>().swap(state.extracted);
    return std::nullopt;
}

}  // namespace vantrell
