/*
 * Keeps parse extractions and other derived results across runs in one SQLite file per cache
 * folder, keyed by 128-bit xxHash digests that fold in a salt naming the engine build and
 * settings, so entries written under another build or mode are never matched. open() creates or
 * checks the schema, replacing a damaged or foreign file with an empty one, and loads the stored
 * file stamps for this tree's root; known_content and remember_stamp let callers skip hashing
 * files whose size, times, inode and device match a stored stamp. Lookups read at once through one
 * kept statement, while stores, last-use refreshes and stamp changes wait in memory until commit
 * writes them in one immediate transaction and evicts the least recently used entries past the
 * size limit. A mutex guards the maps, queues and counters, and damage seen while reading or
 * writing marks the cache broken so that commit deletes the file.
 */
#include "cache/extraction_cache.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#if defined(__linux__)
#include <elf.h>
#include <link.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#define XXH_INLINE_ALL
#include "xxhash.h"

#include "config.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

// Marks the database as ours ("VTEC"); the schema's version is its user_version.
constexpr int kApplicationId = 0x56544543;
// A file whose application_id is ours but whose user_version differs is treated as foreign by
// open_database and replaced by an empty cache.
constexpr int kSchemaVersion = 1;
// A stamp is trusted once the file's last change is this far behind the run's
// start: coarser than any file system's time stamps (FAT keeps two seconds).
constexpr std::int64_t kStampMarginNs = 3'000'000'000;
// A hit refreshes its entry's last use only when that is older than this: most
// warm runs then write nothing for their hits.
constexpr std::int64_t kUseRefreshNs = 600'000'000'000;
// Eviction leaves room below the limit so that it does not run on every commit.
constexpr double kEvictTo = 0.9;
// How long SQLite's busy handler waits on another process's lock before a statement reports
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 30'000;

// Wall-clock time rather than a steady clock, because it is compared with file modification times
// and with `used` values written by other runs.
std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// High half first, each as 16 hex digits with the most significant first, giving 32 characters; a
// Digest with high 1 and low 0 gives fifteen zeros, a 1, then sixteen zeros.
std::string hex(const Digest& d) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint64_t part : {d.high, d.low}) {
        for (int shift = 60; shift >= 0; shift -= 4) out.push_back(digits[(part >> shift) & 0xF]);
    }
    return out;
}

// The 16-byte form used for keys in the database and in key material: low half first, each half in
// the machine's own byte order.
void put_digest(unsigned char* out, const Digest& d) {
    std::memcpy(out, &d.low, 8);
    std::memcpy(out + 8, &d.high, 8);
}

// A NULL blob or one of any size other than 16 yields a default-constructed Digest instead of
// reading past the blob.
Digest get_digest(const void* blob, int size) {
    Digest d;
    if (blob == nullptr || size != 16) return d;
    std::memcpy(&d.low, blob, 8);
    std::memcpy(&d.high, static_cast<const unsigned char*>(blob) + 8, 8);
    return d;
}

// The linker's build id of the loaded object that holds `address`: a digest
// of that object's contents, read from its notes in memory. Empty where there
// is none (another platform, or a link without one).
std::string build_id_of(const void* address) {
#if defined(__linux__)
    // Carries the address in and the hex id out through dl_iterate_phdr's data pointer, since the
    // callback is a captureless lambda used as a plain function pointer.
    struct Search {
        const void* address;
        std::string id;
    } search{address, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            // dlpi_addr is the object's load bias: adding it to a segment's p_vaddr gives where
            // that segment sits in this process.
            const auto where = reinterpret_cast<std::uintptr_t>(s.address);
            bool holds = false;
            for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                holds = ph.p_type == PT_LOAD && where >= start && where - start < ph.p_memsz;
            }
            // Returning 0 makes dl_iterate_phdr go on to the next loaded object; any nonzero
            // return ends the walk.
            if (!holds) return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE) continue;
                const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
                const auto* end = at + ph.p_memsz;
                // Note names and descriptors are padded to four bytes: a name of 4 bytes takes 4,
                // one of 5 takes 8.
                const auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
                while (static_cast<std::size_t>(end - at) >= sizeof(ElfW(Nhdr))) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, at, sizeof note);
                    const auto* name = at + sizeof note;
                    const auto* desc = name + align(note.n_namesz);
                    // A note whose stated sizes run past the segment ends the scan of that segment
                    // rather than reading outside it.
                    if (desc > end || static_cast<std::size_t>(end - desc) < note.n_descsz) break;
                    // Only a build-id note named "GNU" counts; the four bytes compared include the
                    // name's terminating zero.
                    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                        note.n_descsz > 0) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        for (std::size_t k = 0; k < note.n_descsz; ++k) {
                            s.id += kHex[desc[k] >> 4];
                            s.id += kHex[desc[k] & 15];
                        }
                        return 1;
                    }
                    at = desc + align(note.n_descsz);
                }
            }
            // The object holding the address was found even when it has no build-id note, so the
            // walk stops with the id left empty.
            return 1;
        },
        &search);
    return search.id;
