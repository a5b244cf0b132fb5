// The framed binary family: FE FE, the transceiver's address, the controller's E0, the
// command, its data, FD. Builders first, then the transactions.
#include <array>
#include <optional>
#include <span>

#include "commands.h"
#include "encoders.h"
#include "exchange.h"

namespace rig {
namespace {

constexpr uint8_t kPreamble = 0xFE;
constexpr uint8_t kController = 0xE0;

// Command bytes and fixed sub-commands.
constexpr uint8_t kSelect = 0x07;
constexpr uint8_t kSetFrequency = 0x05;
constexpr uint8_t kReadFrequency = 0x03;
constexpr uint8_t kSetMode = 0x06;
constexpr uint8_t kSplitDuplex = 0x0F;
constexpr uint8_t kSetOffset = 0x0D;
constexpr uint8_t kMemoryMode = 0x08;
constexpr uint8_t kNg = 0xFA;
constexpr uint8_t kSplitOn = 0x01;
constexpr uint8_t kSplitOff = 0x00;
constexpr std::array<uint8_t, 2> kMemoryModeData = {0x00, 0x0F};

// The select sub-command of each band operation, by Band.
constexpr std::array<uint8_t, 3> kBandCodes = {0xD1, 0xD0, 0xB0};

// The address 4 selects the 4-byte frequency form (in commands and in the reply).
constexpr int16_t kFourByteAddress = 4;

// The reply search: at most this many frames that are not the reply are skipped, and at most
// this many NG answers are met with the jam-and-repeat recovery; beyond either the read fails.
constexpr int kSkippedFrameLimit = 64;
constexpr int kNgRecoveryLimit = 3;

uint8_t AddressOf(const RigControl *rig) {
    return static_cast<uint8_t>(rig->RigAddress & 0xFF);
}

std::size_t FrequencyBytes(const RigControl *rig) {
    return rig->RigAddress == kFourByteAddress ? 4 : 5;
}

// FE FE aa E0 command data FD.
ByteString BuildFrame(const RigControl *rig, uint8_t command, std::span<const uint8_t> data = {}) {
    ByteString frame{kPreamble, kPreamble, AddressOf(rig), kController, command};
    frame.Append(data);
    frame.Append(kFrameEnd);
    return frame;
}

// The first five bytes of a frame from the transceiver about the given command.
std::array<uint8_t, 5> AnswerHeader(const RigControl *rig, uint8_t command) {
    return {kPreamble, kPreamble, kController, AddressOf(rig), command};
}

int16_t Send(RigControl *rig, uint8_t command, std::span<const uint8_t> data = {}) {
    return SendFrame(rig, BuildFrame(rig, command, data));
}

// The frequency in MHz from a reply: its data bytes from the last position down to the first
// after the command, two decimal digits a byte. A nibble above 9 is no decimal digit: the
// frame is no reading.
std::optional<double> DecodeFrequency(const ByteString &reply, std::size_t dataBytes) {
    double hertz = 0.0;
    for (std::size_t i = 5 + dataBytes; i-- > 5;) {
        const int high = reply[i] >> 4, low = reply[i] & 0x0F;
        if (high > 9 || low > 9) return std::nullopt;
        hertz = hertz * 100.0 + static_cast<double>(high * 10 + low);
    }
    return hertz / 1000000.0;
}

// ---- the family's operations ----

int16_t SelectBand(RigControl *rig, Band band, int16_t bands) {
    if (bands != kSelectBands) return 0;
    const uint8_t code = kBandCodes[static_cast<std::size_t>(band)];
    return Send(rig, kSelect, std::array{code});
}

int16_t SelectVfo(RigControl *rig, int16_t vfo) {
    return Send(rig, kSelect, std::array{static_cast<uint8_t>(vfo & 0xFF)});
}

int16_t SetFrequency(RigControl *rig, double megahertz, int16_t vfo, int16_t bands) {
    const std::optional<Bcd5> bcd = FrequencyToBcd(megahertz);
    if (!bcd) return -1;
    if (const int16_t result = SetVfo(rig, vfo, bands); result != 0) return result;
    return Send(rig, kSetFrequency, std::span(bcd->data(), FrequencyBytes(rig)));
}

int16_t GetFrequency(RigControl *rig, int16_t vfo, int16_t bands) {
    if (bands >= 0) {
        if (const int16_t result = SetVfo(rig, vfo, bands); result != 0) return result;
    }
    // Discard what the transceiver said to the selection, then ask once.
    WaitMilliseconds(kTickMilliseconds);
    FlushInput(rig);
    const ByteString request = BuildFrame(rig, kReadFrequency);
    if (!WriteBytes(rig, request)) return -1;

    const auto replyHeader = AnswerHeader(rig, kReadFrequency);
    ByteString ngAnswer;  // FE FE E0 aa FA FD: the transceiver did not take the request
    ngAnswer.Append(AnswerHeader(rig, kNg));
    ngAnswer.Append(kFrameEnd);
    const std::size_t dataBytes = FrequencyBytes(rig);
    int skipped = 0;
    int recoveries = 0;
    // Bounded: every pass reads one frame (or times out), the skipped frames and the NG
    // recoveries are both counted against their limits, and the call's wall-time bound ends
    // every read once it has passed.
    for (;;) {
        const ByteString frame = ReadFrame(rig);
        if (frame == kTimeout) return -1;
        if (frame.StartsWith(replyHeader) && frame.size() >= 6 + dataBytes) {
            const std::optional<double> megahertz = DecodeFrequency(frame, dataBytes);
            if (!megahertz) return -1;
            rig->Frequency = *megahertz;
            return 0;
        }
        if (frame == ngAnswer) {
            if (++recoveries > kNgRecoveryLimit) return -1;
            SendJam(rig);
            WaitMilliseconds(kTickMilliseconds);
            FlushInput(rig);
            if (!WriteBytes(rig, request)) return -1;
            continue;
        }
        // The echo of our request, a frame for someone else, or a reply too short for its
        // data: not the reply.
        if (++skipped > kSkippedFrameLimit) return -1;
    }
}

int16_t SetMode(RigControl *rig, int16_t mode) {
    const std::optional<ModeCodes> codes = ModeOf(mode);
    if (!codes) return 0;
    return Send(rig, kSetMode, std::array{codes->framedByte});
}

int16_t SetVfoMode(RigControl *rig, int16_t setting) {
    return Send(rig, kSplitDuplex, std::array{setting == 1 ? kSplitOn : kSplitOff});
}

int16_t SetDuplexMode(RigControl *rig, int16_t duplex) {
    return Send(rig, kSplitDuplex, std::array{static_cast<uint8_t>(duplex & 0xFF)});
}

int16_t SetOffset(RigControl *rig, double megahertz) {
    const std::optional<Bcd3> bcd = OffsetToBcd(megahertz);
    if (!bcd) return -1;
    return Send(rig, kSetOffset, *bcd);
}

// The dial lock has no command in this family.
int16_t LockDial(RigControl *, int16_t) {
    return 0;
}

// Written once and never repeated, whatever the acknowledgement reports.
int16_t SetMemoryMode(RigControl *rig) {
    FlushInput(rig);
    if (!WriteBytes(rig, BuildFrame(rig, kMemoryMode, kMemoryModeData))) return -1;
    return AwaitAck(rig);
}

}  // namespace

const CommandSet kFramedCommands = {
    .selectBand = SelectBand,
    .selectVfo = SelectVfo,
    .setFrequency = SetFrequency,
    .getFrequency = GetFrequency,
    .setMode = SetMode,
    .setVfoMode = SetVfoMode,
    .setDuplexMode = SetDuplexMode,
    .setOffset = SetOffset,
    .lockDial = LockDial,
    .setMemoryMode = SetMemoryMode,
};

}  // namespace rig
