#pragma once
// A finished document's lists and counts as bytes, and back, so that a run over
// a tree exactly as a finished run saw it can take that run's document from the
// extraction cache instead of running the phases again.
//
// Every text is written once, in a table at the front; the records refer to it
// by number. Read back, the lists view the texts inside the bytes, which the
// document keeps. The run metadata is not kept: it describes each run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "output/document.hpp"

namespace vantrell {

// Raised whenever what the bytes hold changes meaning or layout; part of every
// key a document is kept under.
inline constexpr std::uint32_t kDocumentCodecFormat = 1;

// A checksum of the payload leads the bytes: damaged bytes decode to nothing.
std::string encode_document_lists(const ResultDocument& document);

// Absent for bytes encode_document_lists did not make. The document's metadata
// is left empty; its lists view `bytes`, which it keeps.
std::optional<ResultDocument> decode_document_lists(std::shared_ptr<const std::string> bytes);

}  // namespace vantrell
