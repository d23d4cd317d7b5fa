#pragma once
// What a run tells its caller beside the document: facts about how the
// settings met the tree, which the command line reports and the document (whose
// keys are fixed) does not carry.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrell {

struct RunNotes {
    // The exclude patterns, as given, that matched no file or folder.
    std::vector<std::string> unmatched_exclusions;
    // What went wrong with the extraction cache (a replaced database, results
    // not kept); the run itself went on, with the same document.
    std::vector<std::string> cache_problems;
    // Files whose records came from the cache, and those of them not even read.
    std::uint64_t cache_hits = 0;
    std::uint64_t cache_unread = 0;
};

}  // namespace vantrell
