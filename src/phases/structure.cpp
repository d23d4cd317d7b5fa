// The "structure" phase: walks the repository, applies the exclusions, the
// language filter and the size limit, and records files and folders.

#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "languages/mod.hpp"
#include "phases/phases.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

constexpr std::array<std::string_view, 21> kBuiltinExclusions = {
    ".git",         "node_modules", "__pycache__", ".vs",   ".vscode", ".idea",          "bin",
    "obj",          "dist",         "build",       "target", ".vantrell.json", "packages", "TestResults",
    ".mypy_cache",  ".pytest_cache", ".tox",       ".eggs", ".venv",   "venv",           ".env"};

enum class EntryType { Directory, File, Other };

struct DirEntry {
    std::string raw_name;  // bytes as the file system gives them
    EntryType type;
};

// Lists a directory whole and closes it, so the walk never holds more than one
// directory handle open however deep the tree goes. Absent when it cannot be read.
bool list_directory(const std::string& path, std::vector<DirEntry>& out) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        EntryType type = EntryType::Other;
        unsigned char d_type = e->d_type;
        if (d_type == DT_UNKNOWN) {
            struct stat st {};
            const std::string full = path + "/" + std::string(name);
            if (::lstat(full.c_str(), &st) == 0) {
                if (S_ISDIR(st.st_mode)) d_type = DT_DIR;
                else if (S_ISREG(st.st_mode)) d_type = DT_REG;
            }
        }
        if (d_type == DT_DIR) type = EntryType::Directory;
        else if (d_type == DT_REG) type = EntryType::File;
        out.push_back(DirEntry{std::string(name), type});
    }
    ::closedir(dir);
    return true;
}

class StructureWalk {
public:
    StructureWalk(const AnalysisConfig& config, AnalysisState& state)
        : config_(config), graph_(state.graph), disk_paths_(state.disk_paths), control_(state.control) {
        for (const auto name : kBuiltinExclusions) exclusions_.emplace(name);
        for (const auto& p : config.exclude_patterns) exclusions_.insert(p);
    }

    void run() {
        const std::string& root = config_.repo_path;
        const std::string root_name = lossy_utf8(last_component(root));
        if (exclusions_.contains(root_name)) return;
        struct stat st {};
        // The root itself is followed when it is a link to a directory.
        if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;

        struct Frame {
            std::string disk_path;  // path to open on disk
            std::string relative;   // repository-relative text path ("" for the root)
            std::vector<DirEntry> entries;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{root, "", {}, 0});
        list_directory(root, stack.back().entries);

        while (!stack.empty()) {
            control_.checkpoint();
            Frame& top = stack.back();
            if (top.next >= top.entries.size()) {
                stack.pop_back();
                continue;
            }
            const DirEntry entry = std::move(top.entries[top.next++]);
            const std::string name = lossy_utf8(entry.raw_name);
            if (exclusions_.contains(name)) continue;
            if (entry.type == EntryType::Directory && name.starts_with('.')) continue;
            std::string disk_path = top.disk_path + "/" + entry.raw_name;
            std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
            relative = replace_char(relative, '\\', '/');
            if (entry.type == EntryType::Directory) {
                note_folder(relative);
                Frame child{std::move(disk_path), std::move(relative), {}, 0};
                list_directory(child.disk_path, child.entries);
                stack.push_back(std::move(child));  // invalidates `top`
            } else if (entry.type == EntryType::File) {
                visit_file(disk_path, relative, name);
            }
        }
        for (std::size_t i = 0; i < folder_order_.size(); ++i) {
            graph_.add_folder(FolderEntry{folder_order_[i], folder_counts_[folder_order_[i]]});
        }
    }

private:
    void note_folder(const std::string& relative) {
        if (folder_counts_.try_emplace(relative, 0).second) folder_order_.push_back(relative);
    }

    void visit_file(const std::string& disk_path, const std::string& relative, const std::string& name) {
        const std::string_view ext = extension_of(name);
        const LanguageSupport* language = ext.empty() ? nullptr : registry_.for_extension(ext);
        if (config_.languages) {
            if (language == nullptr) return;
            bool admitted = false;
            for (const auto& wanted : *config_.languages) {
                if (equals_ascii_nocase(language->display_name(), wanted)) {
                    admitted = true;
                    break;
                }
            }
            if (!admitted) return;
        }
        std::uint64_t size = 0;
        struct stat st {};
        if (::lstat(disk_path.c_str(), &st) == 0) size = static_cast<std::uint64_t>(st.st_size);
        if (size > config_.max_file_size) return;
        // Lines are counted by the parsing phase, which reads every file with a
        // language anyway; files without one have none.
        FileEntry entry{relative, std::nullopt, size, 0};
        if (language != nullptr) entry.language = language->display_name();
        const NodeId node = graph_.add_file(entry);
        // The repository path is text; a name that is not UTF-8 (or holds a "\")
        // is spelt differently on disk, and later reads must use the disk's spelling.
        if (language != nullptr && join_repo_path(config_.repo_path, relative) != disk_path) {
            disk_paths_.try_emplace(node, disk_path);
        }
        const std::string_view parent = parent_dir(relative);
        if (!parent.empty()) {
            const std::string folder(parent);
            note_folder(folder);
            ++folder_counts_[folder];
        }
    }

    const AnalysisConfig& config_;
    KnowledgeGraph& graph_;
    std::unordered_map<NodeId, std::string>& disk_paths_;
    RunControl& control_;
    const LanguageRegistry& registry_ = LanguageRegistry::shared();
    StringSet exclusions_;
    StringMap<std::uint64_t> folder_counts_;
    std::vector<std::string> folder_order_;  // folders in the order the walk met them
};

}  // namespace

std::optional<PipelineError> run_structure_phase(const AnalysisConfig& config, AnalysisState& state) {
    StructureWalk(config, state).run();
    return std::nullopt;
}

}  // namespace vantrell
