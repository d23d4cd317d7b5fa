#include "output/document.hpp"

#include "output/metadata.hpp"

namespace vantrell {

// Placeholder until the document builder lands.
ResultDocument build_document(const AnalysisConfig& config, const KnowledgeGraph& graph, const PhaseTimings& timings,
                              double total_ms) {
    ResultDocument doc;
    (void)config; (void)graph; (void)timings; (void)total_ms;
    return doc;
}

}  // namespace vantrell
