#include "pipeline.hpp"

#include <bit>
#include <chrono>
#include <memory>
#include <optional>

#include "cache/extraction_cache.hpp"
#include "output/document_codec.hpp"
#include "output/metadata.hpp"
#include "util/byte_codec.hpp"
#include "util/memory.hpp"

namespace vantrell {

const std::array<PhaseRow, 6> phase_table = {{
    {"structure", "Mapping file tree", run_structure_phase},
    {"parsing", "Parsing source files", run_parsing_phase},
    {"imports", "Resolving imports", run_imports_phase},
    {"calls", "Building call graph", run_calls_phase},
    {"communities", "Detecting communities", run_communities_phase},
    {"processes", "Tracing execution flows", run_processes_phase},
}};

namespace {
double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
    return static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// --- the whole document kept in the cache ---
// Once the tree is walked, a run knows every file and folder it will read and
// each file's stamp. Where every stamp can be trusted, the document is a
// function of them and of the settings, so a run that finds the document kept
// under them takes it and runs no other phase. A document (megabytes for a
// large tree) is kept by a run that finds the tree as the last run over it
// left it: a tree being edited, run after run, writes only which state it was
// last seen in.

struct DocumentKeys {
    Digest document;  // the tree as it is, and the settings
    Digest last_seen;  // the tree's path and the settings: where the last run's document key is kept
};

// Every setting a phase reads (the cache's salt adds the engine build and those
// extraction reads), then each file's path and stamp and each folder's path;
// absent when a file has no stamp or one the cache cannot trust.
std::optional<DocumentKeys> document_keys(const AnalysisConfig& config, AnalysisState& state) {
    ExtractionCache& cache = *state.cache;
    std::string material;
    append_word(material, kDocumentCodecFormat);
    for (const auto* list : {&config.exclude_patterns, &config.exclude_globs}) {
        append_word(material, list->size());
        for (const auto& item : *list) append_text(material, item);
    }
    append_word(material, config.languages.has_value());
    if (config.languages) {
        append_word(material, config.languages->size());
        for (const auto& item : *config.languages) append_text(material, item);
    }
    append_word(material, std::bit_cast<std::uint64_t>(config.resolution));
    for (const std::uint64_t value : {config.max_processes, config.max_depth, config.max_branching, config.min_steps,
                                      config.max_file_size, config.max_community_size}) {
        append_word(material, value);
    }
    append_word(material, static_cast<std::uint64_t>(config.community_algorithm));
    append_word(material, config.precise);
    const Digest last_seen = cache.key_of_result("document last seen", material + config.repo_path);

    const KnowledgeGraph& graph = state.graph;
    DirectoryCursor cursor(state.sources);
    append_word(material, graph.count(NodeKind::File));
    for (const NodeId node : graph.nodes_of_kind(NodeKind::File)) {
        const auto stamp = cursor.stamp(node);
        if (!stamp || !cache.trusts(*stamp)) return std::nullopt;
        append_text(material, graph.file(node)->path);
        for (const std::uint64_t value : {stamp->size, static_cast<std::uint64_t>(stamp->mtime_ns),
                                          static_cast<std::uint64_t>(stamp->ctime_ns), stamp->inode, stamp->device}) {
            append_word(material, value);
        }
    }
    append_word(material, graph.count(NodeKind::Folder));
    for (const NodeId node : graph.nodes_of_kind(NodeKind::Folder)) append_text(material, graph.folder(node)->path);
    return DocumentKeys{cache.key_of_result("document", material), last_seen};
}

std::string bytes_of(const Digest& key) {
    std::string out;
    append_word(out, key.low);
    append_word(out, key.high);
    return out;
}

std::optional<ResultDocument> kept_document(ExtractionCache& cache, const Digest& key) {
    auto bytes = cache.lookup_result(key);
    if (!bytes) return std::nullopt;
    return decode_document_lists(std::make_shared<const std::string>(std::move(*bytes)));
}

std::uint64_t files_with_language(const KnowledgeGraph& graph) {
    std::uint64_t count = 0;
    for (const NodeId node : graph.nodes_of_kind(NodeKind::File)) count += graph.file(node)->language.has_value();
    return count;
}
}  // namespace

ResultDocument Pipeline::run(const AnalysisConfig& config, const ProgressCallback& progress, RunOptions options) {
    PhaseTimings timings;
    double total_ms = 0.0;
    auto state = std::make_unique<AnalysisState>(std::move(options));
    const auto total_start = std::chrono::steady_clock::now();
    // Opened before the tree is walked: its clock decides which stamps it trusts.
    if (config.cache_dir) {
        state->cache = ExtractionCache::open(*config.cache_dir, config.cache_max_bytes, cache_key_salt(config),
                                             config.repo_path, state->notes.cache_problems);
    }
    std::optional<DocumentKeys> keys;
    bool keep_document = false;
    for (std::size_t row_index = 0; row_index < phase_table.size(); ++row_index) {
        const PhaseRow& row = phase_table[row_index];
        if (progress) progress(row.key, row.message);
        // A stop asked for during the progress call (Ctrl-C in the callable)
        // is honoured before the phase starts.
        state->control.checkpoint(true);
        const auto phase_start = std::chrono::steady_clock::now();
        row.run(config, *state);
        if (row_index == 0 && state->cache) {
            keys = document_keys(config, *state);
            std::optional<ResultDocument> kept;
            if (keys) kept = kept_document(*state->cache, keys->document);
            if (keys && !kept) {
                // Written with the parsing phase's entries.
                const std::string seen = bytes_of(keys->document);
                keep_document = state->cache->lookup_result(keys->last_seen) == seen;
                if (!keep_document) state->cache->store_result(keys->last_seen, seen);
            }
            if (kept) {
                timings.emplace_back(std::string(row.key), seconds_since(phase_start));
                // The later phases are reported as they pass, without work.
                for (std::size_t later = row_index + 1; later < phase_table.size(); ++later) {
                    if (progress) progress(phase_table[later].key, phase_table[later].message);
                    state->control.checkpoint(true);
                    timings.emplace_back(std::string(phase_table[later].key), 0.0);
                }
                total_ms = seconds_since(total_start) * 1000.0;
                ResultDocument document = std::move(*kept);
                document.metadata = begin_metadata(config);
                finish_metadata(document.metadata, config, timings, total_ms);
                document.notes = std::move(state->notes);
                document.notes.cache_hits = document.notes.cache_unread = files_with_language(state->graph);
                return document;
            }
        }
        timings.emplace_back(std::string(row.key), seconds_since(phase_start));
    }
    total_ms = seconds_since(total_start) * 1000.0;
    // The document's lists view the graph's texts, so the graph moves into it.
    auto graph = std::make_shared<const KnowledgeGraph>(std::move(state->graph));
    RunNotes notes = std::move(state->notes);
    std::shared_ptr<ExtractionCache> cache = std::move(state->cache);
    state.reset();
    // The result is built on top of what the phases leave: give back the pages
    // of their freed records first.
    release_free_memory();
    ResultDocument document = build_document(config, std::move(graph), timings, total_ms);
    document.notes = std::move(notes);
    if (cache && keep_document) {
        cache->store_result(keys->document, encode_document_lists(document));
        cache->commit(document.notes.cache_problems);
    }
    return document;
}

}  // namespace vantrell
