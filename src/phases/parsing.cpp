// The "parsing" phase: every file with a known language is read and parsed once,
// on worker threads, and its language's extractors run on that one tree. The
// records are merged on the pipeline's thread in file order: definitions become
// symbol nodes with repository-unique ids, indexed by file and by name (and
// namespaces by the files that declare them); import records and call sites are
// kept for the imports and calls phases.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache/extraction_cache.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "phases/phases.hpp"
#include "util/fs.hpp"
#include "util/open_table.hpp"
#include "util/source_tree.hpp"
#include "util/ordered_pool.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

// Symbol ids: path:name or path:parent.name, with _1, _2, ... appended until
// unused. The set of ids given out holds views of the graph's keys, so each id is
// stored once.
class SymbolIdAllocator {
public:
    std::string next_free(std::string_view path, std::string_view name, const std::optional<std::string>& parent) {
        std::string base;
        base.reserve(path.size() + name.size() + (parent ? parent->size() + 2 : 1));
        base.append(path).push_back(':');
        if (parent) base.append(*parent).push_back('.');
        base.append(name);
        if (!assigned_.contains(base)) return base;
        // Every counter below the remembered one was found taken before, and ids
        // are never released, so probing resumes there: many namesakes stay linear.
        std::uint64_t& next = next_suffix_[base];
        if (next == 0) next = 1;
        for (;;) {
            std::string candidate = base + "_" + std::to_string(next++);
            if (!assigned_.contains(candidate)) return candidate;
        }
    }
    // `id` must be the graph's copy.
    void take(std::string_view id) { assigned_.insert(id, {}); }

private:
    ViewTableSet assigned_;
    StringMap<std::uint64_t> next_suffix_;
};

