// A radio transceiver on a serial port, through librig: two VFOs (the downlink received on
// one, the uplink sent on the other), the operating mode, and split where the family has it.
#pragma once

#include <optional>
#include <string_view>

#include "devices/device_result.h"

namespace gstation {

// Which of the two configured VFO/band selections a command is for; RigConfig says which
// vfo and bands codes of librig each one is.
enum class Vfo : unsigned char { Downlink, Uplink };

// The operating modes librig can set.
enum class Mode : unsigned char { Usb, Lsb, Cw, Fm, WideFm, Am };

// "USB", "LSB", "CW", "FM", "WFM", "AM" (case-insensitive when parsing).
std::string_view modeName(Mode mode);
std::optional<Mode> parseMode(std::string_view text);

// Calls on one transceiver must not overlap; a caller that serves several clients serialises
// them. Each call is bounded by librig's read time-out (a few seconds at most).
class Transceiver {
  public:
    virtual ~Transceiver();  // closes the port (STOPRIGCONTROL)

    // "framed", "ascii" or "rigctld".
    virtual std::string_view family() const = 0;

    // Tunes the VFO, in Hz. NotAnswering when the transceiver does not reply: the ASCII
    // family queries its status before every setting, and on the framed family, which
    // acknowledges nothing the library reports, the adapter reads the frequency back.
    virtual DeviceResult setFrequency(Vfo vfo, double hz) = 0;
    // What the transceiver reports for the VFO now (never a cached value); nullopt when it
    // does not answer.
    virtual std::optional<double> frequency(Vfo vfo) = 0;

    virtual DeviceResult setMode(Vfo vfo, Mode mode) = 0;
    // The mode last set through this object; librig has no way to read the mode.
    virtual std::optional<Mode> mode(Vfo vfo) const = 0;

    // Makes the VFO the current one (receive and transmit on it).
    virtual DeviceResult selectVfo(Vfo vfo) = 0;
    // The VFO last selected through this object (librig cannot read the selection).
    virtual std::optional<Vfo> selectedVfo() const = 0;

    // Split: receive on the downlink VFO and transmit on the uplink VFO. NotAvailable on the
    // ASCII family, which has no split command in librig.
    virtual DeviceResult setSplit(bool on) = 0;
    // The split state last set through this object; nullopt before any was set.
    virtual std::optional<bool> split() const = 0;

    // The CTCSS tone sent with the VFO's transmission, Hz (67.0 and the like). NotAvailable
    // where the device has none (librig's families).
    virtual DeviceResult setTone(Vfo vfo, double hz);
    // Whether the transmitter is on; nullopt where the device cannot tell.
    virtual std::optional<bool> transmitting();
    // True when the downlink and the uplink share one VFO (a simplex satellite), which is
    // tuned for the one or the other by transmitting().
    virtual bool singleVfo() const { return false; }
};

}  // namespace gstation
