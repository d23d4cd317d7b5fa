#pragma once
// Every parameter of community detection, in one place. Both methods maximise
// modularity at the configured resolution; the numbers below only decide how
// long they try and how an oversized community is divided.

#include <cstddef>
#include <cstdint>

namespace vantrell::community_parameters {

// --- Louvain: one optimisation, then the size control ---

// Local-moving passes over a level before it counts as settled.
inline constexpr int kLouvainPasses = 100;
// While the largest community is above the limit, the resolution is doubled as
// long as it stays below this value.
inline constexpr double kDoublingBelow = 10.0;
// An oversized community is split by runs on its internal calls at these
// resolutions, doubling from the first, until one gives two or more parts.
inline constexpr double kSplitFirstResolution = 2.0;
inline constexpr double kSplitLastResolution = 256.0;

// --- Leiden: local moving, refinement, aggregation on the refined partition ---

// Whole runs, each starting from the partition the previous one found, until
// the partition no longer changes or this many have run.
inline constexpr int kLeidenIterations = 4;
// Aggregation levels of one run; each level merges nodes, so real graphs settle
// within a few tens.
inline constexpr int kLeidenLevels = 64;
// Visits of the local-moving queue per node of the level before it stops even
// if nodes still move (every move raises the quality, so this never binds
// outside rounding noise).
inline constexpr std::uint64_t kLeidenVisitsPerNode = 64;
// An oversized community is divided by running the method inside it, first at
// the configured resolution and then at doubled ones, this many times at most.
inline constexpr int kLeidenSplitDoublings = 12;

// How many node visits between two checkpoint calls.
inline constexpr std::size_t kVisitsPerCheck = 1 << 14;

}  // namespace vantrell::community_parameters
