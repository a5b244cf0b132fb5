// The rigctld-compatible daemon: the subset Doppler-tracking clients use (gpredict's radio
// controller, rigctl -m 2), answered from a transceiver. Every call on the transceiver is
// serialised here.
//
//   F hz / f        set_freq / get_freq              the current VFO, Hz
//   V vfo / v       set_vfo / get_vfo                VFOA (Main, RX) is the downlink VFO,
//                                                    VFOB (Sub, TX) the uplink VFO
//   M mode pb / m   set_mode / get_mode              USB LSB CW FM WFM AM; the passband
//                                                    is taken and answered as 0 (normal)
//   S on vfo / s    set_split_vfo / get_split_vfo    split, transmitting on the VFO named,
//                                                    the one that is not the current VFO
//   I hz / i        set_split_freq / get_split_freq  the transmit VFO of split, Hz
//   C tenths        set_ctcss_tone                   the tone, tenths of a hertz
//   t               get_ptt                          the transmit state, where it can be read
//   \chk_vfo, \get_lock_mode (0: never locked), \get_powerstat (1), \dump_state,
//   _ (get_info), q; every other command of Hamlib's rigctld answers RPRT -11, a command it
//   does not know either goes unanswered.
//
// A get answers what the transceiver reports (the frequencies); where librig cannot read a
// setting back (mode, VFO selection, split) it answers the setting last made through this
// daemon, and before any RPRT -11 (the mode: NONE, since clients read it before setting it). A
// command the family cannot carry answers RPRT -11, a transceiver that does not answer RPRT -5.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "daemons/hamlib_protocol.h"
#include "devices/transceiver.h"

namespace gstation::daemons {

std::span<const hamlib::CommandEntry> rigctldCommands();

std::vector<std::string> rigctldDumpState();

// The VFO a client names: VFOA, Main, MainA, RX, A (downlink) or VFOB, Sub, SubA, TX, B
// (uplink), in any case; currVFO is `current`.
std::optional<Vfo> parseVfoName(std::string_view name, Vfo current);

class RigService {
  public:
    explicit RigService(Transceiver &transceiver) : transceiver_(transceiver) {}

    // Answers one found command (for CommandDispatcher).
    hamlib::Reply run(const hamlib::CommandEntry &entry, const hamlib::Request &request);

  private:
    hamlib::Reply setFrequency(Vfo vfo, const std::string &hz);
    hamlib::Reply frequency(Vfo vfo);
    hamlib::Reply setVfo(const std::string &name);
    hamlib::Reply vfo();
    hamlib::Reply setMode(const std::string &name);
    hamlib::Reply mode();
    hamlib::Reply setSplit(const std::string &on, const std::string &txVfo);
    hamlib::Reply split();
    hamlib::Reply setTone(const std::string &tenths);
    hamlib::Reply transmitting();

    Transceiver &transceiver_;
    std::mutex mutex_;  // every call on the transceiver, and current_
    Vfo current_ = Vfo::Downlink;
    Vfo txVfo_ = Vfo::Uplink;  // where split transmits (and I and i tune)
};

}  // namespace gstation::daemons
