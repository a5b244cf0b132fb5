// Polar azimuth/elevation sky chart of passes, as SVG.
#pragma once

#include <string>
#include <vector>

#include "prediction/passes.h"
#include "reports/text_safety.h"
#include "reports/time_display.h"

namespace gstation {

struct ChartPass {
    std::string label;  // satellite name
    Pass pass;
    std::vector<SkyPoint> track;  // from AOS to LOS
};

struct ChartStyle {
    std::string title;
    TimeDisplay times;  // how the labels and the legend show times
    Horizon horizon;    // drawn (shaded below it) when it is not the plain 0 degrees
};

// North up, east to the right, the zenith in the middle and the horizon on the outer circle;
// rings at 30 and 60 degrees of elevation. Each pass: its track in a colour of its own (12
// colour-blind-safe colours, then the same dashed), AOS (dot), TCA (diamond, with the pass's
// number from the legend) and LOS (square) marked, and time ticks along the track (every
// minute when the longest pass lasts up to 40 minutes, sparser for longer ones). Labels are placed
// where they cover no other text or mark, or left out (the legend below has every time).
std::string skyChartSvg(const std::vector<ChartPass> &passes, const ChartStyle &style);

// The seconds between time ticks on a chart whose longest pass lasts this long.
double tickInterval(double duration);

}  // namespace gstation
