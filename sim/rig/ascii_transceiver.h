// A transceiver of the ASCII family: it takes ";"-terminated commands, answers the status
// query "IF;" and the frequency queries "FA;" and "FB;", and keeps the state that the setting
// commands change (frequencies, VFO, mode).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "line_emulator.h"

namespace rigsim {

class AsciiTransceiver : public LineEmulator {
  public:
    AsciiTransceiver();
    ~AsciiTransceiver() override;

    // Every command received, each with its ";".
    std::vector<std::string> Commands();
    void ClearCommands();

    void SetVfoDigit(int digit);
    void SetModeDigit(int digit);
    void SetFrequencyHz(char vfo, uint64_t hz);
    uint64_t FrequencyHz(char vfo);
    int VfoDigit();
    int ModeDigit();

    // Replace the answers: nullopt answers normally, "" not at all, else this text.
    void SetStatusReply(std::optional<std::string> reply);
    void SetFrequencyReply(std::optional<std::string> reply);

    // How it takes commands: as a transceiver does; busy, answering each "?;" and taking
    // none; or only echoing each back (a looped-back line, a transceiver not listening).
    enum class Answering { Normally, Busy, Echo };
    void SetAnswering(Answering answering);

  protected:
    void OnBytes(const Bytes &chunk) override;

  private:
    void OnCommand(const std::string &command);
    std::string Status() const;

    std::vector<std::string> commands_;
    std::string partial_;
    uint64_t hzA_ = 14250000;
    uint64_t hzB_ = 7100000;
    int vfoDigit_ = 0;
    int modeDigit_ = 2;
    std::optional<std::string> statusReply_;
    std::optional<std::string> frequencyReply_;
    Answering answering_ = Answering::Normally;
};

}  // namespace rigsim
