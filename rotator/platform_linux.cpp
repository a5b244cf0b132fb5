// The machine's own port and BIOS access on Linux: the only file that reaches the hardware.
//
// I/O ports go through inb/outb where the kernel grants this thread the ports (ioperm, which
// needs root or CAP_SYS_RAWIO), else through /dev/port (same privilege), else nowhere: a read
// then gives 0xFF as from an empty bus and a write is dropped. An inb or outb without the
// permission is a SIGSEGV, so every thread decides once, before its first port access, and
// never executes one without the grant. The BIOS data area is read from /dev/mem at physical
// address 0x400 + offset; without it a word reads 0, as for a port that is not installed.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "port_access.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ROTATOR_HAVE_PORT_INSTRUCTIONS 1
#else
#define ROTATOR_HAVE_PORT_INSTRUCTIONS 0
#endif

namespace rotator::machine {
namespace {

constexpr uint8_t kEmptyBusByte = 0xFF;
constexpr uint16_t kNotInstalledWord = 0;
constexpr off_t kBiosDataArea = 0x400;
constexpr unsigned long kPortCount = 0x10000;

// Whether this thread may execute inb/outb. The kernel keeps the I/O permission bitmap per
// thread, so the decision is made once in every thread that reaches a port.
bool DirectPortsGranted() {
#if ROTATOR_HAVE_PORT_INSTRUCTIONS
    enum class Grant : uint8_t { Undecided, Granted, Denied };
    thread_local Grant grant = Grant::Undecided;
    if (grant == Grant::Undecided) {
        grant = ioperm(0, kPortCount, 1) == 0 ? Grant::Granted : Grant::Denied;
    }
    return grant == Grant::Granted;
#else
    return false;
#endif
}

// A device file opened once for the life of the process; -1 when it cannot be opened.
class DeviceFile {
  public:
    DeviceFile(const char *path, int flags) : fd_(open(path, flags | O_CLOEXEC)) {}
    ~DeviceFile() {
        if (fd_ >= 0) close(fd_);
    }
    DeviceFile(const DeviceFile &) = delete;
    DeviceFile &operator=(const DeviceFile &) = delete;

    bool Usable() const { return fd_ >= 0; }
    bool Read(void *buffer, size_t size, off_t position) const {
        return fd_ >= 0 && pread(fd_, buffer, size, position) == static_cast<ssize_t>(size);
    }
    bool Write(const void *buffer, size_t size, off_t position) const {
        return fd_ >= 0 && pwrite(fd_, buffer, size, position) == static_cast<ssize_t>(size);
    }

  private:
    int fd_;
};

const DeviceFile &PortDevice() {
    static const DeviceFile device("/dev/port", O_RDWR);
    return device;
}

const DeviceFile &MemoryDevice() {
    static const DeviceFile device("/dev/mem", O_RDONLY);
    return device;
}

}  // namespace

uint8_t ReadPort(uint16_t port) {
#if ROTATOR_HAVE_PORT_INSTRUCTIONS
    if (DirectPortsGranted()) return inb(port);
#endif
    uint8_t value = kEmptyBusByte;
    if (!PortDevice().Read(&value, 1, port)) value = kEmptyBusByte;
    return value;
}

void WritePort(uint16_t port, uint8_t value) {
#if ROTATOR_HAVE_PORT_INSTRUCTIONS
    if (DirectPortsGranted()) return outb(value, port);
#endif
    // A write the device file refuses goes nowhere, as on a bus with nothing behind the port.
    (void)PortDevice().Write(&value, 1, port);
}

uint16_t ReadBiosWord(uint16_t offset) {
    uint8_t bytes[2];
    if (!MemoryDevice().Read(bytes, sizeof bytes, kBiosDataArea + offset)) {
        return kNotInstalledWord;
    }
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

Reach DescribeReach() {
    return Reach{DirectPortsGranted() || PortDevice().Usable(), MemoryDevice().Usable()};
}

int64_t Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace rotator::machine
