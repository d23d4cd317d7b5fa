#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/open_table.hpp"
#include "util/text_pool.hpp"

namespace vantrell {
namespace {

// Texts that share prefixes and lengths, as ids and paths do.
std::vector<std::string> sample_texts(std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.push_back("src/m" + std::to_string(i % 97) + ".java:C." + std::to_string(i));
    return out;
}

TEST(OpenTable, AgreesWithAStandardMapThroughManyGrowths) {
    const auto texts = sample_texts(20000);
    ViewTable<std::size_t> table;
    std::unordered_map<std::string_view, std::size_t> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Every third text is added twice: the first value stays.
        const auto [value, added] = table.insert(texts[i], i);
        EXPECT_TRUE(added);
        EXPECT_EQ(*value, i);
        expected.emplace(texts[i], i);
        if (i % 3 == 0) {
            EXPECT_FALSE(table.insert(texts[i], i + 1).second);
        }
    }
    EXPECT_EQ(table.size(), expected.size());
    for (const auto& [key, value] : expected) {
        const std::size_t* found = table.find(std::string(key));  // an equal text, not the stored one
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(*found, value);
    }
    EXPECT_EQ(table.find("src/m1.java:C.20001"), nullptr);
    EXPECT_EQ(table.find(""), nullptr);
    std::size_t visited = 0;
    table.for_each([&](std::string_view key, std::size_t value) {
        EXPECT_EQ(expected.at(key), value);
        ++visited;
    });
    EXPECT_EQ(visited, expected.size());
}

TEST(OpenTable, SetHandsBackTheStoredCopy) {
    const std::string stored = "pooled text";
    ViewTableSet set;
    set.insert(stored, {});
    const std::string probe = "pooled text";
    const std::string_view* found = set.find_key(probe);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->data(), stored.data());
    EXPECT_TRUE(set.contains("pooled text"));
    EXPECT_FALSE(set.contains("pooled"));
}

TEST(OpenTable, MovedFromTableAnswersNothingAndFillsAgain) {
    WordTable<int> table;
    table.reserve(1000);
    for (std::uint64_t k = 0; k < 1000; ++k) table.slot(k * 7919) = static_cast<int>(k);
    WordTable<int> moved = std::move(table);
    EXPECT_EQ(moved.size(), 1000u);
    EXPECT_EQ(*moved.find(7919 * 999), 999);
    EXPECT_EQ(table.find(7919), nullptr);
    EXPECT_FALSE(table.contains(0));
    table.slot(5) = 1;
    EXPECT_EQ(*table.find(5), 1);
}

// The pool's texts live in the pool they were interned in; a moved-from pool
// must write new texts into chunks of its own, never into the ones that moved.
TEST(TextPool, MovedFromPoolIsEmptyAndUsable) {
    for (const bool assign : {false, true}) {
        TextPool pool;
        const std::string_view kept = pool.intern("kept text");
        TextPool moved;
        if (assign) {
            moved.intern("to be replaced");
            moved = std::move(pool);
        } else {
            moved = TextPool(std::move(pool));
        }
        EXPECT_EQ(pool.reserved(), 0u);
        const std::string_view fresh = pool.intern("a text written after the move");
        EXPECT_EQ(fresh, "a text written after the move");
        EXPECT_NE(pool.intern("kept text").data(), kept.data());
        EXPECT_EQ(kept, "kept text");
        EXPECT_EQ(moved.intern("kept text").data(), kept.data());
        // The pool that took the chunks goes on filling them undisturbed.
        const std::string_view next = moved.intern("next text");
        EXPECT_EQ(kept, "kept text");
        EXPECT_EQ(next, "next text");
        EXPECT_EQ(fresh, "a text written after the move");
    }
}

}  // namespace
}  // namespace vantrell
