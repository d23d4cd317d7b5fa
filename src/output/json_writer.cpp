#include "output/json_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "util/text.hpp"

namespace vantrell {

namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_optional(std::string& out, const std::optional<std::string_view>& value) {
    if (value) {
        append_json_string(out, *value);
    } else {
        out += "null";
    }
}

void append_key(std::string& out, std::string_view key) {
    append_json_string(out, key);
    out += ':';
}

void append_string_array(std::string& out, const std::vector<std::string_view>& values) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, values[i]);
    }
    out += ']';
}

template <class T, class F>
void append_array(std::string& out, const std::vector<T>& items, F&& write_item) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        write_item(items[i]);
    }
    out += ']';
}

// Members of a map whose keys are written in ascending byte order.
template <class V, class F>
void append_sorted_object(std::string& out, const std::vector<std::pair<std::string, V>>& members, F&& write_value) {
    const auto sorted = in_key_order(members);
    out += '{';
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) out += ',';
        append_key(out, sorted[i]->first);
        write_value(sorted[i]->second);
    }
    out += '}';
}

void append_metadata(std::string& out, const RunMetadata& m) {
    out += '{';
    append_key(out, "repo_name");
    append_json_string(out, m.repo_name);
    out += ',';
    append_key(out, "repo_path");
    append_json_string(out, m.repo_path);
    out += ',';
    append_key(out, "analysed_at");
    append_json_string(out, m.analysed_at);
    out += ',';
    append_key(out, "vantrell_version");
    append_json_string(out, m.vantrell_version);
    out += ',';
    append_key(out, "commit_hash");
    append_optional(out, m.commit_hash ? std::optional<std::string_view>(*m.commit_hash) : std::nullopt);
    out += ',';
    append_key(out, "analysis_duration_ms");
    append_json_float(out, m.analysis_duration_ms);
    out += ',';
    append_key(out, "phase_timings");
    append_sorted_object(out, m.phase_timings, [&](double v) { append_json_float(out, v); });
    out += '}';
}

void append_stats(std::string& out, const DocumentStats& s) {
    const std::pair<const char*, std::uint64_t> counts[] = {
        {"files", s.files},   {"folders", s.folders},         {"symbols", s.symbols},     {"calls", s.calls},
        {"imports", s.imports}, {"communities", s.communities}, {"processes", s.processes},
    };
    out += '{';
    for (const auto& [key, value] : counts) {
        append_key(out, key);
        append_uint(out, value);
        out += ',';
    }
    append_key(out, "languages");
    append_sorted_object(out, s.languages, [&](std::uint64_t v) { append_uint(out, v); });
    out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Every text reaching the document should already be UTF-8; anything that is
    // not is repaired here so that the text always decodes on the Python side.
    if (is_valid_utf8(text)) {
        append_escaped(out, text);
    } else {
        append_escaped(out, lossy_utf8(text));
    }
    out += '"';
}

