/*
 * Turns a compilation database's JSON text into, for each C or C++ file it can place in the tree,
 * the include folders its command names, all as tree paths. read_compile_commands walks the
 * top-level array. read_entry takes each object's directory, file and words: the arguments array,
 * or else the command string cut by split_command. include_options picks the folder options from
 * those words, and the in_tree lambda maps absolute paths under a root prefix. That root comes
 * from the longest tail match between an entry's file and a tree file, is shared by the entries
 * after it, and is learned again whenever a later file falls outside it but matches another tail.
 */
#include "languages/compile_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "languages/import_context.hpp"
#include "languages/json_text.hpp"
#include "util/fs.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell {
namespace {

// Most entries read from one database, and most words one command may have:
// real databases of large trees stay far below.
constexpr std::size_t kEntryLimit = 1'000'000;
// The arguments loop in read_entry and split_command both stop adding words at this count. Words
// past it are dropped, and the entry is still used.
constexpr std::size_t kWordLimit = 100'000;

// One database object as written: directory and file may be relative or empty, and words holds the
// command split into arguments.
struct Entry {
    std::string directory;
    std::string file;
    std::vector<std::string> words;
};

// Returns nullopt only when file is missing, not a string, or empty. An arguments array wins over
// command whatever the key order, because the choice is made after every member is read. A
// non-string item in that array is skipped, and a non-string directory reads as empty.
std::optional<Entry> read_entry(const JsonText& json, TSNode object) {
    Entry entry;
    std::optional<std::string> command;
    bool has_arguments = false;
    json.each_member(object, [&](std::string_view key, TSNode value) {
        if (key == "directory") {
            entry.directory = json.string(value).value_or("");
        } else if (key == "file") {
            entry.file = json.string(value).value_or("");
        } else if (key == "command") {
            command = json.string(value);
        } else if (key == "arguments" && JsonText::is_array(value)) {
            has_arguments = true;
            json.each_item(value, [&](TSNode word) {
                if (entry.words.size() >= kWordLimit) return;
                if (auto text = json.string(word)) entry.words.push_back(std::move(*text));
            });
        }
    });
    // Even an empty arguments array counts as present, so command is not split then.
    if (!has_arguments && command) entry.words = split_command(*command);
    if (entry.file.empty()) return std::nullopt;
    return entry;
}

// The folders a command's -I, -iquote and -isystem options name (joined or
// apart: -Ifoo, -I foo), relative folders read from the entry's directory.
std::vector<std::string> include_options(const Entry& entry) {
    std::vector<std::string> out;
    // Options are matched as prefixes, so each covers its joined form (-Ifoo, /Ifoo) and, when
    // nothing follows it in the word, the next word. The test is case sensitive, so the lowercase
    // -i options never match -I.
    static constexpr std::string_view kOptions[] = {"-I", "-iquote", "-isystem", "-idirafter", "/I"};
    for (std::size_t i = 0; i < entry.words.size(); ++i) {
        const std::string_view word = entry.words[i];
        for (const auto option : kOptions) {
            if (!word.starts_with(option)) continue;
            std::string_view dir = word.substr(option.size());
            if (dir.empty()) {
                // A bare option as the last word has no folder and yields nothing.
                if (i + 1 == entry.words.size()) break;
                // Advancing i consumes the folder word, so the outer loop does not test it as an
                // option too.
                dir = entry.words[++i];
            }
            // Only a leading '/' counts as absolute; anything else is joined to the entry's
            // directory first. For example, directory /w/b with word -I../inc gives the normalized
            // join of /w/b and ../inc.
            out.push_back(dir.starts_with('/') ? normalize_path(dir) : normalize_path(join_dir(entry.directory, dir)));
            break;
        }
    }
    return out;
}

}  // namespace

