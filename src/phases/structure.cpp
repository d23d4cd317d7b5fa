// The "structure" phase: walks the repository, applies the exclusions, the
// language filter and the size limit, and records files and folders.

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "languages/language.hpp"
#include "phases/phases.hpp"
#include "util/fs.hpp"
#include "util/glob.hpp"
#include "util/source_tree.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

constexpr std::array<std::string_view, 21> kBuiltinExclusions = {
    ".git",         "node_modules", "__pycache__", ".vs",   ".vscode", ".idea",          "bin",
    "obj",          "dist",         "build",       "target", ".vantrell.json", "packages", "TestResults",
    ".mypy_cache",  ".pytest_cache", ".tox",       ".eggs", ".venv",   "venv",           ".env"};

class StructureWalk {
public:
    StructureWalk(const AnalysisConfig& config, AnalysisState& state)
        : config_(config), graph_(state.graph), tree_(state.sources), control_(state.control) {
        for (const auto name : kBuiltinExclusions) exclusions_.emplace(name);
        for (std::size_t i = 0; i < config.exclude_patterns.size(); ++i) {
            exclusions_.insert(config.exclude_patterns[i]);
            user_names_.try_emplace(config.exclude_patterns[i], i);
        }
        const std::size_t names = config.exclude_patterns.size();
        for (std::size_t i = 0; i < config.exclude_globs.size(); ++i) {
            const std::string& pattern = config.exclude_globs[i];
            globs_.push_back(Glob{pattern, pattern.find('/') != std::string::npos, names + i});
        }
        matched_.assign(names + config.exclude_globs.size(), false);
    }

    // The user's names, then globs, that matched nothing, in the order given.
    std::vector<std::string> unmatched() const {
        std::vector<std::string> out;
        const std::size_t names = config_.exclude_patterns.size();
        for (std::size_t i = 0; i < matched_.size(); ++i) {
            if (matched_[i]) continue;
            out.push_back(i < names ? config_.exclude_patterns[i] : config_.exclude_globs[i - names]);
        }
        return out;
    }

    void run() {
        const std::string& root = config_.repo_path;
        const std::string root_name = lossy_utf8(last_component(root));
        if (excluded_name(root_name)) return;
        if (!tree_.open_root(root)) return;

        struct Frame {
            std::uint32_t directory;  // in the source tree
            std::string relative;     // repository-relative text path ("" for the root)
            std::vector<DirEntry> entries;
            std::size_t next = 0;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{SourceTree::kRoot, "", {}, 0});
        list_directory(tree_.root_fd(), stack.back().entries);

        while (!stack.empty()) {
            control_.checkpoint();
            Frame& top = stack.back();
            if (top.next >= top.entries.size()) {
                stack.pop_back();
                continue;
            }
            DirEntry entry = std::move(top.entries[top.next++]);
            const std::string name = lossy_utf8(entry.raw_name);
            if (excluded_name(name)) continue;
            if (entry.type == EntryType::Directory && name.starts_with('.')) continue;
            // A "\\" is an ordinary byte of a name here: turning it into "/" would
            // invent folders.
            std::string relative = top.relative.empty() ? name : top.relative + "/" + name;
            if (excluded_by_glob(name, relative, entry.type == EntryType::Directory)) continue;
            if (entry.type == EntryType::Directory) {
                // Two names that decode to the same text (invalid UTF-8 replaced)
                // would merge into one folder: the first in walk order is kept.
                if (!folder_counts_.try_emplace(relative, 0).second) continue;
                folder_order_.push_back(relative);
                Frame child{tree_.add_directory(top.directory, std::move(entry.raw_name)), std::move(relative), {}, 0};
                const int fd = cursor_.open(child.directory);
                if (fd >= 0) list_directory(fd, child.entries);
                stack.push_back(std::move(child));  // invalidates `top`
            } else if (entry.type == EntryType::File) {
                visit_file(top.directory, std::move(entry.raw_name), relative, name);
            }
        }
        for (std::size_t i = 0; i < folder_order_.size(); ++i) {
            graph_.add_folder(FolderEntry{folder_order_[i], folder_counts_[folder_order_[i]]});
        }
    }

private:
    struct Glob {
        std::string pattern;
        bool path;          // matched against the path from the root, not the name
        std::size_t index;  // in the settings' list
    };

    bool excluded_name(const std::string& name) {
        if (!exclusions_.contains(name)) return false;
        if (const auto it = user_names_.find(name); it != user_names_.end()) matched_[it->second] = true;
        return true;
    }
    // A folder is also taken by a path pattern that matches what lies in it
    // ("vendor/**"), so that it is skipped whole rather than listed empty.
    bool excluded_by_glob(const std::string& name, const std::string& relative, bool folder) {
        for (const auto& glob : globs_) {
            const bool hit = glob.path ? glob_match(glob.pattern, relative, true) ||
                                             (folder && glob_match(glob.pattern, relative + "/", true))
                                       : glob_match(glob.pattern, name, false);
            if (hit) {
                matched_[glob.index] = true;
                return true;
            }
        }
        return false;
    }

    void visit_file(std::uint32_t directory, std::string raw_name, const std::string& relative,
                    const std::string& name) {
        const std::string_view ext = extension_of(name);
        const LanguageSupport* language = ext.empty() ? nullptr : registry_.for_extension(ext);
        if (config_.languages && (language == nullptr || !admits_file(config_, *language, ext))) return;
        // Two names that decode to the same text keep the first in walk order:
        // one entry never stands for two files.
        if (graph_.find("file:" + relative)) return;
        std::uint64_t size = 0;
        struct stat st {};
        const int dir_fd = cursor_.open(directory);
        if (dir_fd >= 0 && ::fstatat(dir_fd, raw_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            size = static_cast<std::uint64_t>(st.st_size);
        }
        if (size > config_.max_file_size) return;
        // Lines are counted by the parsing phase, which reads every file with a
        // language anyway; files without one have none.
        FileEntry entry{relative, std::nullopt, size, 0};
        if (language != nullptr) entry.language = language->display_name();
        const NodeId node = graph_.add_file(entry);
        tree_.add_file(node, directory, std::move(raw_name));
        const std::string_view parent = parent_dir(relative);
        if (!parent.empty()) ++folder_counts_[std::string(parent)];
    }

    const AnalysisConfig& config_;
    KnowledgeGraph& graph_;
    SourceTree& tree_;
    DirectoryCursor cursor_{tree_};
    RunControl& control_;
    const LanguageRegistry& registry_ = LanguageRegistry::shared();
    StringSet exclusions_;                 // exact names, the built-in ones and the user's
    StringMap<std::size_t> user_names_;    // the user's exact names -> their place in the settings
    std::vector<Glob> globs_;
    std::vector<bool> matched_;            // per user name, then per glob
    StringMap<std::uint64_t> folder_counts_;
    std::vector<std::string> folder_order_;  // folders in the order the walk met them
};

}  // namespace

void run_structure_phase(const AnalysisConfig& config, AnalysisState& state) {
    StructureWalk walk(config, state);
    walk.run();
    state.notes.unmatched_exclusions = walk.unmatched();
}

}  // namespace vantrell
