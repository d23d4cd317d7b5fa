// The extraction cache's codec and store: what goes in comes out equal, damage
// reads as a miss, and a key made with other settings or another engine never
// finds an entry.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache/extraction_cache.hpp"
#include "cache/extraction_codec.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

// A labelled source. Its path selects the language by extension and is later passed to the decoder
// as the path the records should view.
struct Sample {
    const char* name;
    const char* path;
    const char* source;
};

// One file of several languages, each giving symbols with parents, imports and
// qualified calls, and one with nothing at all.
const Sample kSamples[] = {
    {"python", "pkg/mod.py",
     "import os\nfrom .util import helper\n\nclass Service:\n    def run(self):\n        return helper(os.sep)\n"},
    {"typescript", "web/app.tsx",
     "import { x } from './lib';\nexport class View { render() { return x.draw(1); } }\n"},
    {"javascript", "web/util.js", "function a() { return b(); }\nfunction b() { return 1; }\n"},
    {"csharp", "src/App.cs", "namespace App { public class C { void M() { N(); } void N() {} } }\n"},
    {"empty", "empty.py", ""},
};

// Runs every extractor of the sample's language and packs the records. lines is set to 7 so the
// round trip also checks that field.
CachedExtraction extraction_of(const Sample& sample) {
    const std::string_view path = sample.path;
    const LanguageSupport* language = LanguageRegistry::shared().for_extension(testing::extension_in(path));
    EXPECT_NE(language, nullptr) << sample.name;
    auto extracted = testing::extract_all(*language, path, sample.source);
    CachedExtraction out;
    out.lines = 7;
    out.records.symbols = std::move(extracted.symbols);
    out.records.imports = std::move(extracted.imports);
    out.records.calls = std::move(extracted.calls);
    return out;
}

void expect_equal(const CachedExtraction& a, const CachedExtraction& b, const char* name) {
    EXPECT_EQ(a.lines, b.lines) << name;
    EXPECT_EQ(a.records.symbols, b.records.symbols) << name;
    EXPECT_EQ(a.records.imports, b.records.imports) << name;
    EXPECT_EQ(a.records.calls, b.records.calls) << name;
}

TEST(ExtractionCodec, RoundTripsEveryRecord) {
    for (const auto& sample : kSamples) {
        const CachedExtraction original = extraction_of(sample);
        if (std::string_view(sample.name) != "empty") {
            // Every non-empty sample must yield symbols, so the symbol comparison cannot pass on
            // two empty lists.
            EXPECT_FALSE(original.records.symbols.empty()) << sample.name;
        }
        const std::string bytes = encode_extraction(original);
        const auto decoded = decode_extraction(bytes, sample.path);
        ASSERT_TRUE(decoded.has_value()) << sample.name;
        expect_equal(original, *decoded, sample.name);
        // The views point at the path given and at the registry's constant names.
        for (const auto& symbol : decoded->records.symbols) {
            // Comparing data() pointers rather than text checks that each decoded file view is the
            // very path string passed to decode_extraction. It also checks that each language view
            // uses the same storage as the extractor's records.
            EXPECT_EQ(symbol.file.data(), sample.path) << sample.name;
            ASSERT_TRUE(symbol.language.has_value());
            EXPECT_EQ(symbol.language->data(), original.records.symbols.front().language->data()) << sample.name;
        }
    }
}

// Three kinds of damage must each decode to nothing: every strict prefix, from empty to one byte
// short; every byte flipped in its lowest bit and then its highest bit, giving 2 × size copies;
// and one extra trailing byte.
TEST(ExtractionCodec, DamageIsAMissNeverOtherRecords) {
    const std::string bytes = encode_extraction(extraction_of(kSamples[0]));
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(decode_extraction(std::string_view(bytes).substr(0, cut), "p.py").has_value()) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const unsigned char bit : {0x01, 0x80}) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ bit);
            EXPECT_FALSE(decode_extraction(damaged, "p.py").has_value()) << at;
        }
    }
    EXPECT_FALSE(decode_extraction(bytes + "x", "p.py").has_value());
}

// Keeps the temporary folder alive for as long as the cache directory inside it is in use.
struct CacheDir {
    TempRepo folder;
    std::string dir() const { return folder.path() + "/cache"; }
};

