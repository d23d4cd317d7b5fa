#include "phases/calls.hpp"

#include <algorithm>

#include <memory>

#include "binding/call_binder.hpp"
#include "phases/phases.hpp"
#include "util/fs.hpp"

namespace vantrell {

namespace {
// For each position of `positions` (entries of `entries`), the next position
// whose entry lies in another file; positions.size() when none does.
std::vector<std::uint32_t> next_file_jumps(const std::vector<SymbolIndexEntry>& entries,
                                           const std::vector<std::uint32_t>& positions) {
    std::vector<std::uint32_t> next(positions.size());
    const auto n = static_cast<std::uint32_t>(positions.size());
    for (std::uint32_t i = n; i-- > 0;) {
        const bool run_goes_on = i + 1 < n && entries[positions[i + 1]].file == entries[positions[i]].file;
        next[i] = run_goes_on ? next[i + 1] : i + 1;
    }
    return next;
}

// The first position from `start` whose entry is not in `file`.
std::uint32_t first_outside(const std::vector<SymbolIndexEntry>& entries, const std::vector<std::uint32_t>& positions,
                            const std::vector<std::uint32_t>& next_file, std::uint32_t start, std::string_view file) {
    if (start < positions.size() && entries[positions[start]].file == file) return next_file[start];
    return start;
}

// The graph node of a resolved id. Resolved ids are views of the graph's own
// copies, so an id comes back at one address: a slot per address finds its node
// again without hashing the id (consecutive sites mostly share their caller, and
// popular targets recur).
class NodeCache {
public:
    explicit NodeCache(const KnowledgeGraph& graph) : graph_(graph), slots_(kSlots) {}
    std::optional<NodeId> find(std::string_view id) {
        Slot& slot = slots_[(reinterpret_cast<std::uintptr_t>(id.data()) >> 3 ^ id.size()) & (kSlots - 1)];
        if (slot.data == id.data() && slot.size == id.size() && slot.data != nullptr) return slot.node;
        const auto node = graph_.find(id);
        if (node) slot = Slot{id.data(), id.size(), *node};
        return node;
    }

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        NodeId node = kNoId;
    };
    static constexpr std::size_t kSlots = 1 << 12;
    const KnowledgeGraph& graph_;
    std::vector<Slot> slots_;
};

std::vector<std::uint32_t> all_positions(std::size_t count) {
    std::vector<std::uint32_t> out(count);
    for (std::uint32_t i = 0; i < count; ++i) out[i] = i;
    return out;
}
}  // namespace

std::string_view language_family(const std::optional<std::string_view>& language) {
    if (!language) return {};
    static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
        {"C", "C and C++"},         {"C++", "C and C++"},       {"C#", ".NET"},
        {"VB.NET", ".NET"},         {"TypeScript", "JavaScript"}, {"JavaScript", "JavaScript"},
    };
    for (const auto& [name, family] : kFamilies) {
        if (*language == name) return family;
    }
    return *language;
}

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

    namesakes_.reserve(symbols.entries_by_name.size());
    symbols.entries_by_name.for_each([&](std::string_view name, const std::vector<SymbolIndexEntry>& entries) {
        Namesakes& n = namesakes_[name];
        n.entries = &entries;
        const std::vector<std::uint32_t> positions = all_positions(entries.size());
        n.next_file = next_file_jumps(entries, positions);
        for (std::uint32_t i = 0; i < entries.size(); ++i) {
            if (!is_interface_member(entries[i].id)) n.concrete.push_back(i);
            if (!symbols.in_file(entries[i].file, entries[i].name)) callers_.try_emplace({entries[i].file, name}, entries[i].id);
        }
        n.concrete_next_file = next_file_jumps(entries, n.concrete);
        n.family = entries.empty() ? std::string_view{} : language_family(entries.front().language);
        bool mixed = false;
        for (const auto& e : entries) mixed = mixed || language_family(e.language) != n.family;
        if (mixed) {
            for (std::uint32_t i = 0; i < entries.size(); ++i) {
                const std::string_view family = language_family(entries[i].language);
                auto it = std::find_if(n.families.begin(), n.families.end(),
                                       [&](const FamilyPositions& f) { return f.family == family; });
                if (it == n.families.end()) it = n.families.insert(n.families.end(), FamilyPositions{family, {}, {}});
                it->positions.push_back(i);
            }
            for (auto& f : n.families) f.next_file = next_file_jumps(entries, f.positions);
        }
    });
}