#else
    (void)address;
    return {};
#endif
}

// What identifies the code that runs (the extension module, or a test
// executable): any rebuild of the engine gives another, so entries an older
// build wrote are never read by a newer one, version number or not. The
// linker's build id says it without reading the file (some 20 MB, each run);
// without one, a digest of the file does.
std::string binary_identity() {
    // Worked out once per process, on first use; C++ makes this static's initialisation
    // thread-safe.
    static const std::string identity = [] {
        // Looks up the object that holds this very function, so the id is that of whichever binary
        // this code was linked into.
        if (std::string id = build_id_of(reinterpret_cast<const void*>(&binary_identity)); !id.empty()) {
            return "build-id " + id;
        }
        std::string path;
        Dl_info info{};
        // Without a build id, dladdr names the file this function was loaded from, so its bytes
        // can be hashed instead.
        if (::dladdr(reinterpret_cast<void*>(&binary_identity), &info) != 0 && info.dli_fname != nullptr) {
            path = info.dli_fname;
        }
        std::optional<std::string> bytes;
        if (!path.empty()) bytes = read_file(path);
        if (!bytes) bytes = read_file("/proc/self/exe");
        // Last resort: the compile time of this file, which then changes the identity only when
        // this file is rebuilt.
        if (!bytes) bytes = std::string(__DATE__ " " __TIME__);
        return hex(digest_of(*bytes));
    }();
    return identity;
}

