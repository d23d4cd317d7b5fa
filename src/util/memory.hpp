#pragma once

namespace vantrell {

// Hands the pages of freed heap memory back to the system. The allocator keeps
// them otherwise, and memory freed in bulk (every file's records once they are
// resolved) would still count towards the process's peak while the result is
// built on top of it.
void release_free_memory();

}  // namespace vantrell
