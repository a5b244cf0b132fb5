#include "schedule/pass_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace gstation {
namespace {

namespace fs = std::filesystem;

// Cuts the file back to its last whole line (after a crash mid-line).
bool dropCutLine(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    off_t end = st.st_size;
    char c = '\n';
    // Back over the bytes of the cut line, a block at a time.
    while (end > 0) {
        char block[512];
        off_t from =
            end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
        ssize_t n = pread(fd, block, static_cast<std::size_t>(end - from), from);
        if (n != end - from) return false;
        off_t i = n;
        while (i > 0 && (c = block[i - 1]) != '\n')
            --i;
        if (i > 0) {
            end = from + i;
            break;
        }
        end = from;
    }
    if (end == st.st_size) return true;
    return ftruncate(fd, end) == 0 && fsync(fd) == 0;
}

}  // namespace

std::string defaultStateFile() {
    fs::path folder;
    if (const char *xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        folder = xdg;
    } else if (const char *home = std::getenv("HOME"); home && *home) {
        folder = fs::path(home) / ".local" / "state";
    } else {
        return {};
    }
    return (folder / "gstation" / "passes.jsonl").string();
}

PassRecordFile::PassRecordFile(const std::string &path) : path_(path) {
    std::error_code ec;
    fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd_ < 0)
        throw std::runtime_error(fmt::format("{}: cannot open: {}", path, std::strerror(errno)));
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || !dropCutLine(fd_)) {
        close(fd_);
        throw std::runtime_error(fmt::format("{}: not a regular file that can be written", path));
    }
}

PassRecordFile::~PassRecordFile() {
    if (fd_ >= 0) close(fd_);
}

nlohmann::json PassRecordFile::lastRecord() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0 || st.st_size == 0) return nullptr;
    // A record is well under a block; the last whole line lies in the last few.
    constexpr off_t kTail = 16384;
    off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string tail(static_cast<std::size_t>(st.st_size - from), '\0');
    if (pread(fd_, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size()))
        return nullptr;
    if (!tail.empty() && tail.back() == '\n') tail.pop_back();
    std::size_t start = tail.rfind('\n');
    start = start == std::string::npos ? 0 : start + 1;
    return nlohmann::json::parse(tail.substr(start), nullptr, false);
}

bool PassRecordFile::append(const nlohmann::json &record, std::string &why) {
    // Invalid UTF-8 in a name is replaced rather than thrown about.
    std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = fmt::format("{}: cannot write: {}", path_, std::strerror(errno));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd_) != 0) {
        why = fmt::format("{}: cannot flush to the disk: {}", path_, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace gstation
