#pragma once
// The document's shape, written once: every key in its order and the kind of
// value it holds. The JSON writer and the Python dict builder both walk this
// layout, so they cannot disagree on a name, an order or a type.
//
// A writer W walks it through these members (keys are string literals: a
// writer may tell them apart by address):
//   w.value(key, v)        v: std::string_view, std::optional<std::string_view>,
//                          std::uint64_t, bool, double (non-finite written as
//                          null), SymbolKind, Visibility, CallReason (its name),
//                          Tier (its tier letter), TextList
//   w.object(key, f)       a nested object whose members f() writes
//   w.records(key, items)  a list of records, each written by layout(item, w)
//   w.sorted(key, members) a map of text keys written in ascending byte order,
//                          with std::uint64_t or double values

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "graph/records.hpp"
#include "output/document.hpp"

namespace vantrell {

// A call's tier letter, told apart from its reason (both come from one CallReason).
struct Tier {
    CallReason reason;
};
// A list of texts (community members, process steps).
struct TextList {
    const std::vector<std::string_view>& items;
};

template <class W>
void layout(const RunMetadata& m, W& w) {
    w.value("repo_name", std::string_view(m.repo_name));
    w.value("repo_path", std::string_view(m.repo_path));
    w.value("analysed_at", std::string_view(m.analysed_at));
    w.value("vantrell_version", std::string_view(m.vantrell_version));
    w.value("commit_hash", m.commit_hash ? std::optional<std::string_view>(*m.commit_hash) : std::nullopt);
    w.value("analysis_duration_ms", m.analysis_duration_ms);
    w.sorted("phase_timings", m.phase_timings);
}

template <class W>
void layout(const DocumentStats& s, W& w) {
    w.value("files", s.files);
    w.value("folders", s.folders);
    w.value("symbols", s.symbols);
    w.value("calls", s.calls);
    w.value("imports", s.imports);
    w.value("communities", s.communities);
    w.value("processes", s.processes);
    w.sorted("languages", s.languages);
}

template <class W>
void layout(const FileEntry& f, W& w) {
    w.value("path", f.path);
    w.value("language", f.language);
    w.value("size", f.size);
    w.value("lines", f.lines);
}

template <class W>
void layout(const FolderEntry& f, W& w) {
    w.value("path", f.path);
    w.value("file_count", f.file_count);
}

template <class W>
void layout(const StoredSymbol& s, W& w) {
    w.value("id", s.id);
    w.value("name", s.name);
    w.value("type", s.kind);
    w.value("file", s.file);
    w.value("line", s.line);
    w.value("visibility", s.visibility);
    w.value("exported", s.exported);
    w.value("parent", s.parent);
    w.value("language", s.language);
    if (s.end_line) w.value("end_line", *s.end_line);
}

template <class W>
void layout(const FileImport& i, W& w) {
    w.value("from", i.from);
    w.value("to", i.to);
    w.value("statement", i.statement);
}

template <class W>
void layout(const ProjectRef& r, W& w) {
    w.value("from", r.from);
    w.value("to", r.to);
    w.value("type", r.type);
}

template <class W>
void layout(const PackageRef& r, W& w) {
    w.value("project", r.project);
    w.value("package", r.package);
    w.value("version", r.version);
}

template <class W>
void layout(const CallRow& c, W& w) {
    w.value("from", c.from);
    w.value("to", c.to);
    w.value("confidence", c.edge.confidence);
    w.value("tier", Tier{c.edge.reason});
    w.value("reason", c.edge.reason);
    w.value("line", c.edge.line);
}

template <class W>
void layout(const UnresolvedCall& c, W& w) {
    w.value("file", c.file);
    w.value("line", c.line);
    w.value("caller", c.caller);
    w.value("callee", c.callee);
}

template <class W>
void layout(const CommunityEntry& c, W& w) {
    w.value("id", c.id);
    w.value("label", c.label);
    w.value("members", TextList{c.members});
    w.value("cohesion", c.cohesion);
    w.value("primary_language", c.primary_language);
}

template <class W>
void layout(const ProcessEntry& p, W& w) {
    w.value("id", p.id);
    w.value("entry", p.entry);
    w.value("terminal", p.terminal);
    w.value("steps", TextList{p.steps});
    w.value("type", p.process_type);
    w.value("total_confidence", p.total_confidence);
}

template <class W>
void layout(const ResultDocument& d, W& w) {
    w.value("version", std::string_view(d.version));
    w.object("metadata", [&] { layout(d.metadata, w); });
    w.object("stats", [&] { layout(d.stats, w); });
    w.object("structure", [&] {
        w.records("files", d.files);
        w.records("folders", d.folders);
    });
    w.records("symbols", d.symbols);
    w.object("imports", [&] {
        w.records("file_imports", d.file_imports);
        w.records("project_references", d.project_references);
        w.records("package_references", d.package_references);
    });
    w.records("calls", d.calls);
    if (d.unresolved_calls) w.records("unresolved_calls", *d.unresolved_calls);
    w.records("communities", d.communities);
    w.records("processes", d.processes);
}

}  // namespace vantrell
