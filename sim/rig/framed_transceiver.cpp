#include "framed_transceiver.h"

namespace rigsim {
namespace {

constexpr uint8_t kController = 0xE0;
constexpr uint8_t kEnd = 0xFD;
constexpr uint8_t kOk = 0xFB;
constexpr uint8_t kNg = 0xFA;

}  // namespace

FramedTransceiver::FramedTransceiver(uint8_t address, bool fourByteFrequency)
    : address_(address), fourByte_(fourByteFrequency) {
    Start();
}

FramedTransceiver::~FramedTransceiver() {
    Stop();
}

void FramedTransceiver::SetReadAnswer(const ReadAnswer &answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
}

void FramedTransceiver::SetFrequencyHz(uint32_t hz) {
    std::lock_guard<std::mutex> lock(mutex_);
    hz_[vfo_] = hz;
}

uint32_t FramedTransceiver::FrequencyHz() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return hz_[vfo_];
}

void FramedTransceiver::SetFrequencyHz(char vfo, uint32_t hz) {
    std::lock_guard<std::mutex> lock(mutex_);
    hz_[vfo == 'B' ? 1 : 0] = hz;
}

uint32_t FramedTransceiver::FrequencyHz(char vfo) {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return hz_[vfo == 'B' ? 1 : 0];
}

char FramedTransceiver::SelectedVfo() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return vfo_ == 1 ? 'B' : 'A';
}

bool FramedTransceiver::Split() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return split_;
}

int FramedTransceiver::ModeByte() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return modeByte_;
}

Bytes FramedTransceiver::Frame(uint8_t to, uint8_t from, const Bytes &body) {
    Bytes frame;
    frame.reserve(body.size() + 5);
    for (uint8_t b : {uint8_t{0xFE}, uint8_t{0xFE}, to, from})
        frame.push_back(b);
    for (uint8_t b : body)
        frame.push_back(b);
    frame.push_back(kEnd);
    return frame;
}

Bytes FramedTransceiver::FrequencyBcd() const {
    Bytes bcd;
    uint32_t value = hz_[vfo_];
    for (int i = 0; i < (fourByte_ ? 4 : 5); ++i) {
        const uint32_t units = value % 10;
        value /= 10;
        const uint32_t tens = value % 10;
        value /= 10;
        bcd.push_back(static_cast<uint8_t>(tens * 16 + units));
    }
    return bcd;
}

void FramedTransceiver::OnBytes(const Bytes &chunk) {
    Send(chunk);  // the bus echo
    for (uint8_t b : chunk) {
        partial_.push_back(b);
        if (b == kEnd) {
            OnFrame(partial_);
            partial_.clear();
        }
    }
}

void FramedTransceiver::OnSetting(uint8_t command, const Bytes &data) {
    if (command == 0x05 && !data.empty()) {
        uint32_t hz = 0;
        for (auto it = data.rbegin(); it != data.rend(); ++it) {
            hz = hz * 100 + static_cast<uint32_t>((*it >> 4) * 10 + (*it & 0x0F));
        }
        const uint32_t previous = hz_[vfo_];
        hz_[vfo_] = hz;
        hand_.AfterSet(vfo_, previous, [this](int vfo, int64_t by) {
            hz_[vfo & 1] = static_cast<uint32_t>(static_cast<int64_t>(hz_[vfo & 1]) + by);
        });
    }
    if (command == 0x06 && data.size() == 1) modeByte_ = data[0];
    // 07 00 and 07 01 pick the VFO; the band selections (D0, D1, B0) leave it alone.
    if (command == 0x07 && data.size() == 1 && data[0] <= 1) vfo_ = data[0];
    if (command == 0x0F && data.size() == 1 && data[0] <= 1) split_ = data[0] == 1;
}

void FramedTransceiver::OnFrame(const Bytes &raw) {
    // Jam bytes and noise before the preamble are not part of the frame.
    std::size_t start = 0;
    while (start + 1 < raw.size() && !(raw[start] == 0xFE && raw[start + 1] == 0xFE))
        ++start;
    const Bytes frame(raw.begin() + static_cast<long>(start), raw.end());
    if (frame.size() < 6 || frame[2] != address_ || frame[3] != kController) return;
    const uint8_t command = frame[4];
    const Bytes data(frame.begin() + 5, frame.end() - 1);
    hand_.BeforeCommand(
        [this](int vfo, int64_t by) {
            hz_[vfo & 1] = static_cast<uint32_t>(static_cast<int64_t>(hz_[vfo & 1]) + by);
        },
        command == 0x03 ? std::optional<int>(vfo_) : std::nullopt);

    if (command != 0x03) {
        OnSetting(command, data);
        Send(Frame(kController, address_, {kOk}));
        return;
    }

    if (answer_.ngFirst > 0) {
        --answer_.ngFirst;
        Send(Frame(kController, address_, {kNg}));
        return;
    }
    if (answer_.silent) return;
    for (int i = 0; i < answer_.unrelatedFirst; ++i) {
        Send(Frame(0x00, static_cast<uint8_t>(0x60 + i % 16), {0x00, 0x01, 0x02}));
    }
    if (answer_.noiseFirst) Send(Bytes{0x00, 0xFE, 0x13, 0x11, 0xE0, 0x0A, 0x0D, ';', kEnd});
    if (answer_.shortReplyFirst) Send(Frame(kController, address_, {0x03}));
    Bytes body = FrequencyBcd();
    if (const std::optional<uint64_t> stale = hand_.StaleAnswer(vfo_)) {
        const uint32_t now = hz_[vfo_];
        hz_[vfo_] = static_cast<uint32_t>(*stale);
        body = FrequencyBcd();
        hz_[vfo_] = now;
    }
    body.insert(body.begin(), 0x03);
    Send(Frame(kController, address_, body));
}

}  // namespace rigsim
