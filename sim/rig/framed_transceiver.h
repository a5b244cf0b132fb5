// A transceiver of the framed binary family on a one-wire bus: every byte the controller sends
// comes back to it (the bus echo), and each complete frame addressed to the transceiver is
// answered: FB (accepted) for the setting commands, the frequency for the read command 03.
// It has two VFOs, A and B, selected with 07 00 and 07 01, and split (0F 01 on, 0F 00 off);
// the frequency commands act on the VFO selected.
#pragma once

#include <cstdint>
#include <vector>

#include "line_emulator.h"
#include "operator_hand.h"

namespace rigsim {

class FramedTransceiver : public LineEmulator {
  public:
    // address: the transceiver's bus address; fourByteFrequency: the 4-byte data form.
    explicit FramedTransceiver(uint8_t address = 0x58, bool fourByteFrequency = false);
    ~FramedTransceiver() override;

    // How the frequency read is answered.
    struct ReadAnswer {
        int ngFirst = 0;               // this many NG frames (FE FE E0 aa FA FD) before the reply
        bool silent = false;           // no reply at all (the echo still comes back)
        int unrelatedFirst = 0;        // frames for other stations before the reply
        bool noiseFirst = false;       // a burst of line noise, ended by FD, before the reply
        bool shortReplyFirst = false;  // a frame with the reply header but no data first
    };
    void SetReadAnswer(const ReadAnswer &answer);
    // The frequency of the selected VFO, or of VFO 'A' or 'B'.
    void SetFrequencyHz(uint32_t hz);
    uint32_t FrequencyHz();
    void SetFrequencyHz(char vfo, uint32_t hz);
    uint32_t FrequencyHz(char vfo);
    char SelectedVfo();  // 'A' or 'B'
    bool Split();
    // The operating mode byte last set with command 06.
    int ModeByte();

    static Bytes Frame(uint8_t to, uint8_t from, const Bytes &body);

    // The simulated operator's hand on the dial (see operator_hand.h), under the lock.
    template <class F>
    void WithHand(F &&f) {
        std::lock_guard<std::mutex> lock(mutex_);
        f(hand_);
    }

  protected:
    void OnBytes(const Bytes &chunk) override;

  private:
    void OnFrame(const Bytes &frame);
    Bytes FrequencyBcd() const;
    void OnSetting(uint8_t command, const Bytes &data);

    uint8_t address_;
    bool fourByte_;
    uint32_t hz_[2] = {145000000, 435000000};
    int vfo_ = 0;  // 0 A, 1 B
    bool split_ = false;
    int modeByte_ = -1;
    ReadAnswer answer_;
    Bytes partial_;
    OperatorHand hand_;
};

}  // namespace rigsim