void append_json_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    const std::string_view digits(buf, static_cast<std::size_t>(res.ptr - buf));
    out += digits;
    if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string write_json(const ResultDocument& d) {
    std::string out;
    out.reserve(4096 + 128 * (d.files.size() + d.symbols.size() + d.calls.size()));
    out += '{';
    append_key(out, "version");
    append_json_string(out, d.version);
    out += ',';
    append_key(out, "metadata");
    append_metadata(out, d.metadata);
    out += ',';
    append_key(out, "stats");
    append_stats(out, d.stats);
    out += ',';

    append_key(out, "structure");
    out += '{';
    append_key(out, "files");
    append_array(out, d.files, [&](const FileEntry& f) {
        out += '{';
        append_key(out, "path");
        append_json_string(out, f.path);
        out += ',';
        append_key(out, "language");
        append_optional(out, f.language);
        out += ',';
        append_key(out, "size");
        append_uint(out, f.size);
        out += ',';
        append_key(out, "lines");
        append_uint(out, f.lines);
        out += '}';
    });
    out += ',';
    append_key(out, "folders");
    append_array(out, d.folders, [&](const FolderEntry& f) {
        out += '{';
        append_key(out, "path");
        append_json_string(out, f.path);
        out += ',';
        append_key(out, "file_count");
        append_uint(out, f.file_count);
        out += '}';
    });
    out += "},";

    append_key(out, "symbols");
    append_array(out, d.symbols, [&](const StoredSymbol& s) {
        out += '{';
        append_key(out, "id");
        append_json_string(out, s.id);
        out += ',';
        append_key(out, "name");
        append_json_string(out, s.name);
        out += ',';
        append_key(out, "type");
        append_json_string(out, kind_name(s.kind));
        out += ',';
        append_key(out, "file");
        append_json_string(out, s.file);
        out += ',';
        append_key(out, "line");
        append_uint(out, s.line);
        out += ',';
        append_key(out, "visibility");
        append_json_string(out, visibility_name(s.visibility));
        out += ',';
        append_key(out, "exported");
        append_bool(out, s.exported);
        out += ',';
        append_key(out, "parent");
        append_optional(out, s.parent);
        out += ',';
        append_key(out, "language");
        append_optional(out, s.language);
        out += '}';
    });
    out += ',';

    append_key(out, "imports");
    out += '{';
    append_key(out, "file_imports");
    append_array(out, d.file_imports, [&](const FileImport& i) {
        out += '{';
        append_key(out, "from");
        append_json_string(out, i.from);
        out += ',';
        append_key(out, "to");
        append_json_string(out, i.to);
        out += ',';
        append_key(out, "statement");
        append_json_string(out, i.statement);
        out += '}';
    });
    out += ',';
    append_key(out, "project_references");
    append_array(out, d.project_references, [&](const ProjectRef& r) {
        out += '{';
        append_key(out, "from");
        append_json_string(out, r.from);
        out += ',';
        append_key(out, "to");
        append_json_string(out, r.to);
        out += ',';
        append_key(out, "type");
        append_json_string(out, r.type);
        out += '}';
    });
    out += ',';
    append_key(out, "package_references");
    append_array(out, d.package_references, [&](const PackageRef& r) {
        out += '{';
        append_key(out, "project");
        append_json_string(out, r.project);
        out += ',';
        append_key(out, "package");
        append_json_string(out, r.package);
        out += ',';
        append_key(out, "version");
        append_json_string(out, r.version);
        out += '}';
    });
    out += "},";

    append_key(out, "calls");
    append_array(out, d.calls, [&](const CallRow& c) {
        out += '{';
        append_key(out, "from");
        append_json_string(out, c.from);
        out += ',';
        append_key(out, "to");
        append_json_string(out, c.to);
        out += ',';
        append_key(out, "confidence");
        append_json_float(out, c.edge.confidence);
        out += ',';
        append_key(out, "tier");
        append_json_string(out, tier_name(c.edge.reason));
        out += ',';
        append_key(out, "reason");
        append_json_string(out, reason_name(c.edge.reason));
        out += ',';
        append_key(out, "line");
        append_uint(out, c.edge.line);
        out += '}';
    });
    out += ',';

    append_key(out, "communities");
    append_array(out, d.communities, [&](const CommunityEntry& c) {
        out += '{';
        append_key(out, "id");
        append_json_string(out, c.id);
        out += ',';
        append_key(out, "label");
        append_json_string(out, c.label);
        out += ',';
        append_key(out, "members");
        append_string_array(out, c.members);
        out += ',';
        append_key(out, "cohesion");
        append_json_float(out, c.cohesion);
        out += ',';
        append_key(out, "primary_language");
        append_json_string(out, c.primary_language);
        out += '}';
    });
    out += ',';

    append_key(out, "processes");
    append_array(out, d.processes, [&](const ProcessEntry& p) {
        out += '{';
        append_key(out, "id");
        append_json_string(out, p.id);
        out += ',';
        append_key(out, "entry");
        append_json_string(out, p.entry);
        out += ',';
        append_key(out, "terminal");
        append_json_string(out, p.terminal);
        out += ',';
        append_key(out, "steps");
        append_string_array(out, p.steps);
        out += ',';
        append_key(out, "type");
        append_json_string(out, p.process_type);
        out += ',';
        append_key(out, "total_confidence");
        append_json_float(out, p.total_confidence);
        out += '}';
    });
    out += '}';
    return out;
}

}  // namespace vantrell