// sqlite3_open_v2 leaves the handle null only when it could not allocate one, so no error message
// is available then.
std::string sqlite_message(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Extended result codes are on (open_database enables them), so the low byte is taken to get the
// primary code before comparing.
bool is_damage(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_FORMAT;
}

// One prepared statement, finalised on scope exit.
class Statement {
public:
    // On a failed prepare stmt_ stays null; sqlite3_finalize of a null statement does nothing, so
    // destruction is still harmless.
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return code_ == SQLITE_OK; }
    int code() const { return code_; }
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// `foreign` marks a file that opened and read fine but carries another application id or schema
// version; db is then null.
struct OpenResult {
    sqlite3* db = nullptr;
    int code = SQLITE_OK;
    std::string message;
    bool foreign = false;
};

// Opens the database and makes sure its schema is ours; a fresh file gets it.
OpenResult open_database(const std::string& file) {
    OpenResult out;
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking for this connection; ExtractionCache serialises use
    // of it with its own mutex.
    out.code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               nullptr);
    // The handle is closed even when open failed, since SQLite may still have allocated one; the
    // result is returned by copy with the code and message.
    const auto fail = [&](int code) {
        out.code = code;
        out.message = sqlite_message(db);
        sqlite3_close(db);
        out.db = nullptr;
        return out;
    };
    if (out.code != SQLITE_OK) return fail(out.code);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    // Another run switching a new file to WAL at the same moment may hold it
    // busy past the busy handler (which this pragma does not always call).
    int code = SQLITE_BUSY;
    // Up to 200 tries 50 ms apart, about ten seconds on top of the busy handler's waits.
    for (int attempt = 0; attempt < 200 && (code & 0xFF) == SQLITE_BUSY; ++attempt) {
        code = exec(db, "PRAGMA journal_mode=WAL");
        if ((code & 0xFF) == SQLITE_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (code != SQLITE_OK) return fail(code);
    // In WAL mode NORMAL skips syncing on each commit; a crash may lose the last commits but does
    // not corrupt the file.
    if ((code = exec(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return fail(code);
    // Taking the write lock before reading the ids means two runs opening a fresh file cannot both
    // see it empty and both create the schema.
    if ((code = exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return fail(code);
    int application_id = 0, version = 0, tables = 0;
    {
        Statement q(db,
                    "SELECT (SELECT application_id FROM pragma_application_id), "
                    "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)");
        if (!q.ok()) {
            exec(db, "ROLLBACK");
            return fail(q.code());
        }
        code = sqlite3_step(q.get());
        if (code != SQLITE_ROW) {
            exec(db, "ROLLBACK");
            return fail(code);
        }
        application_id = sqlite3_column_int(q.get(), 0);
        version = sqlite3_column_int(q.get(), 1);
        tables = sqlite3_column_int(q.get(), 2);
    }
    // Only a file with no tables and no application id counts as fresh; one with tables but id 0
    // falls through to the foreign branch below.
    if (tables == 0 && application_id == 0) {
        static const char* const schema =
            "CREATE TABLE entries(key BLOB NOT NULL UNIQUE, size INTEGER NOT NULL, used INTEGER NOT NULL, "
            "value BLOB NOT NULL);"
            "CREATE INDEX entries_by_use ON entries(used, size);"
            "CREATE TABLE stamps(root TEXT NOT NULL, path TEXT NOT NULL, size INTEGER NOT NULL, "
            "mtime INTEGER NOT NULL, ctime INTEGER NOT NULL, inode INTEGER NOT NULL, device INTEGER NOT NULL, "
            "content BLOB NOT NULL, PRIMARY KEY(root, path)) WITHOUT ROWID;";
        code = exec(db, schema);
        if (code == SQLITE_OK) {
            const std::string ids = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                    "; PRAGMA user_version=" + std::to_string(kSchemaVersion);
            code = exec(db, ids.c_str());
        }
        if (code != SQLITE_OK) {
            exec(db, "ROLLBACK");
            return fail(code);
        }
    } else if (application_id != kApplicationId || version != kSchemaVersion) {
        exec(db, "ROLLBACK");
        out.foreign = true;
        // The message tells an older or newer cache apart from some other program's database.
        out.message = application_id == kApplicationId ? "written by another version of the cache"
                                                       : "not a vantrell cache";
        sqlite3_close(db);
        return out;
    }
    if ((code = exec(db, "COMMIT")) != SQLITE_OK) {
        exec(db, "ROLLBACK");
        return fail(code);
    }
    out.db = db;
    return out;
}

void remove_database(const std::string& file) {
    // Errors are ignored; the WAL, shared-memory and journal files go too, so a new database is
    // not opened alongside leftover ones.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((file + suffix).c_str());
}

// Stamps are stored per resolved root, so the same tree reached by another path or symlink finds
// the same rows; on failure the root is kept as given.
std::string absolute_root(const std::string& root) {
    char buffer[PATH_MAX];
    if (::realpath(root.c_str(), buffer) != nullptr) return buffer;
    return root;
}

}  // namespace

Digest digest_of(std::string_view bytes) {
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    return Digest{h.low64, h.high64};
}

std::string cache_key_salt(const AnalysisConfig& config) {
    // Anything that changes what an extraction holds goes into the salt: engine version, binary
    // identity, codec format and the precise/by-name mode.
    std::string salt = "vantrell " VANTRELL_ENGINE_VERSION " build ";
    salt += binary_identity();
    salt += " codec " + std::to_string(kExtractionCodecFormat);
    salt += config.precise ? " precise" : " by-name";
    return salt;
}

std::unique_ptr<ExtractionCache> ExtractionCache::open(const std::string& dir, std::uint64_t max_bytes,
                                                       std::string salt, const std::string& root,
                                                       std::vector<std::string>& problems) {
    if (dir.empty()) {
        problems.push_back("extraction cache: no folder given; running without it");
        return nullptr;
    }
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        problems.push_back("extraction cache: cannot create " + dir + " (" + error.message() +
                           "); running without it");
        return nullptr;
    }
    const std::string file = dir + "/" + kCacheFileName;
    OpenResult opened = open_database(file);
    // Only a damaged or foreign file is deleted and recreated; other failures such as busy locks
    // or permissions leave the file alone and run without a cache.
    if (opened.db == nullptr && (opened.foreign || is_damage(opened.code))) {
        problems.push_back("extraction cache: " + file + " was unreadable (" + opened.message +
                           "); it was replaced by an empty cache");
        remove_database(file);
        opened = open_database(file);
    }
    if (opened.db == nullptr) {
        problems.push_back("extraction cache: cannot open " + file + " (" + opened.message +
                           "); running without it");
        return nullptr;
    }
    std::unique_ptr<ExtractionCache> cache(
        new ExtractionCache(opened.db, file, max_bytes, std::move(salt), absolute_root(root)));
    {
        // Loads every stored stamp for this root into old_stamps_, so known_content can answer
        // from memory for the rest of the run.
        Statement q(opened.db,
                    "SELECT path, size, mtime, ctime, inode, device, content FROM stamps WHERE root = ?1");
        int code = q.code();
        if (q.ok()) {
            sqlite3_bind_text(q.get(), 1, cache->root_.data(), static_cast<int>(cache->root_.size()), SQLITE_STATIC);
            while ((code = sqlite3_step(q.get())) == SQLITE_ROW) {
                StampRow row;
                row.stamp.size = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 1));
                row.stamp.mtime_ns = sqlite3_column_int64(q.get(), 2);
                row.stamp.ctime_ns = sqlite3_column_int64(q.get(), 3);
                row.stamp.inode = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 4));
                row.stamp.device = static_cast<std::uint64_t>(sqlite3_column_int64(q.get(), 5));
                row.content = get_digest(sqlite3_column_blob(q.get(), 6), sqlite3_column_bytes(q.get(), 6));
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
                // sqlite3_column_text is read before sqlite3_column_bytes so the byte count is
                // that of the text form; a NULL path becomes an empty string.
                cache->old_stamps_.emplace(std::string(text ? text : "", sqlite3_column_bytes(q.get(), 0)), row);
            }
        }
        // A read that stops on an error discards the partial set of stamps; damage also marks the
        // cache broken.
        if (code != SQLITE_DONE && code != SQLITE_OK) {
            cache->old_stamps_.clear();
            if (is_damage(code)) cache->damaged(sqlite3_errmsg(opened.db));
        }
    }
    return cache;
}

// began_ns_ is the run's start used by trusts and by the last-use refresh in fetch.
ExtractionCache::ExtractionCache(sqlite3* db, std::string path, std::uint64_t max_bytes, std::string salt,
                                 std::string root)
    : db_(db),
      path_(std::move(path)),
      max_bytes_(max_bytes),
      salt_(std::move(salt)),
      salt_digest_(digest_of(salt_)),
      root_(std::move(root)),
      began_ns_(now_ns()) {}

// After a commit that found damage both handles are already null, and these calls then do nothing.
ExtractionCache::~ExtractionCache() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
}

// Only the first damage is reported; broken_ then makes fetch and commit skip the database.
void ExtractionCache::damaged(const char* what) {
    if (broken_) return;
    broken_ = true;
    problems_.push_back("extraction cache: " + path_ + " is damaged (" + what +
                        "); it is replaced by an empty cache after this run");
}

// The stamp must match in every field. Copying the row into new_stamps_ matters: commit deletes
// stored stamps this run did not carry over.
std::optional<Digest> ExtractionCache::known_content(std::string_view path, const FileStamp& stamp) {
    const std::lock_guard lock(mutex_);
    const auto found = old_stamps_.find(std::string(path));
    if (found == old_stamps_.end() || !(found->second.stamp == stamp)) return std::nullopt;
    new_stamps_.insert_or_assign(found->first, found->second);
    return found->second.content;
}

// For extension ".ts" the material is 35 bytes: 16 of salt digest, 16 of content digest, then the
// three characters.
Digest ExtractionCache::key_of(const Digest& content, std::string_view extension) const {
    // salt digest, content digest, then the extension (its grammar decides the parse).
    std::string material(32, '\0');
    put_digest(reinterpret_cast<unsigned char*>(material.data()), salt_digest_);
    put_digest(reinterpret_cast<unsigned char*>(material.data()) + 16, content);
    material.append(extension);
    return digest_of(material);
}

// Expects mutex_ held. The select statement is prepared on first use and kept for the cache's
// life, then reset after each step.
std::optional<std::string> ExtractionCache::fetch(const Digest& key) {
    if (broken_) return std::nullopt;
    if (select_ == nullptr) {
        const int code =
            sqlite3_prepare_v2(db_, "SELECT value, used FROM entries WHERE key = ?1", -1, &select_, nullptr);
        if (code != SQLITE_OK) {
            if (is_damage(code)) damaged(sqlite3_errmsg(db_));
            return std::nullopt;
        }
    }
    unsigned char blob[16];
    put_digest(blob, key);
    // SQLITE_STATIC is enough because the local blob outlives the step and the bindings are
    // cleared before return.
    sqlite3_bind_blob(select_, 1, blob, 16, SQLITE_STATIC);
    const int code = sqlite3_step(select_);
    std::optional<std::string> value;
    if (code == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(select_, 0));
        // SQLite returns a null pointer for a zero-length blob, which becomes an empty value here.
        value.emplace(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(select_, 0)));
        // With the ten-minute threshold, an entry last used five minutes before this run started
        // is not queued, while one used a day earlier is refreshed at commit.
        if (sqlite3_column_int64(select_, 1) < began_ns_ - kUseRefreshNs) used_.push_back(key);
    } else if (is_damage(code)) {
        damaged(sqlite3_errmsg(db_));
    }
    // Reset at once: a statement left stepping would hold the read open past the commit.
    sqlite3_reset(select_);
    sqlite3_clear_bindings(select_);
    return value;
}

// Decoding runs outside the lock so other threads can fetch meanwhile; a stored value that fails
// to decode is reported as a miss and not counted as a hit.
std::optional<CachedExtraction> ExtractionCache::lookup(const Digest& key, std::string_view path) {
    std::optional<std::string> value;
    {
        const std::lock_guard lock(mutex_);
        value = fetch(key);
    }
    if (!value) return std::nullopt;
    std::optional<CachedExtraction> decoded = decode_extraction(*value, path);
    if (decoded) {
        const std::lock_guard lock(mutex_);
        ++hits_;
    }
    return decoded;
}

// The zero byte keeps kind and material apart: kind "ab" with material "c" hashes differently from
// kind "a" with material "bc".
Digest ExtractionCache::key_of_result(std::string_view kind, std::string_view material) const {
    // The digest of the salt's digest, the kind, a zero byte and the material,
    // fed in pieces: the material runs to megabytes (a whole call graph), and a
    // joined copy would only be touched once.
    unsigned char head[16];
    put_digest(head, salt_digest_);
    XXH3_state_t state;
    // A state on the stack is initialised with XXH3_INITSTATE before reset, as xxhash requires for
    // states not made by XXH3_createState.
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, head, sizeof head);
    XXH3_128bits_update(&state, kind.data(), kind.size());
    XXH3_128bits_update(&state, "", 1);
    XXH3_128bits_update(&state, material.data(), material.size());
    const XXH128_hash_t h = XXH3_128bits_digest(&state);
    return Digest{h.low64, h.high64};
}

// Returns the stored bytes as they are, with no decoding and no hit count.
std::optional<std::string> ExtractionCache::lookup_result(const Digest& key) {
    const std::lock_guard lock(mutex_);
    return fetch(key);
}

// Nothing is written until commit; a store for a key already stored replaces that entry there.
void ExtractionCache::store_result(const Digest& key, std::string bytes) {
    const std::lock_guard lock(mutex_);
    pending_.push_back(PendingEntry{key, std::move(bytes)});
}

// Encoding is done before taking the lock so that it does not hold up other threads.
void ExtractionCache::store(const Digest& key, const CachedExtraction& value) {
    std::string bytes = encode_extraction(value);
    const std::lock_guard lock(mutex_);
    pending_.push_back(PendingEntry{key, std::move(bytes)});
}

// With the run started at 1000 s, a file changed at 997 s is trusted and one changed at 998 s is
// not.
bool ExtractionCache::trusts(const FileStamp& stamp) const {
    // Any later write gives the file a modification time past the run's start,
    // so a stamp older than that, by more than the clock's granularity, cannot
    // hide one. (The change time needs no margin: it only adds what it sees.)
    return stamp.mtime_ns <= began_ns_ - kStampMarginNs;
}

// An untrusted stamp is not kept, so the file is hashed again next run rather than risk matching
// content written during this one.
void ExtractionCache::remember_stamp(std::string_view path, const FileStamp& stamp, const Digest& content) {
    if (!trusts(stamp)) return;
    const std::lock_guard lock(mutex_);
    new_stamps_.insert_or_assign(std::string(path), StampRow{stamp, content});
}

// Writes everything queued since the last commit in one transaction; it may be called more than
// once per run.
void ExtractionCache::commit(std::vector<std::string>& problems) {
    const std::lock_guard lock(mutex_);
    // Hands queued problems to the caller, then, if damage was seen, closes the connection and
    // deletes the files so the next open starts empty.
    const auto finish = [&] {
        for (auto& problem : problems_) problems.push_back(std::move(problem));
        problems_.clear();
        if (broken_ && db_ != nullptr) {
            sqlite3_finalize(select_);
            select_ = nullptr;
            sqlite3_close(db_);
            db_ = nullptr;
            remove_database(path_);
        }
    };
    if (broken_) return finish();
    // With equal sizes, every new row found unchanged among the old ones means the two sets are
    // identical.
    const bool stamps_changed = [&] {
        if (new_stamps_.size() != old_stamps_.size()) return true;
        for (const auto& [path, row] : new_stamps_) {
            const auto found = old_stamps_.find(path);
            if (found == old_stamps_.end() || !(found->second.stamp == row.stamp) ||
                !(found->second.content == row.content)) {
                return true;
            }
        }
        return false;
    }();
    // Nothing to write: no transaction is opened, so warm runs with no refreshes leave the file
    // untouched.
    if (pending_.empty() && used_.empty() && !stamps_changed) return finish();

    // If the write lock cannot be had, step_all is skipped and the failure is handled below like
    // any other.
    int code = exec(db_, "BEGIN IMMEDIATE");
    const auto step_all = [&]() -> int {
        // One timestamp is used for every row written or refreshed in this commit.
        const std::int64_t now = now_ns();
        {
            Statement put(db_, "INSERT OR REPLACE INTO entries(key, size, used, value) VALUES (?1, ?2, ?3, ?4)");
            if (!put.ok()) return put.code();
            for (const auto& entry : pending_) {
                unsigned char blob[16];
                put_digest(blob, entry.key);
                // The key buffer is a loop local, so SQLite copies it; the value stays bound as
                // static since pending_ is unchanged until the step is done.
                sqlite3_bind_blob(put.get(), 1, blob, 16, SQLITE_TRANSIENT);
                sqlite3_bind_int64(put.get(), 2, static_cast<sqlite3_int64>(entry.value.size()));
                sqlite3_bind_int64(put.get(), 3, now);
                sqlite3_bind_blob(put.get(), 4, entry.value.data(), static_cast<int>(entry.value.size()),
                                  SQLITE_STATIC);
                if (const int c = sqlite3_step(put.get()); c != SQLITE_DONE) return c;
                sqlite3_reset(put.get());
            }
        }
        if (!used_.empty()) {
            Statement touch(db_, "UPDATE entries SET used = ?2 WHERE key = ?1");
            if (!touch.ok()) return touch.code();
            for (const auto& key : used_) {
                unsigned char blob[16];
                put_digest(blob, key);
                sqlite3_bind_blob(touch.get(), 1, blob, 16, SQLITE_TRANSIENT);
                sqlite3_bind_int64(touch.get(), 2, now);
                if (const int c = sqlite3_step(touch.get()); c != SQLITE_DONE) return c;
                sqlite3_reset(touch.get());
            }
        }
        if (stamps_changed) {
            Statement drop(db_, "DELETE FROM stamps WHERE root = ?1 AND path = ?2");
            Statement put(db_,
                          "INSERT OR REPLACE INTO stamps(root, path, size, mtime, ctime, inode, device, content) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
            if (!drop.ok()) return drop.code();
            if (!put.ok()) return put.code();
            // Stored stamps this run neither confirmed nor replaced are deleted, so files that
            // vanished or changed do not linger.
            for (const auto& [path, row] : old_stamps_) {
                if (new_stamps_.contains(path)) continue;
                sqlite3_bind_text(drop.get(), 1, root_.data(), static_cast<int>(root_.size()), SQLITE_STATIC);
                sqlite3_bind_text(drop.get(), 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
                if (const int c = sqlite3_step(drop.get()); c != SQLITE_DONE) return c;
                sqlite3_reset(drop.get());
            }
            // Only rows that are new or differ from the stored ones are written.
            for (const auto& [path, row] : new_stamps_) {
                const auto found = old_stamps_.find(path);
                if (found != old_stamps_.end() && found->second.stamp == row.stamp &&
                    found->second.content == row.content) {
                    continue;
                }
                unsigned char blob[16];
                put_digest(blob, row.content);
                sqlite3_bind_text(put.get(), 1, root_.data(), static_cast<int>(root_.size()), SQLITE_STATIC);
                sqlite3_bind_text(put.get(), 2, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
                sqlite3_bind_int64(put.get(), 3, static_cast<sqlite3_int64>(row.stamp.size));
                sqlite3_bind_int64(put.get(), 4, row.stamp.mtime_ns);
                sqlite3_bind_int64(put.get(), 5, row.stamp.ctime_ns);
                sqlite3_bind_int64(put.get(), 6, static_cast<sqlite3_int64>(row.stamp.inode));
                sqlite3_bind_int64(put.get(), 7, static_cast<sqlite3_int64>(row.stamp.device));
                sqlite3_bind_blob(put.get(), 8, blob, 16, SQLITE_TRANSIENT);
                if (const int c = sqlite3_step(put.get()); c != SQLITE_DONE) return c;
                sqlite3_reset(put.get());
            }
        }
        // The limit: the least recently used entries go until the rest fit with room.
        std::int64_t total = 0;
        {
            Statement sum(db_, "SELECT COALESCE(SUM(size), 0) FROM entries");
            if (!sum.ok()) return sum.code();
            if (const int c = sqlite3_step(sum.get()); c != SQLITE_ROW) return c;
            total = sqlite3_column_int64(sum.get(), 0);
        }
        if (static_cast<std::uint64_t>(total) > max_bytes_) {
            // With a 100 MB limit, entries go in order of oldest use, rowid breaking ties, until
            // the rest total no more than 90 MB.
            const auto target = static_cast<std::int64_t>(static_cast<double>(max_bytes_) * kEvictTo);
            std::vector<std::int64_t> doomed;
            {
                Statement oldest(db_, "SELECT rowid, size FROM entries ORDER BY used, rowid");
                if (!oldest.ok()) return oldest.code();
                int c = SQLITE_OK;
                // The row ids are gathered first so the reading statement is finished before any
                // rows are deleted.
                while (total > target && (c = sqlite3_step(oldest.get())) == SQLITE_ROW) {
                    doomed.push_back(sqlite3_column_int64(oldest.get(), 0));
                    total -= sqlite3_column_int64(oldest.get(), 1);
                }
                // The loop ending on SQLITE_ROW means the target was reached, not an error.
                if (c != SQLITE_ROW && c != SQLITE_DONE && c != SQLITE_OK) return c;
            }
            Statement drop(db_, "DELETE FROM entries WHERE rowid = ?1");
            if (!drop.ok()) return drop.code();
            for (const std::int64_t rowid : doomed) {
                sqlite3_bind_int64(drop.get(), 1, rowid);
                if (const int c = sqlite3_step(drop.get()); c != SQLITE_DONE) return c;
                sqlite3_reset(drop.get());
            }
        }
        return exec(db_, "COMMIT");
    };
    if (code == SQLITE_OK) code = step_all();
    // A later commit of the same run (a later phase's result) writes only what changed since.
    if (code == SQLITE_OK) old_stamps_ = new_stamps_;
    if (code != SQLITE_OK) {
        // Rolling back after a failed BEGIN merely returns an error, which is ignored.
        exec(db_, "ROLLBACK");
        if (is_damage(code)) {
            damaged(sqlite3_errmsg(db_));
        } else {
            problems_.push_back("extraction cache: this run's results were not kept (" + sqlite_message(db_) + ")");
        }
    }
    // Queues are emptied whether or not they were written, so a failed commit does not retry them
    // later in the run.
    pending_.clear();
    used_.clear();
    finish();
}

}  // namespace vantrell
