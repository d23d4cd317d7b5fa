// A document kept in the cache reads back as the document it was: every list,
// count and text, in both modes; damaged or cut bytes read back as nothing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "output/document_codec.hpp"
#include "output/json_writer.hpp"
#include "pipeline.hpp"
#include "test_support.hpp"

namespace vantrell {
namespace {

using testing::TempRepo;

// Python, TypeScript and C# sources plus a project file. Some calls, such as missing() and
// unknown(), name nothing in the repo. notes.txt holds a byte that is not valid text.
TempRepo sample_repo() {
    return TempRepo({
        {"pkg/main.py", "from pkg.util import helper\n\nclass App:\n    def run(self):\n        return helper()\n\n"
                        "def main():\n    return App().run()\n"},
        {"pkg/util.py", "def helper():\n    return missing()\n"},
        {"web/index.ts", "import { lib } from './lib';\nexport function start() { return lib() + unknown(); }\n"},
        {"web/lib.ts", "export function lib() { return 1; }\n"},
        {"app/App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"><ItemGroup>"
                           "<PackageReference Include=\"Newtonsoft.Json\" Version=\"13.0.1\" />"
                           "</ItemGroup></Project>\n"},
        {"app/Program.cs", "using System;\nnamespace App { class Program { static void Main() { Run(); } "
                           "static void Run() {} } }\n"},
        {"notes.txt", "not source \xff\n"},
    });
}

TEST(DocumentCodec, ReadsBackTheDocumentInBothModes) {
    const TempRepo repo = sample_repo();
    // Names mode and precise mode. Only precise mode fills unresolved_calls, which the assertion
    // below checks.
    for (const bool precise : {false, true}) {
        SCOPED_TRACE(precise ? "precise" : "names");
        AnalysisConfig config = testing::config_for(repo);
        config.precise = precise;
        const ResultDocument document = Pipeline::run(config);
        ASSERT_FALSE(document.calls.empty());
        ASSERT_EQ(document.unresolved_calls.has_value(), precise);
        const auto bytes = std::make_shared<const std::string>(encode_document_lists(document));
        auto decoded = decode_document_lists(bytes);
        ASSERT_TRUE(decoded.has_value());
        // Only the lists are encoded, so metadata is copied over before the two documents' JSON is
        // compared.
        decoded->metadata = document.metadata;
        EXPECT_EQ(write_json(*decoded), write_json(document));
        // The lists view the kept bytes.
        ASSERT_FALSE(decoded->symbols.empty());
        // The decoded strings point into the shared byte buffer rather than owning copies. The
        // shared_ptr keeps that buffer alive while the decoded document is used.
        const std::string_view id = decoded->symbols.front().id;
        EXPECT_TRUE(id.data() >= bytes->data() && id.data() < bytes->data() + bytes->size());
        // Encoding the decoded document must reproduce the original bytes exactly.
        EXPECT_EQ(encode_document_lists(*decoded), *bytes);
    }
}

TEST(DocumentCodec, DamagedOrCutBytesReadBackAsNothing) {
    const TempRepo repo = sample_repo();
    const std::string bytes = encode_document_lists(Pipeline::run(testing::config_for(repo)));
    // Flips one bit at the first byte, at byte 9, in the middle and at the last byte. Decoding
    // must reject each damaged copy rather than return a wrong document.
    for (const std::size_t at : {std::size_t{0}, std::size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        EXPECT_FALSE(decode_document_lists(std::make_shared<const std::string>(damaged))) << at;
    }
    // Truncations to zero bytes, to seven bytes, and to one byte short of the full size must all
    // be rejected.
    for (const std::size_t size : {std::size_t{0}, std::size_t{7}, bytes.size() - 1}) {
        EXPECT_FALSE(decode_document_lists(std::make_shared<const std::string>(bytes.substr(0, size)))) << size;
    }
    // A null buffer also decodes to nothing, without a crash.
    EXPECT_FALSE(decode_document_lists(nullptr));
}

}  // namespace
}  // namespace vantrell
