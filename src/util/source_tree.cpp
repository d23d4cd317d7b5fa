#include "util/source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vantrell {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int open_directory_at(int parent, const std::string& name) {
    int fd;
    do {
        fd = ::openat(parent, name.c_str(), kDirectoryFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads into `out` from its current size until end of file or `limit` bytes in
// all; false on a read error.
bool read_until(int fd, std::string& out, std::uint64_t limit, std::uint64_t size_hint) {
    std::size_t filled = out.size();
    const std::uint64_t first = std::min<std::uint64_t>(limit, std::max<std::uint64_t>(size_hint + 1, filled + 4096));
    out.resize(static_cast<std::size_t>(first));
    for (;;) {
        if (filled == out.size()) {
            if (out.size() >= limit) break;
            const std::uint64_t grown = std::min<std::uint64_t>(limit, out.size() + 4096 + out.size() / 2);
            out.resize(static_cast<std::size_t>(grown));
        }
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    out.resize(filled);
    return true;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool list_directory(int dir_fd, std::vector<DirEntry>& out) {
    // A second descriptor for the listing: the stream owns and moves it.
    const int listing = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        unsigned char d_type = e->d_type;
        if (d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISDIR(st.st_mode)) d_type = DT_DIR;
                else if (S_ISREG(st.st_mode)) d_type = DT_REG;
            }
        }
        EntryType type = EntryType::Other;
        if (d_type == DT_DIR) type = EntryType::Directory;
        else if (d_type == DT_REG) type = EntryType::File;
        out.push_back(DirEntry{std::string(name), type});
    }
    ::closedir(dir);
    return true;
}

SourceRead read_source(int dir_fd, const std::string& name, std::uint64_t max_size) {
    SourceRead out;
    if (dir_fd < 0) return out;
    // Non-blocking: opening a FIFO or a device must not wait for a writer. The
    // regular-file check below is made on what was actually opened.
    UniqueFd fd;
    do {
        fd.reset(::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    } while (!fd && errno == EINTR);
    if (!fd) return out;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return out;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    max_size = std::min(max_size, kMaxSourceBytes);
    if (size > max_size) return out;
    // One byte past the limit tells a file that grew beyond it since.
    const std::uint64_t limit = max_size + 1;
    try {
        // The first bytes alone decide whether it is text, before anything of
        // the size the descriptor claims is allocated (a sparse file may claim
        // far more than memory).
        std::string bytes;
        if (!read_until(fd.get(), bytes, std::min<std::uint64_t>(limit, kBinaryProbe), kBinaryProbe)) return out;
        if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) {
            out.status = ReadStatus::Binary;
            out.size = size;
            return out;
        }
        if (bytes.size() == kBinaryProbe && !read_until(fd.get(), bytes, limit, size)) return out;
        if (bytes.size() > max_size) return out;
        out.size = bytes.size();
        out.bytes = std::move(bytes);
        out.status = ReadStatus::Text;
    } catch (const std::bad_alloc&) {
        // Too large for this process's memory: this one file is skipped.
        out = SourceRead{};
    } catch (const std::length_error&) {
        out = SourceRead{};
    }
    return out;
}

bool SourceTree::open_root(const std::string& path) {
    directories_.clear();
    files_.clear();
    root_.reset();
    // A text with a NUL byte names no file (the C library would see a shorter one).
    if (path.find('\0') != std::string::npos) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    root_.reset(fd);
    directories_.push_back(Directory{kRoot, {}});
    return true;
}

std::uint32_t SourceTree::add_directory(std::uint32_t parent, std::string raw_name) {
    directories_.push_back(Directory{parent, std::move(raw_name)});
    return static_cast<std::uint32_t>(directories_.size() - 1);
}

void SourceTree::add_file(std::uint32_t key, std::uint32_t directory, std::string raw_name) {
    files_.insert_or_assign(key, FileLocation{directory, std::move(raw_name)});
}

const SourceTree::FileLocation* SourceTree::file(std::uint32_t key) const {
    const auto it = files_.find(key);
    return it == files_.end() ? nullptr : &it->second;
}

void DirectoryCursor::truncate(std::size_t levels) {
    while (chain_.size() > levels) {
        if (chain_.size() > 1 && chain_.back().fd >= 0) ::close(chain_.back().fd);
        chain_.pop_back();
    }
    pruned_below_ = std::min(pruned_below_, chain_.size());
}

// Opens path_[from..] below the deepest held level before `from`. Every level
// gets a chain entry; only the window at the bottom and the strides keep their
// descriptors (all of them when `hold_window`, else only the last).
int DirectoryCursor::descend(std::size_t from, bool hold_window) {
    std::size_t base = from - 1;
    while (chain_[base].fd < 0) --base;  // level 0 always holds the root
    int fd = chain_[base].fd;
    int scratch = -1;  // a descriptor opened on the way and not held
    const std::size_t target = path_.size() - 1;
    for (std::size_t level = base + 1; level <= target; ++level) {
        const int next = open_directory_at(fd, tree_.directory(path_[level]).raw_name);
        const int error = errno;
        if (scratch >= 0) ::close(scratch);
        scratch = -1;
        if (next < 0) {
            truncate(std::min(chain_.size(), level));
            return -error;
        }
        const bool hold = level == target || level % kStride == 0 || (hold_window && level + kWindow > target);
        if (level < chain_.size()) {
            chain_[level].fd = hold ? next : -1;
        } else {
            chain_.push_back(Level{path_[level], hold ? next : -1});
        }
        if (!hold) scratch = next;
        fd = next;
    }
    return fd;
}

int DirectoryCursor::open(std::uint32_t directory) {
    if (tree_.root_fd() < 0 || tree_.directory_count() == 0) return -1;
    if (!chain_.empty() && chain_.back().directory == directory && chain_.back().fd >= 0) return chain_.back().fd;

    path_.clear();
    for (std::uint32_t d = directory;; d = tree_.directory(d).parent) {
        path_.push_back(d);
        if (d == SourceTree::kRoot) break;
    }
    std::reverse(path_.begin(), path_.end());

    std::size_t common = 0;
    while (common < chain_.size() && common < path_.size() && chain_[common].directory == path_[common]) ++common;
    truncate(common);
    if (chain_.empty()) chain_.push_back(Level{SourceTree::kRoot, tree_.root_fd()});
    const std::size_t target = path_.size() - 1;
    if (target < chain_.size() && chain_[target].fd >= 0) return chain_[target].fd;

    int fd = descend(chain_.size() > target ? target : chain_.size(), true);
    if (fd == -EMFILE || fd == -ENFILE) {
        // Out of descriptors (many threads, or the caller's own): let go of every
        // held level and walk down again holding only the one in hand.
        truncate(1);
        fd = descend(1, false);
    }
    if (fd < 0) return -1;

    // Levels that left the window let go of their descriptors, strides excepted.
    const std::size_t keep_from = target + 1 > kWindow ? target + 1 - kWindow : 0;
    for (std::size_t level = std::max<std::size_t>(pruned_below_, 1); level < keep_from; ++level) {
        if (level % kStride != 0 && chain_[level].fd >= 0) {
            ::close(chain_[level].fd);
            chain_[level].fd = -1;
        }
    }
    pruned_below_ = std::max(pruned_below_, keep_from);
    return fd;
}

SourceRead DirectoryCursor::read(std::uint32_t file_key, std::uint64_t max_size) {
    const SourceTree::FileLocation* location = tree_.file(file_key);
    if (location == nullptr) return SourceRead{};
    return read_source(open(location->directory), location->raw_name, max_size);
}

std::optional<FileStamp> DirectoryCursor::stamp(std::uint32_t file_key) {
    const SourceTree::FileLocation* location = tree_.file(file_key);
    if (location == nullptr) return std::nullopt;
    const int dir_fd = open(location->directory);
    if (dir_fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstatat(dir_fd, location->raw_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < 0) {
        return std::nullopt;
    }
    FileStamp out;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.device = static_cast<std::uint64_t>(st.st_dev);
    return out;
}

}  // namespace vantrell
