// Position read-out: the A/D select cycles and the two ways of turning a count into degrees.
#include "readout.h"

#include <array>
#include <span>

#include "arithmetic.h"
#include "port_access.h"

namespace rotator {
namespace {

// Select bytes of each cycle, written back to back. Bit 64 marks the azimuth; bits 1, 2, 4
// and 8 are clear in all of them, so a cycle switches the direction lines off.
constexpr std::array<uint8_t, 4> kAzimuthCycle{0x40, 0x60, 0x70, 0x40};
constexpr std::array<uint8_t, 3> kElevationCycle{0x20, 0x30, 0x00};
// Iterations the converter needs to settle before its count is valid.
constexpr int32_t kSettleWait = 100;

uint16_t AdCycle(uint16_t controlPort, uint16_t dataPort, std::span<const uint8_t> select) {
    for (const uint8_t value : select)
        WritePortByte(controlPort, value);
    BusyWait(kSettleWait);
    return ReadPortByte(dataPort);
}

// (count - min) x span / (max - min), each difference a 16-bit signed integer.
double Interpolate(uint16_t count, int16_t minCount, int16_t maxCount, double span) {
    return static_cast<double>(Difference16(count, minCount)) * span /
           static_cast<double>(Difference16(maxCount, minCount));
}

// (count - zero) x gain as a 16-bit product, then / divisor x scale + offset in reals.
double GainReading(uint16_t count, int16_t zeroCount, int16_t gain, int16_t divisor, double scale,
                   double offset) {
    const auto product = static_cast<int16_t>(Difference16(count, zeroCount) * gain);
    return static_cast<double>(product) / static_cast<double>(divisor) * scale + offset;
}

}  // namespace

uint16_t AzimuthAdCycle(uint16_t controlPort, uint16_t dataPort) {
    return AdCycle(controlPort, dataPort, kAzimuthCycle);
}

uint16_t ElevationAdCycle(uint16_t controlPort, uint16_t dataPort) {
    return AdCycle(controlPort, dataPort, kElevationCycle);
}

}  // namespace rotator

using namespace rotator;

extern "C" {

ROTATOR_API int16_t REQUESTAZIMUTHAD(RotatorControl *control) {
    control->AzCount = AzimuthAdCycle(control->ControlPort, control->DataPort);
    // The turn starts at 180 degrees: the count range maps onto 180..360, 0..180.
    const double raw = Interpolate(control->AzCount, control->AzMinCount, control->AzMaxCount, 360);
    control->Azimuth = raw < 180 ? raw + 180 : raw - 180;
    return 0;
}

ROTATOR_API int16_t REQUESTELEVATIONAD(RotatorControl *control) {
    control->ElCount = ElevationAdCycle(control->ControlPort, control->DataPort);
    control->Elevation =
        Interpolate(control->ElCount, control->ElMinCount, control->ElMaxCount, 90);
    return 0;
}

ROTATOR_API int16_t GETAZIMUTHDATA(RotatorData *data) {
    data->AzCount = AzimuthAdCycle(data->ControlPort, data->DataPort);
    data->Azimuth = GainReading(data->AzCount, data->AzZeroCount, data->AzGain, data->AzDivisor,
                                data->AzScale, data->AzOffset);
    return 0;
}

ROTATOR_API int16_t GETELEVATIONDATA(RotatorData *data) {
    data->ElCount = ElevationAdCycle(data->ControlPort, data->DataPort);
    data->Elevation = GainReading(data->ElCount, data->ElZeroCount, data->ElGain, data->ElDivisor,
                                  data->ElScale, data->ElOffset);
    return 0;
}
}
