#include "devices/transceiver.h"

#include <array>
#include <cctype>
#include <utility>

namespace gstation {
namespace {

constexpr std::array<std::pair<Mode, std::string_view>, 6> kModeNames{{
    {Mode::Usb, "USB"},
    {Mode::Lsb, "LSB"},
    {Mode::Cw, "CW"},
    {Mode::Fm, "FM"},
    {Mode::WideFm, "WFM"},
    {Mode::Am, "AM"},
}};

bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view modeName(Mode mode) {
    for (const auto &[m, name] : kModeNames) {
        if (m == mode) return name;
    }
    return "?";
}

std::optional<Mode> parseMode(std::string_view text) {
    for (const auto &[m, name] : kModeNames) {
        if (sameLetters(text, name)) return m;
    }
    return std::nullopt;
}

Transceiver::~Transceiver() = default;

DeviceResult Transceiver::setTone(Vfo, double) {
    return DeviceResult::notAvailable();
}

std::optional<bool> Transceiver::transmitting() {
    return std::nullopt;
}

}  // namespace gstation
