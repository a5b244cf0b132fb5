// The ASCII family: two letters, an optional run of digits and ";". Every command is written
// on its own and followed by one tick; the status query "IF;" lets SETVFO and SETRIGMODE leave
// out what is already in place. Builders first, then the transactions.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "commands.h"
#include "encoders.h"
#include "exchange.h"

namespace rig {
namespace {

constexpr std::string_view kStatusQuery = "IF;";
constexpr std::string_view kAutoInformationOff = "AI0;";
constexpr std::string_view kLinearTransverterOff = "LT0;";
constexpr std::string_view kScanOff = "SC0;";
constexpr std::string_view kLockOn = "LK1;";
constexpr std::string_view kLockOff = "LK0;";

// The receiver command of each band operation, by Band; MAINTOSUB has none.
constexpr std::array<std::string_view, 3> kBandCommands = {"DC1;", "DC0;", ""};

// RigModel 4 selects the VFO with FR and FT; RigModel 1 sends its VFO and mode commands on
// every call, whatever the status says.
constexpr int16_t kReceiveTransmitModel = 4;
constexpr int16_t kUnconditionalModel = 1;

// The mode and VFO characters of the status reply, counted from 1.
constexpr std::size_t kModeCharacter = 30;
constexpr std::size_t kVfoCharacter = 31;

// ---- builders ----

// letters, argument, ";".
ByteString Command(std::string_view letters, std::string_view argument = {}) {
    ByteString command = ByteString::FromText(letters);
    command.Append(argument);
    command.Append(kReplyEnd);
    return command;
}

// The character whose code is 48 plus the value (its low byte, for values past the digits).
char DigitOf(int16_t value) {
    return static_cast<char>(static_cast<uint8_t>('0' + value));
}

// The frequency commands name VFO A or B by letter: 65 plus vfo, values above 1 lowered by 2.
// vfo 15 (no selection) has no letter.
std::optional<char> FrequencyLetter(int16_t vfo) {
    if (vfo == kCurrentVfo) return std::nullopt;
    const int16_t lowered = vfo > 1 ? static_cast<int16_t>(vfo - 2) : vfo;
    return static_cast<char>(static_cast<uint8_t>('A' + lowered));
}

// A frequency reply carries at most as many digits as a frequency command.
constexpr std::size_t kMaximumFrequencyDigits = std::tuple_size_v<Digits11>;

// The frequency in MHz from a reply such as FA00014250000;: the command's own two letters,
// 1 to 11 decimal digits and ";". Anything else (the busy answer "?;", an echo "FA;", a sign,
// the answer to another command, a line cut short without its ";") is not a reading.
std::optional<double> DecodeFrequency(const ByteString &reply, std::string_view letters) {
    const std::string_view text = reply.text();
    if (!text.starts_with(letters) || !text.ends_with(static_cast<char>(kReplyEnd))) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(letters.size(), text.size() - letters.size() - 1);
    if (digits.empty() || digits.size() > kMaximumFrequencyDigits) return std::nullopt;
    double hertz = 0.0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        hertz = hertz * 10.0 + static_cast<double>(c - '0');
    }
    return hertz / 1000000.0;
}

// ---- transactions ----

// Both false when the line did not take the command (it died): the operation fails.
bool Send(RigControl *rig, const ByteString &command) {
    const bool written = WriteBytes(rig, command);
    WaitMilliseconds(kTickMilliseconds);
    return written;
}

bool FlushAndSend(RigControl *rig, const ByteString &command) {
    FlushInput(rig);
    return Send(rig, command);
}

struct Status {
    int16_t modeDigit;
    int16_t vfoDigit;
};

// The status from a reply such as IF00014250000...;: the query's own letters, a digit as
// its mode and as its VFO character, and its ";" after them. Anything else (the busy answer
// "?;", an echo "IF;", ";" alone, the answer to another command, a line cut short) is no
// status: the transceiver has not said where it is, so nothing set after it counts.
std::optional<Status> DecodeStatus(const ByteString &reply) {
    const std::string_view text = reply.text();
    const std::string_view letters = kStatusQuery.substr(0, 2);
    if (!text.starts_with(letters) || !text.ends_with(static_cast<char>(kReplyEnd)) ||
        text.size() <= kVfoCharacter) {
        return std::nullopt;
    }
    const char mode = text[kModeCharacter - 1], vfo = text[kVfoCharacter - 1];
    if (mode < '0' || mode > '9' || vfo < '0' || vfo > '9') return std::nullopt;
    return Status{static_cast<int16_t>(mode - '0'), static_cast<int16_t>(vfo - '0')};
}

// "IF;" and its reply, or nothing when the reply timed out or is no status.
std::optional<Status> QueryStatus(RigControl *rig) {
    if (!FlushAndSend(rig, ByteString::FromText(kStatusQuery))) return std::nullopt;
    return DecodeStatus(ReadReply(rig));
}

// ---- the family's operations ----

int16_t SelectBand(RigControl *rig, Band band, int16_t bands) {
    const std::string_view command = kBandCommands[static_cast<std::size_t>(band)];
    if (bands != kSelectBands || command.empty()) return 0;
    return Send(rig, ByteString::FromText(command)) ? 0 : -1;  // no flush before it
}

int16_t SelectVfo(RigControl *rig, int16_t vfo) {
    const std::optional<Status> status = QueryStatus(rig);
    if (!status) return -1;
    const char digit[] = {DigitOf(vfo), '\0'};
    const bool differs = status->vfoDigit != vfo;
    bool written = true;
    if (rig->RigModel == kReceiveTransmitModel) {
        if (differs) {
            written =
                FlushAndSend(rig, Command("FR", digit)) && FlushAndSend(rig, Command("FT", digit));
        }
    } else if (rig->RigModel == kUnconditionalModel || differs) {
        written = FlushAndSend(rig, Command("FN", digit));
    }
    written = written && FlushAndSend(rig, ByteString::FromText(kAutoInformationOff)) &&
              FlushAndSend(rig, ByteString::FromText(kLinearTransverterOff));
    return written ? 0 : -1;
}

int16_t SetFrequency(RigControl *rig, double megahertz, int16_t vfo, int16_t bands) {
    const std::optional<Digits11> digits = FrequencyToDigits(megahertz);
    const std::optional<char> letter = FrequencyLetter(vfo);
    if (!digits || !letter) return -1;
    if (const int16_t result = SetVfo(rig, vfo, bands); result != 0) return result;
    FlushInput(rig);
    FlushInput(rig);
    const char name[] = {'F', *letter, '\0'};
    return Send(rig, Command(name, std::string_view(digits->data(), digits->size()))) ? 0 : -1;
}

int16_t GetFrequency(RigControl *rig, int16_t vfo, int16_t bands) {
    const std::optional<char> letter = FrequencyLetter(vfo);
    if (!letter) return -1;
    if (bands >= 0) {
        if (const int16_t result = SetVfo(rig, vfo, bands); result != 0) return result;
    }
    const char name[] = {'F', *letter, '\0'};
    if (!FlushAndSend(rig, Command(name))) return -1;
    const std::optional<double> megahertz = DecodeFrequency(ReadReply(rig), name);
    if (!megahertz) return -1;
    rig->Frequency = *megahertz;
    return 0;
}

int16_t SetMode(RigControl *rig, int16_t mode) {
    const std::optional<ModeCodes> codes = ModeOf(mode);
    if (!codes) return 0;
    const bool cwDigit3 = mode == kAlternateCwMode &&
                          std::find(kModelsWithCwDigit3.begin(), kModelsWithCwDigit3.end(),
                                    rig->RigModel) != kModelsWithCwDigit3.end();
    const char digit[] = {cwDigit3 ? '3' : codes->asciiDigit, '\0'};
    const std::optional<Status> status = QueryStatus(rig);
    if (!status) return -1;
    if (rig->RigModel == kUnconditionalModel || status->modeDigit != digit[0] - 48) {
        if (!FlushAndSend(rig, Command("MD", digit))) return -1;
    }
    return 0;
}

// The setting is not used by this family: auto-information and scan are turned off.
int16_t SetVfoMode(RigControl *rig, int16_t) {
    const bool written = FlushAndSend(rig, ByteString::FromText(kAutoInformationOff)) &&
                         FlushAndSend(rig, ByteString::FromText(kScanOff));
    return written ? 0 : -1;
}

int16_t LockDial(RigControl *rig, int16_t lock) {
    const bool written =
        FlushAndSend(rig, ByteString::FromText((lock & 0xFF) != 0 ? kLockOn : kLockOff));
    return written ? 0 : -1;
}

}  // namespace

// Duplex, offset and memory mode have no commands in this family.
const CommandSet kAsciiCommands = {
    .selectBand = SelectBand,
    .selectVfo = SelectVfo,
    .setFrequency = SetFrequency,
    .getFrequency = GetFrequency,
    .setMode = SetMode,
    .setVfoMode = SetVfoMode,
    .setDuplexMode = [](RigControl *, int16_t) -> int16_t { return -1; },
    .setOffset = [](RigControl *, double) -> int16_t { return -1; },
    .lockDial = LockDial,
    .setMemoryMode = [](RigControl *) -> int16_t { return -1; },
};

}  // namespace rig
