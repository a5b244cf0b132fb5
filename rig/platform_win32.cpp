// The Win32 machine: serial ports on the communications API, the tick clock on the
// performance counter with a waitable timer.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "control_block.h"
#include "platform.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace rig::platform {
namespace {

// ---- ports ----

// CommId is the port's handle value, which fits 16 bits as a file descriptor does on POSIX
// (handle values are small multiples of 4); a larger one is refused like a large descriptor.
HANDLE HandleOf(int16_t commId) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(commId));
}

int16_t OpenError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_UNIT:
            return kNoSuchPort;
        case ERROR_ACCESS_DENIED:  // what an open of a port held by another program gives
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return kPortInUse;
        default:
            return kDeviceError;
    }
}

// The speeds the POSIX layer accepts, so that a description means the same on both.
constexpr std::array<uint32_t, 14> kSpeeds = {110,  150,   300,   600,   1200,   2400,   4800,
                                              9600, 19200, 38400, 57600, 115200, 230400, 460800};

struct ParityCode {
    char letter;
    BYTE code;
};
constexpr std::array<ParityCode, 5> kParities = {
    {{'N', NOPARITY}, {'O', ODDPARITY}, {'E', EVENPARITY}, {'M', MARKPARITY}, {'S', SPACEPARITY}}};

// Reads return at once with what has arrived (the library polls); a write may take the line
// time of its bytes plus kWriteStallMilliseconds.
bool SetTimeouts(HANDLE port, uint32_t speed) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 12000 / speed + 1;  // 12 bit times a byte, in ms
    timeouts.WriteTotalTimeoutConstant = kWriteStallMilliseconds;
    return SetCommTimeouts(port, &timeouts) != 0;
}

// ---- tick clock ----

int64_t CounterFrequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// PC timer ticks counted from the performance counter's origin (boot): no midnight restart.
int64_t FullTickCount(int64_t counter, int64_t frequency) {
    const int64_t pit =
        counter / frequency * kPitHertz + counter % frequency * kPitHertz / frequency;
    return pit / kCountsPerTick;
}

// The first counter value whose tick count is tick.
int64_t CounterAtTick(int64_t tick, int64_t frequency) {
    const int64_t pit = tick * kCountsPerTick;
    return pit / kPitHertz * frequency + (pit % kPitHertz * frequency + kPitHertz - 1) / kPitHertz;
}

// Sleeps the given number of 100-ns units on a waitable timer, high-resolution where the
// system has it; bounded by the wait plus a second should the timer never fire.
void SleepHundredNanoseconds(int64_t units) {
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (timer == nullptr) {
        Sleep(static_cast<DWORD>(units / 10000 + 1));
        return;
    }
    LARGE_INTEGER due{};
    due.QuadPart = -units;  // negative: relative to now
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != 0) {
        WaitForSingleObject(timer, static_cast<DWORD>(units / 10000 + 1000));
    } else {
        Sleep(static_cast<DWORD>(units / 10000 + 1));
    }
    CloseHandle(timer);
}

}  // namespace

