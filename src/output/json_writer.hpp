#pragma once
// Compact JSON text of the result document.

#include <string>
#include <string_view>

#include "output/document.hpp"

namespace vantrell {

// Appends a JSON string literal with the document's escaping rules.
void append_json_string(std::string& out, std::string_view text);
// Appends a float that reads back as the same double and always reads as a
// float (a fraction or an exponent); non-finite values become null.
void append_json_float(std::string& out, double value);

std::string write_json(const ResultDocument& document);

}  // namespace vantrell
