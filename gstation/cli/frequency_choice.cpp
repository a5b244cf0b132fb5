#include "cli/frequency_choice.h"

#include <fmt/format.h>

#include "cli/options.h"
#include "data/transmitters.h"
#include "elements/catalogue.h"

namespace gstation {

namespace {

// The station file's choice for the satellite: the pin whose satellite it is.
std::string pinned(const ElementSet &satellite, const StationFile *file) {
    if (!file) return "";
    for (const auto &[selector, transmitter] : file->data.pins) {
        try {
            if (!selectSatellites({satellite}, {selector}).empty()) return transmitter;
        } catch (const std::runtime_error &) {
            // Another satellite's pin.
        }
    }
    return "";
}

}  // namespace

std::optional<FrequencyChoice> frequenciesFromList(const ElementSet &satellite,
                                                   const std::string &transmitterOption,
                                                   const StationFile *file) {
    std::string choice = transmitterOption.empty() ? pinned(satellite, file) : transmitterOption;
    TransmitterList list = loadTransmitterList();
    std::optional<Transmitter> t =
        asUsage([&] { return chooseTransmitter(list.entries, satellite, choice); });
    if (!t) return std::nullopt;
    FrequencyChoice c;
    c.downlinkHz = t->downlink();
    c.uplinkHz = t->uplink();
    c.mode = parseMode(t->mode);
    std::string why = !transmitterOption.empty() ? "as --transmitter asks"
                      : !choice.empty()          ? "as the station file's [transmitters] asks"
                                                 : "its first alive transceiver or transponder";
    if (choice.empty() && t->type != "Transceiver" && t->type != "Transponder")
        why = "its first alive transmitter (it has no transceiver or transponder)";
    c.said = printable(fmt::format("Frequencies of {} ({}): '{}' ({}) from {}, {}: {}",
                                   satellite.label(), satellite.catalogNumber, t->description,
                                   t->type, list.source, why, describeFrequencies(*t)));
    return c;
}

}  // namespace gstation
