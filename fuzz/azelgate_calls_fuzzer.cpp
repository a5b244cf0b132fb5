// azelgate under call sequences decoded from the input, against the test driver loaded
// through the loader (libRotor.so of the fuzz build). A small model of the handle table
// says what every call must answer; any difference, crash or undefined behaviour is a
// finding.
//
// Input: four 16-bit driver answers (to messages 2, 4, 5 and 6), then calls of an operation
// byte and its argument bytes until the input ends. The gateway is unbound and bound again
// before each input, so that every input starts from a fresh table and its own answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "azelgate.h"
#include "rotor_driver.h"
#include "slots.h"
#include "test_driver.h"

namespace {

class Input {
  public:
    Input(const uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : uint8_t{0}; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }

  private:
    const uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// What the gateway must hold: which slots are open, which one holds control.
struct Model {
    bool bound = true;
    std::array<bool, AZELGATE_SLOT_COUNT> open{};
    std::optional<std::size_t> control;
    std::array<uint16_t, 7> answers{};  // by message number

    std::optional<std::size_t> OpenSlot(uint16_t handle) const {
        const std::size_t slot = handle & 0xFFu;
        if ((handle & 0xFF00u) != AZELGATE_HANDLE_BASE || slot >= open.size() || !open[slot]) {
            return std::nullopt;
        }
        return slot;
    }
};

void Expect(bool holds) {
    if (!holds) __builtin_trap();
}

// A handle: mostly one of the eight, sometimes any 16-bit value.
uint16_t HandleFrom(Input &in) {
    const uint8_t b = in.Byte();
    if ((b & 0x80) != 0) return in.Word();
    return static_cast<uint16_t>(AZELGATE_HANDLE_BASE + (b & 0x0F));
}

void Open(Input &in, Model &m) {
    const uint8_t how = in.Byte();
    const uint16_t device = (how & 0x10) != 0 ? in.Word() : 0;
    uint32_t flags = how & 0x07u;
    uint16_t handle = 0xFFFF;
    const uint16_t result = ROTOROPEN((how & 0x08) != 0 ? nullptr : &handle, device, 0, 0, flags);
    if (!m.bound) return Expect(result == AZELGATE_NOT_BOUND);
    if (device != 0) return Expect(result == AZELGATE_BAD_DEVICE);
    if ((how & 0x08) != 0) return Expect(result == AZELGATE_BAD_ARGUMENT);
    if ((flags & AZELGATE_REQUEST_CONTROL) != 0) flags = AZELGATE_CONTROL;
    const bool control = (flags & AZELGATE_CONTROL) != 0;
    if (control && m.control) return Expect(result == AZELGATE_CONTROL_DENIED);
    std::optional<std::size_t> slot;
    for (std::size_t s = 0; s < m.open.size() && !slot; ++s) {
        if (!m.open[s]) slot = s;
    }
    if (!slot) return Expect(result == AZELGATE_NO_FREE_SLOT);
    Expect(handle == AZELGATE_HANDLE_BASE + *slot);
    m.open[*slot] = true;
    if (control) m.control = slot;
    Expect(result == (control ? m.answers[ROTOR_MSG_OPEN] : AZELGATE_OK));
}

void Close(Input &in, Model &m) {
    const uint16_t handle = HandleFrom(in);
    const uint16_t result = ROTORCLOSE(handle);
    if (!m.bound) return Expect(result == AZELGATE_NOT_BOUND);
    const std::size_t slot = handle & 0xFFu;
    if ((handle & 0xFF00u) != AZELGATE_HANDLE_BASE || slot >= AZELGATE_SLOT_COUNT) {
        return Expect(result == AZELGATE_BAD_HANDLE);
    }
    Expect(result == AZELGATE_OK);
    m.open[slot] = false;
    if (m.control == slot) m.control.reset();
}

void SetPosition(Input &in, Model &m) {
    const uint16_t handle = HandleFrom(in);
    const uint16_t azimuth = in.Word(), elevation = in.Word();
    const uint16_t result = ROTORSETPOSITION(handle, azimuth, elevation, 0);
    if (!m.bound) return Expect(result == AZELGATE_NOT_BOUND);
    const std::optional<std::size_t> slot = m.OpenSlot(handle);
    if (!slot) return Expect(result == AZELGATE_BAD_HANDLE);
    if (m.control != slot) return Expect(result == AZELGATE_CONTROL_DENIED);
    if (azimuth > AZELGATE_MAX_AZIMUTH) return Expect(result == AZELGATE_BAD_ARGUMENT);
    Expect(result == m.answers[ROTOR_MSG_SET_POSITION]);
}

void GetPosition(Input &in, Model &m, bool ad) {
    const uint16_t handle = HandleFrom(in);
    const auto value1 = static_cast<intptr_t>(in.Word()), value2 = static_cast<intptr_t>(in.Word());
    const uint16_t result =
        ad ? ROTORGETPOSITIONAD(handle, value1, value2) : ROTORGETPOSITION(handle, value1, value2);
    if (!m.bound) return Expect(result == AZELGATE_NOT_BOUND);
    if (!m.OpenSlot(handle)) return Expect(result == AZELGATE_BAD_HANDLE);
    Expect(result == m.answers[ad ? ROTOR_MSG_GET_POSITION_AD : ROTOR_MSG_GET_POSITION]);
}

// A fresh gateway bound to the test driver, which reads its answers when it loads.
void Rebind(const Model &m) {
    azelgate::LibraryExit();
    *azelgate::LockGateway() = azelgate::GatewayState{};
    char answers[96];
    std::snprintf(answers, sizeof answers, "2=%u,4=%u,5=%u,6=%u", m.answers[ROTOR_MSG_OPEN],
                  m.answers[ROTOR_MSG_SET_POSITION], m.answers[ROTOR_MSG_GET_POSITION],
                  m.answers[ROTOR_MSG_GET_POSITION_AD]);
    setenv(ROTOR_TEST_ANSWERS_VARIABLE, answers, 1);
    azelgate::LibraryStart();
    if (ROTORGETNUMDEVS() != 1) {
        std::fprintf(stderr, "the test driver libRotor.so did not load\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Input in(data, size);
    Model m;
    for (const int message : {ROTOR_MSG_OPEN, ROTOR_MSG_SET_POSITION, ROTOR_MSG_GET_POSITION,
                              ROTOR_MSG_GET_POSITION_AD}) {
        m.answers[static_cast<std::size_t>(message)] = in.Word();
    }
    Rebind(m);
    // Bounded by the input: every call takes at least its operation byte.
    while (!in.Empty()) {
        switch (in.Byte() % 7) {
            case 0:
                Open(in, m);
                break;
            case 1:
                Close(in, m);
                break;
            case 2:
                SetPosition(in, m);
                break;
            case 3:
                GetPosition(in, m, false);
                break;
            case 4:
                GetPosition(in, m, true);
                break;
            case 5:
                Expect(ROTORGETNUMDEVS() == (m.bound ? 1 : 0));
                break;
            default:
                Expect(WEP(0) == 1);
                m.bound = false;
                m.open = {};
                m.control.reset();
                break;
        }
    }
    return 0;
}
