#pragma once
// What a run tells its caller beside the document: facts about how the
// settings met the tree, which the command line reports and the document (whose
// keys are fixed) does not carry.

#include <string>
#include <vector>

namespace vantrell {

struct RunNotes {
    // The exclude patterns, as given, that matched no file or folder.
    std::vector<std::string> unmatched_exclusions;
};

}  // namespace vantrell
