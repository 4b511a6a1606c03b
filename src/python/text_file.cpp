#include "text_file.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::py {
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so that a failing close (delayed write errors) can be reported.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Devices, FIFOs and the like (e.g. /dev/null) cannot be replaced by renaming; they are written
// through as before.
std::expected<void, int> write_in_place(const std::string& path, std::string_view text) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) return std::unexpected(errno);
    if (const int err = write_all(fd.get(), text)) return std::unexpected(err);
    if (const int err = fd.close()) return std::unexpected(err);
    return {};
}

std::string parent_directory(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writing through a symbolic link updates the file it points to, so that file is the one replaced;
// the chain is followed by hand because realpath() refuses a link whose target does not exist yet,
// which a plain write would create. A chain longer than the kernel's limit is a loop (ELOOP).
std::expected<std::string, int> resolve_link(std::string path) {
    constexpr int kMaxLinks = 40;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(length) == sizeof target) return std::unexpected(ENAMETOOLONG);
        std::string next(target, static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : parent_directory(path) + "/" + next;
    }
    return std::unexpected(ELOOP);
}

// Opens a fresh hidden file beside the target; the name stays well under NAME_MAX.
int open_temporary(const std::string& target, std::string& name) {
    const std::string stem = parent_directory(target) + "/." + base_name(target).substr(0, 64) + ".";
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long tag = static_cast<unsigned long long>(now.tv_nsec) ^
                             (static_cast<unsigned long long>(::getpid()) << 32);
    for (int attempt = 0; attempt < 100; ++attempt, tag = tag * 6364136223846793005ULL + 1442695040888963407ULL) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%012llx.tmp", tag & 0xffffffffffffULL);
        name = stem + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void sync_directory(const std::string& directory) {
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());  // durability of the rename only; the data is already safe
}

}  // namespace

std::expected<std::string, int> read_whole_file(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(errno);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::expected<void, int> replace_file_contents(const std::string& path, std::string_view text) {
    if (path.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    if (path.empty()) return std::unexpected(ENOENT);
    const auto resolved = resolve_link(path);
    if (!resolved) return std::unexpected(resolved.error());
    const std::string& target = *resolved;
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return write_in_place(target, text);
    if (exists) {
        // A truncating write would be refused for a read-only file; renaming over it would not.
        Fd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (probe.get() < 0) return std::unexpected(errno);
    }

    std::string temporary;
    Fd fd(open_temporary(target, temporary));
    if (fd.get() < 0) {
        // A writable file in a directory that takes no new entries can still be written in place.
        if (exists && (errno == EACCES || errno == EPERM)) return write_in_place(target, text);
        return std::unexpected(errno);
    }
    if (exists) {
        // Keep what a truncating write would have kept; failures here only affect metadata.
        (void)::fchown(fd.get(), existing.st_uid, existing.st_gid);
        (void)::fchmod(fd.get(), existing.st_mode & 07777);
    }
    int err = write_all(fd.get(), text);
    if (!err && ::fsync(fd.get()) != 0) err = errno;
    if (const int close_err = fd.close(); !err) err = close_err;
    if (!err && ::rename(temporary.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(temporary.c_str());
        return std::unexpected(err);
    }
    sync_directory(parent_directory(target));
    return {};
}

}  // namespace vornel::py
