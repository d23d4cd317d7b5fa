// Path helpers on arbitrary bytes: normalisation is idempotent and leaves no
// "\", ".", ".." or empty component; lossy decoding always gives UTF-8 and
// keeps UTF-8 unchanged; extension and parent are parts of the path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

using namespace vantrell;

// The fuzz bytes are the path as they stand, without decoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const std::string normal = normalize_path(path);
    fuzz::check(normalize_path(normal) == normal, "normalisation is idempotent", normal);
    fuzz::check(normal.find('\\') == std::string::npos, "no backslash after normalisation", normal);
    if (normal != "/") {
        std::string_view rest(normal);
        // A leading '/' is dropped so an absolute path doesn't yield an empty first component.
        if (rest.starts_with('/')) rest.remove_prefix(1);
        std::size_t start = 0;
        // Walks the components between slashes; after the last one start passes rest.size() and
        // the loop ends, and a doubled or trailing '/' yields an empty part that fails, as "a//b"
        // would on its second part.
        while (!rest.empty() && start <= rest.size()) {
            auto end = rest.find('/', start);
            if (end == std::string_view::npos) end = rest.size();
            const std::string_view part = rest.substr(start, end - start);
            fuzz::check(!part.empty() && part != "." && part != "..", "normal components", normal);
            start = end + 1;
        }
    }

    const std::string text = lossy_utf8(path);
    fuzz::check(is_valid_utf8(text), "lossy decoding gives UTF-8");
    // Input that is already UTF-8 must come back byte for byte.
    if (is_valid_utf8(path)) fuzz::check(text == path, "UTF-8 is kept as it is");
    fuzz::check(lossy_utf8(text) == text, "decoding twice changes nothing");

    const std::string_view ext = extension_of(path);
    const std::string_view name = file_name_of(path);
    // The extension must end the file name; an empty extension passes trivially.
    fuzz::check(name.ends_with(ext), "extension ends the file name");
    fuzz::check(ext.find('.') == std::string_view::npos && ext.find('/') == std::string_view::npos, "extension has no dot");
    const std::string_view parent = parent_dir(path);
    fuzz::check(path.starts_with(parent), "parent is a prefix");
    // Uses fixed inputs, not the fuzz bytes.
    fuzz::check(join_repo_path("/r", "a") == "/r/a", "join");
    return 0;
}