int16_t OpenComm(const char *portName, int16_t inQueueSize, int16_t outQueueSize) {
    const int com = ComNumberOf(portName);
    if (com == 0) return kNoSuchPort;
    std::array<char, 16> path{};
    std::snprintf(path.data(), path.size(), "\\\\.\\COM%d", com);
    // No sharing: the port is this record's alone until it is closed.
    HANDLE port = CreateFileA(path.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return OpenError(GetLastError());
    DCB state{};
    state.DCBlength = sizeof state;
    int16_t error = 0;
    if (GetCommState(port, &state) == 0) {
        error = kNoSuchPort;  // a device that is not a communications port
    } else if (reinterpret_cast<uintptr_t>(port) > INT16_MAX) {
        error = kDescriptorTooLarge;
    }
    if (error != 0) {
        CloseHandle(port);
        return error;
    }
    SetupComm(port, static_cast<DWORD>(inQueueSize), static_cast<DWORD>(outQueueSize));
    return static_cast<int16_t>(reinterpret_cast<uintptr_t>(port));
}

int16_t BuildCommDcb(const char *description, uint8_t *dcb) {
    // The very description text, "COM2: 9600,N,8,1", as the system reads it.
    std::array<char, 82> text{};
    std::memcpy(text.data(), description, strnlen(description, text.size() - 1));
    DCB parsed{};
    parsed.DCBlength = sizeof parsed;
    const ParityCode *parity = nullptr;
    if (BuildCommDCBA(text.data(), &parsed) != 0) {
        for (const ParityCode &candidate : kParities) {
            if (candidate.code == parsed.Parity) parity = &candidate;
        }
    }
    // A text without speed or data bits (the bare "COM2") leaves them 0: not a description.
    if (parity == nullptr || parsed.StopBits == ONE5STOPBITS || parsed.BaudRate == 0 ||
        parsed.ByteSize == 0) {
        std::memset(dcb, 0, kDcbSize);
        return -1;
    }
    const auto stopBits = static_cast<uint8_t>(parsed.StopBits == TWOSTOPBITS ? 2 : 1);
    EncodeDcb({static_cast<uint32_t>(parsed.BaudRate), parity->letter, parsed.ByteSize, stopBits},
              dcb);
    return 0;
}

int16_t SetCommState(int16_t commId, const uint8_t *dcb) {
    LineSettings s{};
    if (!DecodeDcb(dcb, s)) return kCannotApply;
    bool speedKnown = false;
    for (const uint32_t speed : kSpeeds)
        speedKnown = speedKnown || speed == s.speed;
    if (!speedKnown) return kBadSpeed;
    if (s.dataBits < 5 || s.dataBits > 8) return kBadDataBits;
    const ParityCode *parity = nullptr;
    for (const ParityCode &candidate : kParities) {
        if (candidate.letter == s.parity) parity = &candidate;
    }
    if (parity == nullptr) return kCannotApply;

    HANDLE port = HandleOf(commId);
    DCB state{};
    state.DCBlength = sizeof state;
    if (commId < 0 || GetCommState(port, &state) == 0) return kNotOpen;
    // Raw 8-bit line: binary, no flow control of either kind, no error replacement.
    state.BaudRate = s.speed;
    state.ByteSize = s.dataBits;
    state.Parity = parity->code;
    state.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    state.fBinary = TRUE;
    state.fParity = parity->code != NOPARITY;
    state.fOutxCtsFlow = FALSE;
    state.fOutxDsrFlow = FALSE;
    state.fDtrControl = DTR_CONTROL_ENABLE;
    state.fRtsControl = RTS_CONTROL_ENABLE;
    state.fDsrSensitivity = FALSE;
    state.fOutX = FALSE;
    state.fInX = FALSE;
    state.fErrorChar = FALSE;
    state.fNull = FALSE;
    state.fAbortOnError = FALSE;
    if (::SetCommState(port, &state) == 0 || !SetTimeouts(port, s.speed)) return kCannotApply;
    return 0;
}

int16_t WriteComm(int16_t commId, const uint8_t *bytes, int16_t count) {
    if (commId < 0 || count < 0) return kDeviceError;
    DWORD written = 0;
    // Bounded by the write time-out set with the line settings.
    if (WriteFile(HandleOf(commId), bytes, static_cast<DWORD>(count), &written, nullptr) == 0 ||
        written != static_cast<DWORD>(count)) {
        return kDeviceError;
    }
    return count;
}

int16_t ReadComm(int16_t commId, uint8_t *buffer, int16_t maximum) {
    if (commId < 0 || maximum < 0) return kDeviceError;
    DWORD read = 0;
    if (ReadFile(HandleOf(commId), buffer, static_cast<DWORD>(maximum), &read, nullptr) == 0) {
        return kDeviceError;
    }
    return static_cast<int16_t>(read);
}

int16_t ReceivedCount(int16_t commId) {
    DWORD errors = 0;
    COMSTAT status{};
    if (commId < 0 || ClearCommError(HandleOf(commId), &errors, &status) == 0) return 0;
    return static_cast<int16_t>(status.cbInQue > INT16_MAX ? INT16_MAX : status.cbInQue);
}

int16_t CloseComm(int16_t commId) {
    if (commId < 0) return kNoSuchPort;
    return CloseHandle(HandleOf(commId)) != 0 ? int16_t{0} : kNoSuchPort;
}

int32_t TickCount() {
    const int64_t ticks = FullTickCount(CounterNow(), CounterFrequency());
    return static_cast<int32_t>(static_cast<uint32_t>(ticks));
}

void SleepUntilTick(int32_t target) {
    const int64_t frequency = CounterFrequency();
    const int64_t counter = CounterNow();
    const int64_t now = FullTickCount(counter, frequency);
    const int32_t ahead =
        static_cast<int32_t>(static_cast<uint32_t>(target) - static_cast<uint32_t>(now));
    if (ahead <= 0) return;
    const int64_t remaining = CounterAtTick(now + ahead, frequency) - counter;
    // Rounded up to the timer's 100 ns, so that the wait never ends before the boundary.
    const int64_t units = remaining / frequency * 10000000 +
                          (remaining % frequency * 10000000 + frequency - 1) / frequency;
    SleepHundredNanoseconds(units);
}

}  // namespace rig::platform