std::uint64_t count_lines(std::string_view text) {
    std::uint64_t lines = 0;
    for (const char c : text) lines += (c == '\n');
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

struct FileJob {
    NodeId node;
    std::string_view path;
    std::optional<std::string_view> language;  // as stored on the file node
    std::string_view extension;
    const LanguageSupport* support;
};

struct ParsedFile {
    bool read = false;  // whether `bytes` and `lines` describe what was read
    bool complete = false;  // whether the records are all the file's (its parse was not given up)
    std::uint64_t lines = 0;
    std::uint64_t bytes = 0;
    FileExtraction records;
};

// What each worker thread keeps from file to file.
struct ParseWorker {
    SourceParser parser;
    DirectoryCursor cursor;
};

// Reads, counts, parses and extracts one file; only records leave this step. A
// binary file (a NUL among its first bytes) is not source text: its parse
// would only find noise, slowly.
ParsedFile parse_read(const AnalysisConfig& config, const FileJob& job, ParseWorker& worker, const SourceRead& read,
                      const std::function<bool()>& keep_going) {
    ParsedFile out;
    out.bytes = read.size;
    out.read = read.status != ReadStatus::Unreadable;
    if (read.status != ReadStatus::Text) return out;
    const std::string& bytes = read.bytes;
    if (is_valid_utf8(bytes)) out.lines = count_lines(bytes);
    const TreePtr tree = worker.parser.parse(job.support->grammar_for_extension(job.extension), bytes, keep_going);
    if (tree) out.records = job.support->extract(tree.get(), bytes, job.path, config.precise);
    out.complete = tree != nullptr;
    return out;
}

ParsedFile parse_file(const AnalysisConfig& config, const FileJob& job, ParseWorker& worker,
                      const std::function<bool()>& keep_going) {
    return parse_read(config, job, worker, worker.cursor.read(job.node, config.max_file_size), keep_going);
}

// --- the extraction cache around the per-file step ---
// A file whose stamp is known is taken from the cache unread; any other is read
// and looked up by its content; a miss is parsed and kept. Only a text file
// whose parse ran to its end is kept: a binary, unreadable or oversized file is
// handled as without a cache, every run.
ParsedFile parse_file_cached(const AnalysisConfig& config, const FileJob& job, ParseWorker& worker,
                             const std::function<bool()>& keep_going, ExtractionCache& cache) {
    const auto from_cache = [](CachedExtraction&& hit, std::uint64_t bytes) {
        ParsedFile out;
        out.read = true;
        out.complete = true;
        out.bytes = bytes;
        out.lines = hit.lines;
        out.records = std::move(hit.records);
        return out;
    };
    const std::optional<FileStamp> stamp = worker.cursor.stamp(job.node);
    if (stamp && stamp->size <= config.max_file_size) {
        if (const auto content = cache.known_content(job.path, *stamp)) {
            if (auto hit = cache.lookup(cache.key_of(*content, job.extension), job.path)) {
                cache.count_unread();
                return from_cache(std::move(*hit), stamp->size);
            }
        }
    }
    const SourceRead read = worker.cursor.read(job.node, config.max_file_size);
    if (read.status != ReadStatus::Text) return parse_read(config, job, worker, read, keep_going);
    const Digest content = digest_of(read.bytes);
    const Digest key = cache.key_of(content, job.extension);
    if (stamp) cache.remember_stamp(job.path, *stamp, content);
    if (auto hit = cache.lookup(key, job.path)) return from_cache(std::move(*hit), read.size);
    ParsedFile out = parse_read(config, job, worker, read, keep_going);
    if (out.complete) {
        CachedExtraction kept{out.lines, std::move(out.records)};
        cache.store(key, kept);
        out.records = std::move(kept.records);
    }
    return out;
}

class SymbolRegistrar {
public:
    explicit SymbolRegistrar(AnalysisState& state) : state_(state) {}

    // Ids are given in list order, each before the record is added: the outcome
    // is that of giving all ids first, since adding never decides an id. With
    // `ids`, each record's id as the graph keeps it is appended there.
    void add(std::vector<SymbolRecord>& records, bool with_end_lines = false,
             std::vector<std::string_view>* ids = nullptr) {
        KnowledgeGraph& graph = state_.graph;
        for (auto& record : records) {
            record.id = ids_.next_free(record.file, record.name, record.parent);
            std::optional<std::uint64_t> end_line;
            if (with_end_lines) end_line = record.end_line;
            const NodeId node =
                graph.add_symbol(StoredSymbol{record.id, record.name, record.kind, record.file, record.visibility,
                                              record.parent, record.language, record.line, record.exported, end_line});
            ids_.take(graph.node_key(node));
            if (ids != nullptr) ids->push_back(graph.node_key(node));
            // An id that spells another node's key (a file named like "file:...")
            // names that node, not a symbol: nothing to index.
            const StoredSymbol* symbol = graph.symbol(node);
            if (symbol == nullptr) continue;
            // The index holds views of the graph's copies.
            const StoredSymbol& s = *symbol;
            if (file_ids_ == nullptr || s.file != file_) {
                file_ = s.file;
                file_ids_ = &state_.symbols.ids_by_file.slot(s.file);
            }
            file_ids_->slot(s.name) = s.id;
            state_.symbols.entries_by_name.slot(s.name).push_back(SymbolIndexEntry{s.id, s.name, s.file, s.kind, s.language});
            if (s.kind == SymbolKind::Namespace && namespace_files_.insert({s.name, s.file}).second) {
                state_.namespaces.files_by_namespace[s.name].push_back(s.file);
            }
        }
    }

private:
    struct PairHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
            return text_hash(p.first) * 31 + text_hash(p.second);
        }
    };
    AnalysisState& state_;
    SymbolIdAllocator ids_;
    // Records come file by file: the index of the file in hand. It stays where it
    // is until another file's index is added, and that only happens when a new
    // file comes and this is looked up again.
    std::string_view file_;
    FileSymbolIds* file_ids_ = nullptr;
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> namespace_files_;
};

