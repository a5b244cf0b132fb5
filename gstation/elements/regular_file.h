// Opening a user's file for reading without waiting on it. Only regular files are read: a
// FIFO would block the open (and then the read) until some other program writes to it, and
// a terminal, a socket or a device may never end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gstation {

// An open regular file, closed when it goes.
class RegularFile {
  public:
    // Opens `path` (following links). Throws std::runtime_error with one line naming the
    // path: "cannot read 'x': <the system's reason>" (a dangling link or a link loop among
    // them), or "'x' is not a regular file (a FIFO)". Never blocks: the kind is checked
    // before the open, and the open itself does not wait.
    explicit RegularFile(const std::string &path);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    int descriptor() const { return fd_; }
    // The size when it was opened (a file that grows meanwhile reads further).
    std::uint64_t size() const { return size_; }

    // Up to `most` bytes from where the file stands, fewer at its end. Throws
    // std::runtime_error naming the path when a read fails.
    std::string read(std::size_t most);

  private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// What kind of file a stat mode is, as the messages say it ("a FIFO", "a folder").
const char *fileKindName(unsigned mode);

}  // namespace gstation
