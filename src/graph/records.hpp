#pragma once
// Records carried by the knowledge graph's nodes and edges.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell {

struct FileEntry {
    std::string path;
    std::optional<std::string> language;
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
    bool operator==(const FileEntry&) const = default;
};

struct FolderEntry {
    std::string path;
    std::uint64_t file_count = 0;
    bool operator==(const FolderEntry&) const = default;
};

struct StoredSymbol {
    std::string id;
    std::string name;
    std::string kind;
    std::string file;
    std::string visibility;
    std::optional<std::string> parent;
    std::optional<std::string> language;
    std::uint64_t line = 0;
    bool exported = false;
    bool operator==(const StoredSymbol&) const = default;
};

struct CallEdge {
    std::string tier;
    std::string reason;
    double confidence = 0.0;
    std::uint64_t line = 0;
    bool operator==(const CallEdge&) const = default;
};

struct CommunityEntry {
    std::string id;
    std::string label;
    std::vector<std::string> members;
    std::string primary_language;
    double cohesion = 0.0;
    bool operator==(const CommunityEntry&) const = default;
};

struct ProcessEntry {
    std::string id;
    std::string entry;
    std::string terminal;
    std::vector<std::string> steps;
    std::string process_type;
    double total_confidence = 0.0;
    bool operator==(const ProcessEntry&) const = default;
};

struct FileImport {
    std::string from;
    std::string to;
    std::string statement;
    bool operator==(const FileImport&) const = default;
};

struct ProjectRef {
    std::string from;
    std::string to;
    std::string type;
    bool operator==(const ProjectRef&) const = default;
};

struct PackageRef {
    std::string project;
    std::string package;
    std::string version;
    bool operator==(const PackageRef&) const = default;
};

// A call as the graph lists it: caller key, callee key and the edge's payload.
struct CallRow {
    std::string from;
    std::string to;
    CallEdge edge;
    bool operator==(const CallRow&) const = default;
};

}  // namespace vantrell
