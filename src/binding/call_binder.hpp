#pragma once
// Binds call sites as their language does: a name through the scopes and
// imports around it, a member through its receiver's type and the type's
// bases, a constructor through the class it builds. Every file's facts come
// from its extractor (languages/binding_facts.hpp); this is the one
// whole-program step, run on the pipeline's thread.
//
// A site binds to project symbols (an edge each), to something outside the
// project (a library, a builtin, a method of a builtin type: no edge), or to
// nothing the facts can tell: those sites are reported as unresolved, so "no
// callers" and "not resolved" stay apart. Every chain the binder follows
// (imports, re-exports, aliases, bases, fields) is cut at a fixed length.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "languages/binding_facts.hpp"
#include "util/source_tree.hpp"
#include "util/strings.hpp"

namespace vantrell {

// One file whose language recorded binding facts.
struct BindingInput {
    std::string_view path;                   // the graph's copy
    const BindingRules* rules = nullptr;
    const FileBindings* facts = nullptr;
    std::span<const std::string_view> symbol_ids;  // the facts' scopes are positions here
    std::string_view module_id;
    const StringSet* builtins = nullptr;     // names the language binds before any file
};

// Most project targets one call site may reach through dispatch (overrides and
// implementations beside the declared member).
inline constexpr std::size_t kDispatchCap = 8;

struct BoundCall {
    std::string_view caller;
    std::string_view target;
    CallReason reason;
    std::uint64_t line;
};

class CallBinder {
public:
    // `read` reads a repository file (go.mod) by its path; `file_paths` are every
    // listed file's path (the graph's copies).
    CallBinder(const KnowledgeGraph& graph, std::vector<BindingInput> files, std::span<const std::string_view> file_paths,
               const RepoFileReader& read);
    ~CallBinder();
    CallBinder(const CallBinder&) = delete;
    CallBinder& operator=(const CallBinder&) = delete;

    std::size_t file_count() const;
    // Binds the sites of file `index`: bound(BoundCall) for each edge, in site
    // order; unresolved(UnresolvedCall) for each site nothing bound.
    void bind_file(std::size_t index, const std::function<void(const BoundCall&)>& bound,
                   const std::function<void(const UnresolvedCall&)>& unresolved);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrell
