// The extraction cache's store beside the simplest alternative: the engine's
// SQLite store (one transaction per run, WAL) against one file per entry in a
// folder tree (each written to a temporary file and renamed into place, which
// is atomic per entry but gives no transaction over a run, no index for the
// least-recently-used order and one inode per entry).
//
//     cache_store_bench ENTRIES [FOLDER]
//
// Entries are encoded records shaped like an average file of the Python corpus
// (40 symbols, 250 call sites, 10 imports). Prints one JSON line per store:
// seconds to write every entry, to read every entry back in a fresh process
// state (store opened anew), and the bytes on disk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cache/extraction_cache.hpp"
#include "cache/extraction_codec.hpp"

using namespace vantrell;
namespace fs = std::filesystem;

namespace {

// Measured on the steady clock, so a change of the system clock during a run does not skew the
// timing.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds the n-th entry: 40 symbols, 250 call sites and 10 imports, all in one path. n changes the
// line count (300 to 399, e.g. n = 105 gives 305), the symbol names and the callees, so no two
// entries encode the same.
CachedExtraction sample(std::size_t n) {
    static const std::string path = "pkg/module.py";
    CachedExtraction out;
    out.lines = 300 + n % 100;
    for (std::size_t i = 0; i < 40; ++i) {
        SymbolRecord s;
        s.id = "_pending_" + std::to_string(i);
        s.name = "function_name_" + std::to_string(n) + "_" + std::to_string(i);
        s.file = path;
        s.line = i * 7 + 1;
        // Every third symbol (i = 0, 3, 6, ...) gets a parent, so records with a parent and
        // records without one are both encoded.
        if (i % 3 == 0) s.parent = "SomeClass" + std::to_string(i);
        out.records.symbols.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < 250; ++i) {
        CallSiteRecord c;
        c.file = path;
        c.caller = "function_name_" + std::to_string(i % 40);
        // The callee name comes from (n * 31 + i) % 997, e.g. n = 2, i = 5 gives callee_67, so
        // there are at most 997 distinct callee names.
        c.callee = "callee_" + std::to_string((n * 31 + i) % 997);
        if (i % 2 == 0) c.qualifier = "self";
        c.line = i + 3;
        out.records.calls.push_back(std::move(c));
    }
    for (std::size_t i = 0; i < 10; ++i) {
        ImportRecord r;
        r.file = path;
        r.module = "package.module" + std::to_string(i);
        r.statement = "from " + r.module + " import thing";
        r.line = i + 1;
        out.records.imports.push_back(std::move(r));
    }
    return out;
}

// Adds up allocated blocks (st_blocks counts 512-byte units), not file lengths, so each small
// entry's rounding up to whole blocks and the folders themselves are counted. lstat does not
// follow links, and entries it fails on are skipped.
std::uint64_t bytes_under(const fs::path& root) {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

// Always 32 hex digits, the high half first, e.g. high 0x1 and low 0x2 give fifteen zeros, 1,
// fifteen zeros, 2. The 33rd byte holds the terminator.
std::string hex_name(const Digest& d) {
    char buffer[33];
    std::snprintf(buffer, sizeof buffer, "%016llx%016llx", static_cast<unsigned long long>(d.high),
                  static_cast<unsigned long long>(d.low));
    return buffer;
}

// Writes one JSON object per line on stdout. The counts are cast to unsigned long long to match
// %llu.
void report(const char* store, std::size_t entries, double write, double read, std::uint64_t found,
            std::uint64_t bytes) {
    std::printf("{\"store\": \"%s\", \"entries\": %zu, \"write_s\": %.3f, \"read_s\": %.3f, \"found\": %llu, "
                "\"bytes\": %llu}\n",
                store, entries, write, read, static_cast<unsigned long long>(found),
                static_cast<unsigned long long>(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: cache_store_bench ENTRIES [FOLDER]\n");
        return 2;
    }
    // Parsed in base 10. A non-numeric argument gives 0, and then both stores run with no entries.
    const std::size_t count = std::strtoull(argv[1], nullptr, 10);
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "vantrell-store-bench";
    // The folder is emptied first, so the sizes and lookups cover only this run's entries.
    fs::remove_all(base);
    fs::create_directories(base);
    std::vector<Digest> keys;
    // Both stores use the same keys, derived from the text "entry i", so their write, read and
    // size figures cover the same set.
    for (std::size_t i = 0; i < count; ++i) keys.push_back(digest_of("entry " + std::to_string(i)));

    {
        const std::string dir = (base / "sqlite").string();
        std::vector<std::string> problems;
        auto start = std::chrono::steady_clock::now();
        {
            auto cache = ExtractionCache::open(dir, ~0ull, "bench", "/bench", problems);
            for (std::size_t i = 0; i < count; ++i) cache->store(cache->key_of(keys[i], "py"), sample(i));
            cache->commit(problems);
        }
        const double write = seconds_since(start);
        start = std::chrono::steady_clock::now();
        std::uint64_t found = 0;
        {
            // Reopened in a new scope so that the read starts from the store on disk, not from the
            // writer's open state.
            auto cache = ExtractionCache::open(dir, ~0ull, "bench", "/bench", problems);
            // found counts hits. A value below ENTRIES shows entries that could not be read back.
            for (std::size_t i = 0; i < count; ++i) found += cache->lookup(cache->key_of(keys[i], "py"), "p.py") ? 1 : 0;
        }
        const double read = seconds_since(start);
        report("sqlite (engine)", count, write, read, found, bytes_under(dir));
        // Problems from both opens and the commit go to stderr, so that stdout holds only the JSON
        // lines.
        for (const auto& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    }

    {
        const fs::path dir = base / "files";
        fs::create_directories(dir);
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = hex_name(keys[i]);
            // The first two hex characters name a subfolder, which spreads the entries over at
            // most 256 folders.
            const fs::path folder = dir / name.substr(0, 2);
            fs::create_directories(folder);
            // Each entry is written to a .tmp file and then renamed, so a reader never sees a
            // partly written entry.
            const fs::path temporary = folder / (name + ".tmp");
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            // A failed open or a short write ends the program with status 1, and no report is
            // printed for this store.
            if (fd < 0) return 1;
            const std::string value = encode_extraction(sample(i));
            if (::write(fd, value.data(), value.size()) != static_cast<ssize_t>(value.size())) return 1;
            ::close(fd);
            fs::rename(temporary, folder / name);
        }
        const double write = seconds_since(start);
        start = std::chrono::steady_clock::now();
        std::uint64_t found = 0;
        std::string buffer;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string name = hex_name(keys[i]);
            const fs::path file = dir / name.substr(0, 2) / name;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // A missing file is skipped and is not counted as found.
            if (fd < 0) continue;
            struct stat st {};
            ::fstat(fd, &st);
            // One buffer is reused for every entry and resized to the length fstat reports.
            buffer.resize(static_cast<std::size_t>(st.st_size));
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
            // An entry counts only when a single read returned the whole file and the bytes
            // decode.
            if (got == st.st_size && decode_extraction(buffer, "p.py")) ++found;
        }
        const double read = seconds_since(start);
        report("one file per entry", count, write, read, found, bytes_under(dir));
    }
    // The whole bench folder is removed afterwards, so nothing is left in the temporary directory.
    fs::remove_all(base);
    return 0;
}
