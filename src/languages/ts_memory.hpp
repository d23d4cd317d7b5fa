#pragma once
// Memory for tree-sitter's many small, short-lived objects, kept in chunks of its
// own. From the system allocator, a parse that runs while a whole repository's
// symbols are in memory gets its nodes scattered over the holes between those
// long-lived strings, and takes a quarter longer for the same work.

#include <cstddef>

namespace vantrell {

// Consequence: memory that tree-sitter hands to its caller (ts_node_string) must
// not go to free(); the engine never asks for such memory.
//
// Routes tree-sitter's allocations through the pool, once per process, before
// tree-sitter allocates anything. A no-op in sanitizer builds, which must see
// every allocation.
void install_tree_sitter_memory();

// Hands the pool's chunks back to the system when no tree-sitter object is alive.
void release_tree_sitter_memory();

// Bytes the pool holds in chunks.
std::size_t tree_sitter_memory_reserved();

}  // namespace vantrell