const CallResolver::Namesakes* CallResolver::namesakes(std::string_view name) const {
    const auto it = namesakes_.find(name);
    return it == namesakes_.end() ? nullptr : &it->second;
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

CallResolver::FileScope CallResolver::scope(std::string_view file) const {
    FileScope out{file};
    std::string key("file:");
    key.append(file);
    if (const auto node = graph_.find(key)) {
        if (const FileEntry* entry = graph_.file(*node)) out.family = language_family(entry->language);
    }
    out.ids = symbols_.ids_by_file.find(file);
    out.imports = imports_of(file);
    if (out.imports != nullptr) {
        out.import_ids.reserve(out.imports->size());
        for (const auto g : *out.imports) out.import_ids.push_back(symbols_.ids_by_file.find(g));
    }
    return out;
}

namespace {
std::optional<std::string_view> in_scope(const CallResolver::FileScope& file, std::string_view name) {
    return id_in(file.ids, name);
}
}  // namespace

std::optional<std::string_view> CallResolver::caller_id(const FileScope& file, std::string_view caller) const {
    if (const auto id = in_scope(file, caller)) return id;
    const auto it = callers_.find({file.file, caller});
    if (it == callers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string_view> CallResolver::last_in_file(const std::vector<SymbolIndexEntry>& namesakes,
                                                           std::string_view file,
                                                           const FileSymbolIds* ids,
                                                           std::string_view name) {
    // Registration order puts the symbol the in-file lookup answers last among
    // its namesakes of that file. A few namesakes are compared faster than the
    // lookup hashes; a Go import names every file of a package, so this runs
    // for each of them.
    constexpr std::size_t kScanLimit = 8;
    if (namesakes.size() > kScanLimit) return id_in(ids, name);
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
    // The first concrete namesake outside the interface's file other than the
    // member itself (ids are unique, so that exclusion costs one step).
    const Namesakes* n = namesakes(name);
    if (n == nullptr) return std::nullopt;
    const auto& entries = *n->entries;
    const auto count = static_cast<std::uint32_t>(n->concrete.size());
    std::uint32_t i = first_outside(entries, n->concrete, n->concrete_next_file, 0, member_file);
    while (i < count && entries[n->concrete[i]].id == member) {
        i = first_outside(entries, n->concrete, n->concrete_next_file, i + 1, member_file);
    }
    if (i == count) return std::nullopt;
    return entries[n->concrete[i]].id;
}

std::optional<ResolvedCall> CallResolver::resolve(const CallSiteRecord& site, const FileScope& scope) const {
    const std::string_view file = site.file;
    const std::string_view callee = site.callee;
    // A method calling its own name on a receiver (Run inside Run) is far more
    // often a delegation to another implementation than a call into the interface.
    const bool same_name = site.caller == site.callee;

    // A name that no symbol carries resolves nowhere: most calls are of
    // libraries, and this spares them the walk over the imported files.
    const Namesakes* n = namesakes(callee);
    if (n == nullptr || n->entries->empty()) return std::nullopt;

    // No caller symbol: calls at file level ("<module>") end here.
    const auto caller = caller_id(scope, site.caller);
    if (!caller) return std::nullopt;

    if (const auto* imported = scope.imports) {
        for (std::size_t j = 0; j < imported->size(); ++j) {
            const auto r = last_in_file(*n->entries, (*imported)[j], scope.import_ids[j], callee);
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
    if (const auto r = in_scope(scope, callee); r && *r != *caller) {
        return ResolvedCall{*caller, *r, call_edge(CallReason::SameFile, site.line)};
    }

    const auto& entries = *n->entries;
    // The calling file's language decides the family (a symbol's language is
    // always of its file's family); the caller's own where the file has none.
    // Where neither is known, nothing is ruled out.
    std::string_view family = scope.family;
    if (family.empty()) {
        if (const SymbolFacts* f = facts(*caller)) {
            if (const StoredSymbol* s = graph_.symbol(f->node); s != nullptr) family = language_family(s->language);
        }
    }
    const bool known = !family.empty();
    if (n->families.empty() || !known) {
        if (known && n->family != family) return std::nullopt;
        const auto count = static_cast<std::uint32_t>(entries.size());
        // Over the whole list the positions are the identity: jumps alone suffice.
        const auto outside = [&](std::uint32_t start) {
            if (start < count && entries[start].file == file) return n->next_file[start];
            return start;
        };
        const std::uint32_t first = outside(0);
        if (first == count) return std::nullopt;
        const bool several = outside(first + 1) < count;
        if (same_name && is_interface_member(entries[first].id)) return std::nullopt;
        return ResolvedCall{*caller, entries[first].id,
                            call_edge(several ? CallReason::FuzzyAmbiguous : CallReason::FuzzyUnique, site.line)};
    }
    const auto run = std::find_if(n->families.begin(), n->families.end(),
                                  [&](const FamilyPositions& f) { return f.family == family; });
    if (run == n->families.end()) return std::nullopt;
    const auto count = static_cast<std::uint32_t>(run->positions.size());
    const std::uint32_t first = first_outside(entries, run->positions, run->next_file, 0, file);
    if (first == count) return std::nullopt;
    const bool several = first_outside(entries, run->positions, run->next_file, first + 1, file) < count;
    const SymbolIndexEntry& target = entries[run->positions[first]];
    if (same_name && is_interface_member(target.id)) return std::nullopt;
    return ResolvedCall{*caller, target.id,
                        call_edge(several ? CallReason::FuzzyAmbiguous : CallReason::FuzzyUnique, site.line)};
}

namespace {
constexpr std::size_t kNotBound = static_cast<std::size_t>(-1);

bool admitted(const AnalysisConfig& config, const ExtractedFile& file) {
    return file.language && file.support != nullptr && admits_file(config, *file.support, extension_of(file.path));
}

// Where calls are bound as the language binds them: a binder over every
// admitted file whose language recorded facts, and each such file's position
// in it (the others keep matching by name).
std::unique_ptr<CallBinder> make_binder(const AnalysisConfig& config, AnalysisState& state,
                                        std::vector<std::size_t>& binder_index) {
    binder_index.assign(state.extracted.size(), kNotBound);
    std::vector<BindingInput> inputs;
    for (std::size_t i = 0; i < state.extracted.size(); ++i) {
        const ExtractedFile& file = state.extracted[i];
        if (!admitted(config, file) || !file.bindings.present) continue;
        const BindingRules* rules = file.support->binding_rules();
        if (rules == nullptr) continue;
        binder_index[i] = inputs.size();
        inputs.push_back(BindingInput{file.path, rules, &file.bindings, file.symbol_ids, file.module_id,
                                      &file.support->builtin_names()});
    }
    std::vector<std::string_view> file_paths;
    file_paths.reserve(state.graph.count(NodeKind::File));
    for (const NodeId node : state.graph.nodes_of_kind(NodeKind::File)) file_paths.push_back(state.graph.file(node)->path);
    DirectoryCursor cursor(state.sources);
    const RepoFileReader read = repo_file_reader(config, state, cursor);
    return std::make_unique<CallBinder>(state.graph, std::move(inputs), file_paths, read);
}
}  // namespace

void run_calls_phase(const AnalysisConfig& config, AnalysisState& state) {
    const ImportsByFile imports = build_imports_by_file(state.graph);
    const CallResolver resolver(state.graph, state.symbols, imports);
    NodeCache nodes(state.graph);
    std::vector<std::size_t> binder_index;
    std::unique_ptr<CallBinder> binder;
    if (config.precise) {
        binder = make_binder(config, state, binder_index);
        state.graph.keep_unresolved_calls();
    }
    // Each site adds at most one edge: the edge list grows once, not by doubling.
    std::size_t sites = 0;
    for (const ExtractedFile& file : state.extracted) sites += file.calls.size();
    state.graph.reserve_edges(sites);
    for (std::size_t i = 0; i < state.extracted.size(); ++i) {
        ExtractedFile& file = state.extracted[i];
        state.control.checkpoint();
        if (binder && binder_index[i] != kNotBound) {
            binder->bind_file(
                binder_index[i],
                [&](const BoundCall& call) {
                    const auto from = nodes.find(call.caller);
                    const auto to = from ? nodes.find(call.target) : std::nullopt;
                    if (to) state.graph.add_edge(*from, *to, call_edge(call.reason, call.line));
                },
                [&](const UnresolvedCall& call) { state.graph.add_unresolved_call(call); });
        } else if (admitted(config, file)) {
            CallResolver::FileScope scope = resolver.scope(file.path);
            for (const auto& site : file.calls) {
                if (site.file != scope.file) scope = resolver.scope(site.file);
                if (const auto call = resolver.resolve(site, scope)) {
                    // What add_call does, with the nodes found through the cache.
                    const auto from = nodes.find(call->caller);
                    const auto to = from ? nodes.find(call->target) : std::nullopt;
                    if (to) state.graph.add_edge(*from, *to, call->edge);
                }
            }
        }
        std::vector<CallSiteRecord>().swap(file.calls);
    }
    // Nothing later reads the extracted records (the binder views them).
    binder.reset();
    std::vector<ExtractedFile>().swap(state.extracted);
}

}  // namespace vantrell
