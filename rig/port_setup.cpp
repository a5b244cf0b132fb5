// The port description and the opening and closing of the port: MAKEINITSTR, INITRIGCONTROL,
// STOPRIGCONTROL, and the exit procedure.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "encoders.h"
#include "platform.h"
#include "rig.h"

namespace rig {
namespace {

constexpr int16_t kQueueSize = 128;

// Line speed texts by BaudIndex, appended as they stand.
constexpr std::array<std::string_view, 9> kSpeedTexts = {
    ": 110,", ": 150,", ": 300,", ": 600,", ": 1200,", ": 2400,", ": 4800,", ": 9600,", ": 19200,",
};

struct Framing {
    int16_t family;
    std::string_view text;
};
constexpr std::array<Framing, 3> kFramings = {{{1, "N,8,1"}, {3, "N,8,2"}, {4, "N,8,2"}}};

// Port numbers: 1 to 4 name COM1 to COM4; from 64, COM1 onward. 163 and above would need a
// six-character name, which PortName cannot hold.
constexpr int16_t kFirstHighPort = 64;
constexpr int16_t kLastHighPort = 162;

// The text of a fixed-size field, up to its terminating zero or its end.
template <std::size_t N>
std::string_view TextOf(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return {field, length};
}

// Appends text to the field's text, cut to what fits before the terminating zero.
template <std::size_t N>
void AppendText(char (&field)[N], std::string_view text) {
    std::size_t at = TextOf(field).size();
    if (at == N) at = N - 1;  // an unterminated field is cut to make room for the zero
    for (char c : text) {
        if (at == N - 1) break;
        field[at++] = c;
    }
    field[at] = '\0';
}

template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
    field[0] = '\0';
    AppendText(field, text);
}

std::optional<int16_t> ComNumber(int16_t portNumber) {
    if (portNumber >= 1 && portNumber <= 4) return portNumber;
    if (portNumber >= kFirstHighPort && portNumber <= kLastHighPort) {
        return static_cast<int16_t>(portNumber - (kFirstHighPort - 1));
    }
    return std::nullopt;
}

int16_t MakeInitString(RigControl *rig) {
    int16_t status = 0;
    if (const std::optional<int16_t> com = ComNumber(rig->PortNumber)) {
        SetText(rig->PortName, "COM");
        AppendText(rig->PortName, IntToText(*com).data());
    } else {
        status = -1;
    }

    SetText(rig->InitString, TextOf(rig->PortName));

    if (rig->BaudIndex >= 0 && static_cast<std::size_t>(rig->BaudIndex) < kSpeedTexts.size()) {
        AppendText(rig->InitString, kSpeedTexts[static_cast<std::size_t>(rig->BaudIndex)]);
    } else {
        status = -1;
    }

    const Framing *framing = nullptr;
    for (const Framing &f : kFramings) {
        if (f.family == rig->RigFamily) framing = &f;
    }
    if (framing != nullptr) {
        AppendText(rig->InitString, framing->text);
    } else {
        status = -1;
    }
    return status;
}

// Closes the record's port; a negative CommId names no port of ours and is not closed.
int16_t ClosePort(RigControl *rig) {
    const int16_t result =
        rig->CommId >= 0 ? platform::CloseComm(rig->CommId) : platform::kNoSuchPort;
    rig->PortOpen = 0;
    return result;
}

int16_t InitRigControl(RigControl *rig) {
    if (MakeInitString(rig) == -1) return -1;
    const bool open = rig->PortOpen != 0;
    if (open && TextOf(rig->InitString) == TextOf(rig->LastInitString)) return -1;
    if (open) ClosePort(rig);

    rig->InQueueSize = kQueueSize;
    rig->OutQueueSize = kQueueSize;
    rig->CommId = platform::OpenComm(rig->PortName, rig->InQueueSize, rig->OutQueueSize);
    if (rig->CommId < 0) return -1;

    SetText(rig->DcbString, TextOf(rig->InitString));
    platform::BuildCommDcb(rig->DcbString, rig->Dcb);  // a refused text shows in SetCommState
    const int16_t status = platform::SetCommState(rig->CommId, rig->Dcb);

    SetText(rig->LastInitString, TextOf(rig->InitString));
    rig->PortOpen = -1;
    return status;
}

int16_t StopRigControl(RigControl *rig) {
    if (rig->PortOpen == 0) return -1;
    return ClosePort(rig);
}

}  // namespace
}  // namespace rig

extern "C" {

RIG_API int16_t MAKEINITSTR(RigControl *rig) {
    return rig::MakeInitString(rig);
}

RIG_API int16_t INITRIGCONTROL(RigControl *rig) {
    return rig::InitRigControl(rig);
}

RIG_API int16_t STOPRIGCONTROL(RigControl *rig) {
    return rig::StopRigControl(rig);
}

RIG_API int16_t WEP(int16_t) {
    return 1;
}
}
