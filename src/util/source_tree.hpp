#pragma once
// Where the structure phase found each file, by the bytes its directory listing
// gave (never the text path the document shows, which may be spelt otherwise
// once invalid UTF-8 is replaced), and how every later read reaches it again:
// through directory descriptors from the root opened once, one component at a
// time, following no link and never blocking on what is not a regular file.
// Depth alone never stops a file from being read, whatever the system's limit
// on path length.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrell {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class EntryType { Directory, File, Other };

struct DirEntry {
    std::string raw_name;  // bytes as the file system gives them
    EntryType type = EntryType::Other;
};

// Lists the directory open as `dir_fd` (which stays open and unchanged). Links,
// devices, sockets and FIFOs are Other. False when it cannot be read.
bool list_directory(int dir_fd, std::vector<DirEntry>& out);

// What reading one file gave.
enum class ReadStatus {
    Text,        // `bytes` holds the whole file
    Binary,      // a NUL byte among its first kBinaryProbe bytes: not source text
    Unreadable,  // gone, not a regular file, larger than allowed, or no memory for it
};
inline constexpr std::size_t kBinaryProbe = 8192;
// The parser counts bytes in 32 bits: nothing larger is ever read.
inline constexpr std::uint64_t kMaxSourceBytes = 0xFFFFFFFFu;

// What the file system says about a file without reading it: equal stamps on
// the same path tell a file that is very likely unchanged (see the extraction
// cache for when "likely" is enough).
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    bool operator==(const FileStamp&) const = default;
};

struct SourceRead {
    ReadStatus status = ReadStatus::Unreadable;
    std::string bytes;       // Text only
    std::uint64_t size = 0;  // bytes read (Binary: the size on the descriptor)
};

// Opens `name` inside `dir_fd` without following a link and without blocking,
// checks on the descriptor that it is a regular file of at most `max_size`
// bytes (and kMaxSourceBytes), and reads at most that many.
SourceRead read_source(int dir_fd, const std::string& name, std::uint64_t max_size);

// A file of the repository by its text path, as text; absent when it cannot be
// read (the phases pass one that reads through the source tree).
using RepoFileReader = std::function<std::optional<std::string>(std::string_view path)>;

// The directories and files one walk found under a root.
class SourceTree {
public:
    static constexpr std::uint32_t kRoot = 0;

    struct Directory {
        std::uint32_t parent;  // kRoot for the root itself
        std::string raw_name;  // "" for the root
    };
    struct FileLocation {
        std::uint32_t directory;
        std::string raw_name;
    };

    // Opens the root; a root that is a link to a directory is followed. False
    // (and the tree stays empty) when it is not a directory that can be opened.
    bool open_root(const std::string& path);
    int root_fd() const { return root_.get(); }

    std::uint32_t add_directory(std::uint32_t parent, std::string raw_name);
    const Directory& directory(std::uint32_t index) const { return directories_[index]; }
    std::size_t directory_count() const { return directories_.size(); }

    // Files are keyed by the caller's number for them (the file's graph node).
    void add_file(std::uint32_t key, std::uint32_t directory, std::string raw_name);
    const FileLocation* file(std::uint32_t key) const;

private:
    UniqueFd root_;
    std::vector<Directory> directories_;
    std::unordered_map<std::uint32_t, FileLocation> files_;
};

// Descriptors along the way to the directory last asked for, so that a walk in
// tree order opens each directory about once. It holds the deepest few levels
// and every kStride-th one: moving anywhere costs at most kStride opens beyond
// the levels that differ, and a deep tree holds few descriptors. One per thread.
class DirectoryCursor {
public:
    explicit DirectoryCursor(const SourceTree& tree) : tree_(tree) {}
    ~DirectoryCursor() { release_all(); }
    DirectoryCursor(const DirectoryCursor&) = delete;
    DirectoryCursor& operator=(const DirectoryCursor&) = delete;
    DirectoryCursor(DirectoryCursor&& other) noexcept
        : tree_(other.tree_), chain_(std::move(other.chain_)), pruned_below_(other.pruned_below_) {
        other.chain_.clear();
    }
    DirectoryCursor& operator=(DirectoryCursor&&) = delete;

    // A descriptor of the directory, valid until the next call; -1 when some
    // directory on the way cannot be opened (gone, or no longer a directory).
    int open(std::uint32_t directory);

    // Reads a file the tree knows; Unreadable when it does not know it.
    SourceRead read(std::uint32_t file_key, std::uint64_t max_size);
    // The stamp of a regular file the tree knows, without following a link.
    std::optional<FileStamp> stamp(std::uint32_t file_key);

private:
    static constexpr std::size_t kWindow = 8;
    static constexpr std::size_t kStride = 32;
    struct Level {
        std::uint32_t directory;
        int fd;  // -1: not held; level 0 borrows the tree's root
    };
    void truncate(std::size_t levels);
    void release_all() { truncate(0); }
    int descend(std::size_t from, bool hold_window);

    const SourceTree& tree_;
    std::vector<Level> chain_;         // root first
    std::vector<std::uint32_t> path_;  // scratch: the way to the directory asked for
    std::size_t pruned_below_ = 0;     // levels below this hold no fd unless on a stride
};

}  // namespace vantrell
