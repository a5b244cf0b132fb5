#include "ascii_transceiver.h"

#include <cstdio>

namespace rigsim {
namespace {

std::string Digits11(uint64_t hz) {
    char text[16];
    std::snprintf(text, sizeof text, "%011llu", static_cast<unsigned long long>(hz));
    return text;
}

bool AllDigits(const std::string &s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return !s.empty();
}

}  // namespace

AsciiTransceiver::AsciiTransceiver() {
    Start();
}

AsciiTransceiver::~AsciiTransceiver() {
    Stop();
}

std::vector<std::string> AsciiTransceiver::Commands() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void AsciiTransceiver::ClearCommands() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

void AsciiTransceiver::SetVfoDigit(int digit) {
    std::lock_guard<std::mutex> lock(mutex_);
    vfoDigit_ = digit;
}

void AsciiTransceiver::SetModeDigit(int digit) {
    std::lock_guard<std::mutex> lock(mutex_);
    modeDigit_ = digit;
}

void AsciiTransceiver::SetFrequencyHz(char vfo, uint64_t hz) {
    std::lock_guard<std::mutex> lock(mutex_);
    (vfo == 'B' ? hzB_ : hzA_) = hz;
}

uint64_t AsciiTransceiver::FrequencyHz(char vfo) {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return vfo == 'B' ? hzB_ : hzA_;
}

int AsciiTransceiver::VfoDigit() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return vfoDigit_;
}

int AsciiTransceiver::ModeDigit() {
    Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    return modeDigit_;
}

void AsciiTransceiver::SetStatusReply(std::optional<std::string> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    statusReply_ = std::move(reply);
}

void AsciiTransceiver::SetFrequencyReply(std::optional<std::string> reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    frequencyReply_ = std::move(reply);
}

void AsciiTransceiver::SetAnswering(Answering answering) {
    std::lock_guard<std::mutex> lock(mutex_);
    answering_ = answering;
}

void AsciiTransceiver::OnBytes(const Bytes &chunk) {
    for (uint8_t b : chunk) {
        partial_.push_back(static_cast<char>(b));
        if (b == ';') {
            commands_.push_back(partial_);
            OnCommand(partial_);
            partial_.clear();
        }
    }
}

// The status reply: IF, frequency (11), step (4), RIT/XIT offset (6), RIT, XIT, bank (3),
// TX/RX, mode (character 30), VFO (character 31), scan, split, tone, tone number (2), shift.
std::string AsciiTransceiver::Status() const {
    const uint64_t hz = vfoDigit_ == 1 ? hzB_ : hzA_;
    return "IF" + Digits11(hz) + "0010" + "+00000" + "0" + "0" + "000" + "0" +
           std::to_string(modeDigit_) + std::to_string(vfoDigit_) + "0" + "0" + "0" + "00" + "0" +
           ";";
}

void AsciiTransceiver::OnCommand(const std::string &command) {
    if (answering_ == Answering::Busy) return Send("?;");
    if (answering_ == Answering::Echo) return Send(command);
    const std::string name = command.substr(0, command.size() < 2 ? command.size() : 2);
    const std::string argument = command.size() > 3 ? command.substr(2, command.size() - 3) : "";
    if (command == "IF;") {
        if (!statusReply_) {
            Send(Status());
        } else if (!statusReply_->empty()) {
            Send(*statusReply_);
        }
    } else if (command == "FA;" || command == "FB;") {
        if (!frequencyReply_) {
            Send(name + Digits11(command[1] == 'B' ? hzB_ : hzA_) + ";");
        } else if (!frequencyReply_->empty()) {
            Send(*frequencyReply_);
        }
    } else if ((name == "FA" || name == "FB") && argument.size() == 11 && AllDigits(argument)) {
        (name == "FB" ? hzB_ : hzA_) = std::stoull(argument);
    } else if ((name == "FR" || name == "FN") && argument.size() == 1 && AllDigits(argument)) {
        vfoDigit_ = argument[0] - '0';
    } else if (name == "MD" && argument.size() == 1 && AllDigits(argument)) {
        modeDigit_ = argument[0] - '0';
    }
}

}  // namespace rigsim
