/*
 * Reads files whole and does text-only work on "/"-separated paths: joining, splitting off the
 * last component, extension or parent, and normalising "." and ".." parts. Only read_file touches
 * the file system. The string_view results point into the caller's text, so they are valid only
 * while that text is.
 */
#include "util/fs.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vantrell {

std::optional<std::string> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Checking the open descriptor rather than the path means the size and the regular-file test
    // describe the very file read next.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    // The size from fstat is only a first guess; the loop below reads until end of file.
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The file may have grown since fstat; read on until end of file.
            data.resize(data.size() + 4096 + data.size() / 2);
        }
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            // An interrupted read is retried from the same offset, so no data is lost.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // Drops the spare room that growth left unfilled.
    data.resize(filled);
    return data;
}

std::string join_repo_path(std::string_view root, std::string_view relative) {
    if (relative.starts_with('/')) return std::string(relative);
    std::string out(root);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(relative);
    return out;
}

std::string_view file_name_of(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return file_name_of(path);
}

std::string_view extension_of(std::string_view path) {
    const std::string_view name = file_name_of(path);
    const auto dot = name.find_last_of('.');
    // ".gitignore" has no extension; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string_view parent_dir(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string normalize_path(std::string_view path) {
    std::string converted(path);
    for (char& c : converted) {
        if (c == '\\') c = '/';
    }
    const std::string_view rest(converted);
    // A path that begins with "/" keeps its leading empty component, which is an
    // ordinary kept component afterwards (a ".." right after it removes it).
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    if (rest.starts_with('/')) {
        kept.push_back({});
        start = 1;
    }
    // The `<=` lets the text after the last "/" be handled, even when it is empty.
    while (start <= rest.size()) {
        auto end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        start = end + 1;
    }
    // Without this case, the lone empty component from "/a/.." would join to "".
    if (kept.size() == 1 && kept[0].empty()) return std::string(1, '/');
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) out.push_back('/');
        out.append(kept[i]);
    }
    return out;
}

}  // namespace vantrell
