#pragma once
// The extraction cache: each file's extraction result kept on disk between runs,
// keyed by what decides it (the file's content, its extension, the engine build
// and the settings extraction reads), so that a run over files seen before
// parses none of them.
//
// The store is one SQLite database, CACHE_DIR/extractions.sqlite3, in WAL mode:
// a writer killed at any moment leaves the last committed state, several runs
// may share it (readers never wait, writers take turns), and every run writes
// once, in one transaction, at the end of its parsing phase. A database that
// cannot be read as ours is replaced, and the caller told once. A damaged entry
// fails its checksum and counts as missing. The entries' total size is held
// under a limit by dropping the least recently used.
//
// A file whose stamp (size, times, inode) is the one recorded when its content
// was last hashed is taken to hold that content without being read, as version
// control systems do. A stamp is recorded only when the file's modification
// time lies well before the run began: a file rewritten within the clock's
// granularity of an earlier read then always has a different stamp or was never
// trusted, so a document never rests on a stale entry.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cache/extraction_codec.hpp"
#include "util/source_tree.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vantrell {

struct AnalysisConfig;

inline constexpr const char* kCacheFileName = "extractions.sqlite3";

// A 128-bit digest (xxHash's XXH3).
struct Digest {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const Digest&) const = default;
};

Digest digest_of(std::string_view bytes);

// What every key of this process shares: the engine's version and a digest of
// its own binary (so that any rebuild starts afresh), the codec's format and
// each setting extraction depends on.
std::string cache_key_salt(const AnalysisConfig& config);

class ExtractionCache {
public:
    // Opens (or creates) the cache in `dir` for the tree at `root`. Absent when
    // no cache can be had; `problems` then says why, and also receives a line
    // when a damaged or foreign database was replaced.
    static std::unique_ptr<ExtractionCache> open(const std::string& dir, std::uint64_t max_bytes,
                                                 std::string salt, const std::string& root,
                                                 std::vector<std::string>& problems);
    ~ExtractionCache();
    ExtractionCache(const ExtractionCache&) = delete;
    ExtractionCache& operator=(const ExtractionCache&) = delete;

    // The content digest recorded for `path` with exactly this stamp.
    std::optional<Digest> known_content(std::string_view path, const FileStamp& stamp);
    // The key of a file's entry.
    Digest key_of(const Digest& content, std::string_view extension) const;
    // The entry under `key`, decoded with its records viewing `path`. Thread-safe.
    std::optional<CachedExtraction> lookup(const Digest& key, std::string_view path);
    // Keeps a new entry for the commit. Thread-safe.
    void store(const Digest& key, const CachedExtraction& value);

    // Results of later phases share the store: a key made of this cache's salt
    // and the material that decides the result, and bytes that the caller
    // checks (they may be damaged; see checked_bytes).
    Digest key_of_result(std::string_view kind, std::string_view material) const;
    std::optional<std::string> lookup_result(const Digest& key);
    void store_result(const Digest& key, std::string bytes);
    // Records that `path` with `stamp` holds `content` (if the stamp can be
    // trusted, see above). Thread-safe.
    void remember_stamp(std::string_view path, const FileStamp& stamp, const Digest& content);
    // Whether a file with this stamp cannot have been written since the cache
    // was opened without its stamp changing (see above).
    bool trusts(const FileStamp& stamp) const;

    // Writes what this run learnt in one transaction and holds the size limit.
    // Problems (a busy or damaged database) go to `problems`; none is fatal.
    void commit(std::vector<std::string>& problems);

    // Counts for tests and benchmarks: entries found, and files whose reading
    // the stamps spared.
    std::uint64_t hits() const { return hits_; }
    std::uint64_t unread() const { return unread_; }
    void count_unread() {
        const std::lock_guard lock(mutex_);
        ++unread_;
    }

private:
    struct StampRow {
        FileStamp stamp;
        Digest content;
    };
    struct PendingEntry {
        Digest key;
        std::string value;
    };
    ExtractionCache(sqlite3* db, std::string path, std::uint64_t max_bytes, std::string salt, std::string root);
    void damaged(const char* what);
    std::optional<std::string> fetch(const Digest& key);  // the raw value; the mutex is held

    sqlite3* db_;
    sqlite3_stmt* select_ = nullptr;  // an entry by its key, prepared once
    std::string path_;
    std::uint64_t max_bytes_;
    std::string salt_;
    Digest salt_digest_;
    std::string root_;
    std::int64_t began_ns_;  // wall clock when the cache was opened, before any file was looked at

    std::mutex mutex_;  // everything below, and the connection
    std::unordered_map<std::string, StampRow> old_stamps_;
    std::unordered_map<std::string, StampRow> new_stamps_;
    std::vector<PendingEntry> pending_;
    std::vector<Digest> used_;
    std::vector<std::string> problems_;
    bool broken_ = false;
    std::uint64_t hits_ = 0;
    std::uint64_t unread_ = 0;
};

}  // namespace vantrell