// One pass with two states. quote holds the open quote character, or 0 outside quotes. in_word is
// kept apart from word.empty() so that an empty quoted pair still makes a word. Example: a "b c"
// '' d gives four words: a, b c, an empty word, and d.
std::vector<std::string> split_command(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    // Scanning stops as soon as kWordLimit words are complete.
    for (std::size_t i = 0; i < command.size() && words.size() < kWordLimit; ++i) {
        const char c = command[i];
        // Inside single quotes every character, backslash included, is literal until the closing
        // quote.
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word.push_back(c);
            }
        } else if (c == '\\' && i + 1 < command.size() &&
                   (quote == 0 || command[i + 1] == '"' || command[i + 1] == '\\' || command[i + 1] == '$')) {
            word.push_back(command[++i]);
            in_word = true;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                word.push_back(c);
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // White space ends a word only if one is open, so runs of spaces make no empty words.
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    // An unclosed quote still yields the text gathered so far as the last word.
    if (in_word && words.size() < kWordLimit) words.push_back(std::move(word));
    return words;
}

std::vector<CompileCommand> read_compile_commands(std::string_view text, std::span<const std::string_view> tree_files) {
    std::vector<CompileCommand> out;
    const JsonText json(text);
    const auto array = json.root();
    // Text whose root is not a JSON array gives an empty list.
    if (!array || !JsonText::is_array(*array)) return out;
    // Tree paths by their last component, to map a database's paths.
    std::unordered_map<std::string_view, std::vector<std::string_view>> by_name;
    // Tree paths are grouped by file name, so only tree files sharing the database file's name are
    // tried. The map's keys and values are views into tree_files.
    for (const auto path : tree_files) by_name[file_name_of(path)].push_back(path);
    // The folder the database's machine had the tree in, once found.
    std::optional<std::string> root;
    // Before any root is known every path maps to nullopt, so the first usable entry is always
    // placed by tail match. With root /w/p, /w/p/src/a.c gives src/a.c, /w/p gives the empty path,
    // and /w/px/a.c gives nullopt because of the '/' test. An empty root lets relative paths
    // through and puts absolute ones outside.
    const auto in_tree = [&](std::string_view absolute) -> std::optional<std::string> {
        if (root && root->empty()) {
            // The database's paths are the tree's own (relative ones).
            if (absolute.starts_with('/')) return std::nullopt;
            return std::string(absolute);
        }
        if (root) {
            if (absolute == *root) return std::string();
            if (absolute.size() > root->size() && absolute.starts_with(*root) && absolute[root->size()] == '/') {
                return std::string(absolute.substr(root->size() + 1));
            }
        }
        return std::nullopt;
    };
    json.each_item(*array, [&](TSNode object) {
        // Items that are not objects are skipped, as is every item once kEntryLimit commands are
        // kept.
        if (!JsonText::is_object(object) || out.size() >= kEntryLimit) return;
        const auto entry = read_entry(json, object);
        if (!entry) return;
        const std::string file = entry->file.starts_with('/') ? normalize_path(entry->file)
                                                              : normalize_path(join_dir(entry->directory, entry->file));
        std::optional<std::string> path = in_tree(file);
        if (!path) {
            // The longest tree path the file's path ends with gives the root.
            const auto candidates = by_name.find(file_name_of(file));
            if (candidates == by_name.end()) return;
            std::string_view best;
            for (const auto candidate : candidates->second) {
                const bool tail = file == candidate ||
                                  (file.size() > candidate.size() && file.ends_with(candidate) &&
                                   file[file.size() - candidate.size() - 1] == '/');
                if (tail && candidate.size() > best.size()) best = candidate;
            }
            // A file that no tree path ends drops the entry and leaves root as it was.
            if (best.empty()) return;
            // When the whole file equals the tree path, root becomes empty: the database used the
            // tree's own relative paths.
            root = file.size() == best.size() ? std::string() : file.substr(0, file.size() - best.size() - 1);
            path = std::string(best);
        }
        CompileCommand command{std::move(*path), {}};
        // Include folders are mapped after root may have changed, so they are read against this
        // entry's root. Folders outside it are dropped, and the command's order and any duplicates
        // are kept.
        for (const auto& dir : include_options(*entry)) {
            if (auto relative = in_tree(dir)) command.include_dirs.push_back(std::move(*relative));
        }
        out.push_back(std::move(command));
    });
    return out;
}

}  // namespace vantrell
