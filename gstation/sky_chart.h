// Polar azimuth/elevation sky chart of passes, as SVG.
#pragma once

#include <string>
#include <vector>

#include "passes.h"

namespace gstation {

struct ChartPass {
    std::string label;  // satellite name
    Pass pass;
    std::vector<SkyPoint> track;  // from AOS to LOS
};

// North up, east to the right, the zenith in the middle and the horizon on the
// outer circle; rings at 30 and 60 degrees of elevation; one track per pass with
// its AOS and LOS marked and timed (UTC).
std::string skyChartSvg(const std::vector<ChartPass> &passes, const std::string &title);

// Text made safe for XML character data and attribute values.
std::string xmlEscape(const std::string &text);

}  // namespace gstation
