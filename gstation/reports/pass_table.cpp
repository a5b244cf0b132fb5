// The readable pass table: its layout from what its rows need, the rows and the notes.
#include <fmt/format.h>
#include <string>

#include "reports/report.h"
#include "reports/report_parts.h"
#include "reports/text_safety.h"

namespace gstation {

PassLayout layoutFor(const ReportContext &c, const PassResult &r,
                     const std::vector<PassDetails> &details) {
    PassLayout l;
    l.numberWidth = std::to_string(r.passes.size()).size();
    for (const Pass &p : r.passes) {
        l.datedTca = l.datedTca || !c.times.sameDate(p.tca, p.aos);
        l.datedLos = l.datedLos || !c.times.sameDate(p.los, p.aos);
        l.cutAtStart = l.cutAtStart || p.risesBeforeWindow;
        l.cutAtEnd = l.cutAtEnd || p.setsAfterWindow;
    }
    l.details = c.withDetails || !details.empty();
    l.countdown = c.countdown;
    l.downlink = c.withDetails && c.radio.downlinkMHz.has_value();
    l.uplink = c.withDetails && c.radio.uplinkMHz.has_value();
    for (const PassDetails &d : details) {
        l.downlink = l.downlink || d.downlink.has_value();
        l.uplink = l.uplink || d.uplink.has_value();
    }
    return l;
}

namespace {

// The station of a pass, as the first column of a table row when there are several.
std::string stationColumn(const ReportContext &c, std::size_t station) {
    return manyStations(c) ? column(c.stations.at(station), 16) + " " : std::string();
}

// The width of a TCA or LOS column whose times carry their date ("01-22 00:05:12").
constexpr int kDatedWidth = 14;

// A TCA or LOS time, with its month and day where the column carries dates and they differ
// from the AOS's (the AOS column has the year).
std::string laterTime(const ReportContext &c, UnixTime aos, UnixTime t, bool dated) {
    if (!dated || c.times.sameDate(t, aos)) return c.times.clock(t);
    return c.times.dateTime(t).substr(5);
}

// The width of a dial cell: " 437.809895   +9895".
constexpr int kDialWidth = 19;

// The frequencies to dial at AOS, TCA and LOS, MHz, each with its shift in Hz beside it:
// the downlink's to listen on (`sign` +1: nominal plus the shift received), the uplink's to
// transmit on (`sign` -1: nominal less the shift the satellite receives).
std::string dialCells(const std::optional<DopplerShifts> &d, std::optional<double> mhz,
                      double sign) {
    if (!d || !mhz)
        return fmt::format(" {:>{}} {:>{}} {:>{}}", "-", kDialWidth, "-", kDialWidth, "-",
                           kDialWidth);
    std::string out;
    for (double shift : {d->aos, d->tca, d->los})
        out += fmt::format(" {:>{}}",
                           fmt::format("{:11.6f} {:+7.0f}", *mhz + sign * shift / 1e6, shift),
                           kDialWidth);
    return out;
}

std::string passHeader(const ReportContext &c, const PassLayout &l) {
    std::string zone = c.times.zoneName(c.from);
    std::string out = fmt::format("{:>{}} ", "#", l.numberWidth);
    if (manyStations(c)) out += fmt::format("{:<16} ", "Station");
    out += fmt::format("{:<22} {:>7}  {:<20} {:>6}  {:<{}} {:>6}  {:<{}} {:>6} {:>8}", "Satellite",
                       "Catalog", fmt::format("AOS ({})", zone), "AOS az", "TCA",
                       l.datedTca ? kDatedWidth : 8, "Max el", "LOS",
                       l.datedLos ? kDatedWidth + 1 : 9, "LOS az", "Duration");
    if (l.countdown) out += fmt::format(" {:>9}", "Starts");
    if (l.details) out += fmt::format(" {:>6}", "Sun el");
    if (l.downlink)
        out += fmt::format(" {:>{}} {:>{}} {:>{}}", "Listen AOS", kDialWidth, "Listen TCA",
                           kDialWidth, "Listen LOS", kDialWidth);
    if (l.uplink)
        out += fmt::format(" {:>{}} {:>{}} {:>{}}", "Transmit AOS", kDialWidth, "Transmit TCA",
                           kDialWidth, "Transmit LOS", kDialWidth);
    return out + "  Visible\n";
}

std::string passRow(const ReportContext &c, const PassLayout &l, std::size_t n, const Pass &p,
                    const PassDetails *d) {
    const ElementSet &s = setOf(c, p.satellite);
    std::string aos = c.times.dateTime(p.aos) + (p.risesBeforeWindow ? "<" : " ");
    std::string los = laterTime(c, p.aos, p.los, l.datedLos) + (p.setsAfterWindow ? ">" : " ");
    std::string out = fmt::format("{:>{}} {}", n, l.numberWidth, stationColumn(c, p.station));
    out += fmt::format("{} {:>7}  {:<20} {:6.1f}  {:<{}} {:6.1f}  {:<{}} {:6.1f} {:>8}",
                       column(s.label(), 22), catalogText(s.catalogNumber), aos, p.aosAzimuth,
                       laterTime(c, p.aos, p.tca, l.datedTca), l.datedTca ? kDatedWidth : 8,
                       p.maxElevation, los, l.datedLos ? kDatedWidth + 1 : 9, p.losAzimuth,
                       formatDuration(p.duration()));
    std::string visible = p.visible ? "yes" : "no";
    if (l.countdown) out += fmt::format(" {:>9}", countdownText(p.aos - c.from));
    if (d) {
        out += fmt::format(" {:6.1f}", d->sunElevationAtTca);
        if (l.downlink) out += dialCells(d->downlink, c.radio.downlinkMHz, +1.0);
        if (l.uplink) out += dialCells(d->uplink, c.radio.uplinkMHz, -1.0);
        visible = d->visibleFrom ? fmt::format("{}-{}", c.times.clock(*d->visibleFrom),
                                               c.times.clock(*d->visibleTo))
                                 : "no";
    }
    return out + "  " + visible + "\n";
}

std::string passNotes(const PassLayout &l) {
    std::string out;
    if (l.cutAtStart) out += "< rose before the window opened (the time is the true AOS)\n";
    if (l.cutAtEnd) out += "> still up when the window closes (the time is the true LOS)\n";
    if (l.downlink || l.uplink) {
        out +=
            "Frequencies to dial in MHz, the Doppler shift in Hz beside each: listen on the "
            "downlink's (nominal plus the shift), transmit on the uplink's (nominal less the "
            "shift the satellite receives), and both are on frequency at the satellite\n";
    }
    return out;
}

std::string steadyLines(const ReportContext &c, const PassResult &r) {
    std::string out;
    for (const SteadySatellite &s : r.steady) {
        if (!s.alwaysUp) continue;
        out += fmt::format("\n{}: always above the horizon, elevation {:.1f}\u00b0 to {:.1f}\u00b0",
                           terminalSafe(setOf(c, s.satellite).label()), s.minElevation,
                           s.maxElevation);
    }
    std::size_t never = 0;
    for (const SteadySatellite &s : r.steady)
        never += s.alwaysUp ? 0 : 1;
    if (never) out += fmt::format("\n{} satellite(s) never above the horizon", never);
    if (!r.steady.empty()) out += "\n";
    return out;
}

}  // namespace

std::string passTable(const ReportContext &c, const PassResult &r,
                      const std::vector<PassDetails> &details) {
    PassLayout l = layoutFor(c, r, details);
    std::string out = fmt::format(
        "Passes over {} from {} to {} {}, maximum elevation at least {:g}\u00b0{}\n"
        "Element sets: {}\n\n",
        manyStations(c) ? fmt::format("{} stations", c.stations.size())
                        : describeStation(c.station),
        c.times.dateTime(c.from), c.times.dateTime(c.to), c.times.zoneName(c.from), c.minElevation,
        describeHorizon(c.horizon).empty() ? "" : ", " + describeHorizon(c.horizon),
        terminalSafe(c.source));
    out += passHeader(c, l);
    for (std::size_t i = 0; i < r.passes.size(); ++i)
        out += passRow(c, l, i + 1, r.passes[i], details.empty() ? nullptr : &details.at(i));
    if (r.passes.empty()) out += "(no passes)\n";
    out += passNotes(l);
    return out + steadyLines(c, r);
}

}  // namespace gstation