// Where calls are bound as the language binds them, every file the parser read
// gets a module symbol after its definitions: what runs at file level is its
// body, so those calls have a caller like any other. The file's records are
// kept whole for the binder.
void add_bound_file(const FileJob& job, ParsedFile& parsed, SymbolRegistrar& symbols, AnalysisState& state) {
    if (!parsed.read) return;  // nothing was read: no definitions, no body
    SymbolRecord module;
    module.name.assign(kModuleCaller);
    module.kind = SymbolKind::Module;
    module.file = job.path;
    module.line = 1;
    module.end_line = std::max<std::uint64_t>(parsed.lines, 1);
    module.visibility = Visibility::Public;
    // The dialect the file's other symbols carry (a .js file's are "JavaScript").
    module.language = job.support->language_of_extension(job.extension);
    parsed.records.symbols.push_back(std::move(module));
    ExtractedFile file{job.path, job.language, job.support, std::move(parsed.records.imports),
                       std::move(parsed.records.calls)};
    file.symbol_ids.reserve(parsed.records.symbols.size());
    symbols.add(parsed.records.symbols, true, &file.symbol_ids);
    file.module_id = file.symbol_ids.back();
    file.symbol_ids.pop_back();
    file.bindings = std::move(parsed.records.bindings);
    state.extracted.push_back(std::move(file));
}

}  // namespace

void run_parsing_phase(const AnalysisConfig& config, AnalysisState& state) {
    const LanguageRegistry& registry = LanguageRegistry::shared();
    KnowledgeGraph& graph = state.graph;
    RunControl& control = state.control;

    std::vector<FileJob> jobs;
    for (const NodeId node : graph.nodes_of_kind(NodeKind::File)) {
        const FileEntry& file = *graph.file(node);
        const std::string_view ext = extension_of(file.path);
        if (ext.empty()) continue;
        if (const LanguageSupport* support = registry.for_extension(ext)) {
            jobs.push_back(FileJob{node, file.path, file.language, ext, support});
        }
    }

    SymbolRegistrar symbols(state);
    FileProgress progress{0, jobs.size(), 0};
    state.extracted.reserve(jobs.size());
    // Workers give up a parse once a stop was requested; the pipeline thread
    // also asks the caller as its own parses read their input.
    const std::function<bool()> worker_keep_going = [&control] { return !control.stopping(); };
    const std::function<bool()> caller_keep_going = [&control] {
        control.checkpoint();
        return true;
    };
    const bool inline_parse = runs_on_caller(jobs.size(), control.threads());
    // The run's cache, which the pipeline opened before the tree was walked
    // (none when the settings name no cache folder or it could not be opened).
    ExtractionCache* cache = state.cache.get();
    try {
        ordered_parallel_for(
            jobs.size(), control.threads(), [&state] { return ParseWorker{SourceParser(), DirectoryCursor(state.sources)}; },
            [&](ParseWorker& worker, std::size_t i) {
                const auto& keep_going = inline_parse ? caller_keep_going : worker_keep_going;
                if (cache) return parse_file_cached(config, jobs[i], worker, keep_going, *cache);
                return parse_file(config, jobs[i], worker, keep_going);
            },
            [&](std::size_t i, ParsedFile&& parsed) {
                const FileJob& job = jobs[i];
                // A file that could not be read keeps the walk's size and no lines.
                if (parsed.read) graph.set_file_measure(job.node, parsed.bytes, parsed.lines);
                if (config.precise) {
                    add_bound_file(job, parsed, symbols, state);
                } else {
                    symbols.add(parsed.records.symbols);
                    if (!parsed.records.imports.empty() || !parsed.records.calls.empty()) {
                        state.extracted.push_back(ExtractedFile{job.path, job.language, job.support,
                                                                std::move(parsed.records.imports),
                                                                std::move(parsed.records.calls)});
                    }
                }
                ++progress.files_done;
                progress.bytes_done += parsed.bytes;
                control.report_files(progress);
                // While results keep coming the merge never waits, so it
                // looks for a stop itself.
                control.checkpoint();
            },
            [&control] { control.checkpoint(); });
    } catch (...) {
        control.request_stop();
        throw;
    }
    if (cache) {
        cache->commit(state.notes.cache_problems);
        state.notes.cache_hits = cache->hits();
        state.notes.cache_unread = cache->unread();
    }
}

}  // namespace vantrell