// One open stores an entry under salt engine 1 and extension tsx, and commits before its scope
// ends. Each later open looks the entry up with the same or another salt or extension.
TEST(ExtractionCache, AnotherEngineOrSettingNeverReadsAnEntry) {
    CacheDir where;
    const CachedExtraction value = extraction_of(kSamples[1]);
    const Digest content = digest_of(kSamples[1].source);
    std::vector<std::string> problems;
    {
        auto cache = ExtractionCache::open(where.dir(), 1 << 20, "engine 1", "/repo", problems);
        ASSERT_NE(cache, nullptr);
        // The fresh directory must miss before the store, so any later hit can only come from this
        // entry.
        EXPECT_FALSE(cache->lookup(cache->key_of(content, "tsx"), "web/app.tsx").has_value());
        cache->store(cache->key_of(content, "tsx"), value);
        cache->commit(problems);
    }
    struct Case {
        const char* salt;
        const char* extension;
        bool found;
    };
    const Case cases[] = {
        {"engine 1", "tsx", true},
        {"engine 2", "tsx", false},  // a rebuilt or upgraded engine
        {"engine 1", "ts", false},   // the same bytes under another grammar
    };
    for (const auto& c : cases) {
        auto cache = ExtractionCache::open(where.dir(), 1 << 20, c.salt, "/repo", problems);
        ASSERT_NE(cache, nullptr);
        const auto hit = cache->lookup(cache->key_of(content, c.extension), "web/app.tsx");
        EXPECT_EQ(hit.has_value(), c.found) << c.salt << " " << c.extension;
        if (hit) expect_equal(value, *hit, "tsx");
    }
    // problems is shared by every open and commit above, and none of them may report anything.
    EXPECT_TRUE(problems.empty());
    // The salt really carries the engine's build and the settings.
    AnalysisConfig config;
    // A default config and one with precise set must give different salts, so a changed setting
    // alone keeps old entries out of reach.
    const std::string by_name = cache_key_salt(config);
    config.precise = true;
    EXPECT_NE(by_name, cache_key_salt(config));
    EXPECT_NE(by_name.find(VANTRELL_ENGINE_VERSION), std::string::npos);
#if defined(__linux__)
    // Here the build is named by the linker's build id, read from memory.
    const auto at = by_name.find("build-id ");
    ASSERT_NE(at, std::string::npos) << by_name;
    // 9 is the length of "build-id ". The id runs to the next space, or to the end of the salt
    // when there is none, because substr clamps an overlong count.
    const auto id = by_name.substr(at + 9, by_name.find(' ', at + 9) - at - 9);
    EXPECT_GE(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
#endif
}

// A later phase's result is keyed by the salt, its kind and its material, and
// by nothing else: the same three give the same key in another run; moving a
// byte between kind and material, or another salt, gives another.
TEST(ExtractionCache, ResultKeysNameSaltKindAndMaterial) {
    // Three caches open the same directory at once. first and again share a salt; other does not.
    CacheDir where;
    std::vector<std::string> problems;
    auto first = ExtractionCache::open(where.dir(), 1 << 20, "engine 1", "/repo", problems);
    auto again = ExtractionCache::open(where.dir(), 1 << 20, "engine 1", "/repo", problems);
    auto other = ExtractionCache::open(where.dir(), 1 << 20, "engine 2", "/repo", problems);
    ASSERT_TRUE(first && again && other);
    // 65536 bytes of material, so the key must reflect long input; adding one more byte must still
    // change it.
    const std::string material(1 << 16, 'm');
    EXPECT_EQ(first->key_of_result("communities", material), again->key_of_result("communities", material));
    EXPECT_NE(first->key_of_result("communities", material), other->key_of_result("communities", material));
    // The split between kind and material must matter: "ab" with "c" and "a" with "bc" concatenate
    // to the same text but need different keys.
    EXPECT_NE(first->key_of_result("ab", "c"), first->key_of_result("a", "bc"));
    EXPECT_NE(first->key_of_result("communities", material), first->key_of_result("communities", material + "m"));
    EXPECT_TRUE(problems.empty());
}

// Stamps for two files with the same content are stored and committed, then read back through a
// new open.
TEST(ExtractionCache, StampsAreTrustedOnlyWhenOldEnough) {
    CacheDir where;
    std::vector<std::string> problems;
    const Digest content = digest_of("x = 1\n");
    const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    // The second field is an hour before now for old_stamp and one second before now for
    // fresh_stamp. Per the test name, only the hour-old stamp is old enough to be used.
    FileStamp old_stamp{6, now_ns - 3'600'000'000'000, now_ns, 11, 1};
    FileStamp fresh_stamp{6, now_ns - 1'000'000'000, now_ns, 12, 1};
    {
        auto cache = ExtractionCache::open(where.dir(), 1 << 20, "s", "/repo", problems);
        ASSERT_NE(cache, nullptr);
        cache->remember_stamp("old.py", old_stamp, content);
        cache->remember_stamp("fresh.py", fresh_stamp, content);
        cache->commit(problems);
    }
    auto cache = ExtractionCache::open(where.dir(), 1 << 20, "s", "/repo", problems);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->known_content("old.py", old_stamp), std::optional<Digest>(content));
    EXPECT_FALSE(cache->known_content("fresh.py", fresh_stamp).has_value());
    // Changing ctime_ns by a single nanosecond stops the remembered stamp from matching, so the
    // lookup misses.
    FileStamp touched = old_stamp;
    touched.ctime_ns += 1;
    EXPECT_FALSE(cache->known_content("old.py", touched).has_value());
    // Stamps belong to one tree.
    auto other = ExtractionCache::open(where.dir(), 1 << 20, "s", "/elsewhere", problems);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->known_content("old.py", old_stamp).has_value());
    EXPECT_TRUE(problems.empty());
}

}  // namespace
}  // namespace vantrell
