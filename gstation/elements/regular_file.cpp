// Regular files opened without blocking, their kind checked before and after the open.
#include "elements/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace gstation {
namespace {

std::runtime_error cannotRead(const std::string &path) {
    return std::runtime_error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
}

std::runtime_error notRegular(const std::string &path, mode_t mode) {
    return std::runtime_error(
        fmt::format("'{}' is not a regular file ({})", path, fileKindName(mode)));
}

}  // namespace

const char *fileKindName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFDIR:
            return "a folder";
        case S_IFREG:
            return "a regular file";
        default:
            return "of an unknown kind";
    }
}

RegularFile::RegularFile(const std::string &path) : path_(path) {
    // The kind first, so that no device is opened at all (opening some has effects); the
    // check after the open covers a file replaced in between.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) throw cannotRead(path);
    if (!S_ISREG(before.st_mode)) throw notRegular(path, before.st_mode);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw cannotRead(path);
    struct stat after {};
    if (::fstat(fd_, &after) != 0 || !S_ISREG(after.st_mode)) {
        mode_t mode = after.st_mode;
        ::close(fd_);
        throw notRegular(path, mode);
    }
    size_ = static_cast<std::uint64_t>(after.st_size);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string RegularFile::read(std::size_t most) {
    std::string out(most, '\0');
    std::size_t got = 0;
    while (got < most) {
        ssize_t n = ::read(fd_, out.data() + got, most - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw cannotRead(path_);
        }
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

}  // namespace gstation
