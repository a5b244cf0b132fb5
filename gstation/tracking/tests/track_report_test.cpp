// What the operator sees: the live line on a terminal, plain lines at a steady rate
// elsewhere, events on lines of their own, the summary and the JSON of a step.
#include <gtest/gtest.h>

#include <sstream>

#include "tracking/status_json.h"
#include "tracking/track_report.h"

namespace gstation {
namespace {

// Pass 1 rises at time 1000, so a test picks t before or after that. The sent downlink is 4 Hz
// below the computed one, which lets a test tell which of the two is printed.
TrackStatus step(UnixTime t, TrackPhase phase) {
    TrackStatus s;
    s.time = t;
    s.phase = phase;
    s.passNumber = 1;
    s.pass = Pass{};
    s.pass->aos = 1000;
    s.azimuth = 123.45;
    s.elevation = 12.3;
    s.range = 1234;
    s.rangeRate = -5.5;
    s.commanded = Pointing{123.4, 12.3};
    s.downlink = 145801234;
    s.downlinkSent = 145801230;
    s.rotator.present = s.transceiver.present = true;
    return s;
}

// Moves on by one character after each hit, so overlapping hits count too.
int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(TrackReport, PlainOutputHasALineEveryTenSecondsOfTrackingAndEveryEvent) {
    std::ostringstream out;
    StatusPrinter printer(out, false);
    for (UnixTime t = 900; t < 1000; t += 1)
        printer.onStep(step(t, TrackPhase::Waiting));
    for (UnixTime t = 1000; t < 1060; t += 1) {
        TrackStatus s = step(t, TrackPhase::Tracking);
        if (t >= 1020 && t < 1030) {
            s.transceiver.ok = false;
            s.transceiver.message = "not answering";
        }
        printer.onStep(s);
    }
    // The loop ends the pass at its LOS, then the next step belongs to the next pass.
    PassReport ended;
    ended.pass.los = 1060;
    ended.tracked = true;
    ended.trackedSeconds = 59;
    printer.onPassEnded(ended, 1);
    TrackStatus next = step(1060, TrackPhase::Waiting);
    next.passNumber = 2;
    printer.onStep(next);
    std::string text = out.str();
    EXPECT_EQ(count(text, " waiting "), 2);   // once a minute
    EXPECT_EQ(count(text, " tracking "), 6);  // every 10 s
    EXPECT_EQ(count(text, "AOS of pass 1"), 1);
    EXPECT_EQ(count(text, "LOS of pass 1: az 0, tracked for"), 1) << text;
    EXPECT_EQ(count(text, "transceiver: not answering\n"), 1);
    EXPECT_EQ(count(text, "transceiver: answers again\n"), 1);
    EXPECT_EQ(count(text, "\r"), 0);
    EXPECT_NE(text.find("down 145.801230"), std::string::npos) << text;
    EXPECT_NE(text.find("rig not answering"), std::string::npos) << text;
}

// A full status: every field the line can carry, with figures of every width.
TrackStatus fullStep() {
    TrackStatus s = step(1000, TrackPhase::Tracking);
    s.pass->los = 1312;
    s.readBack = Pointing{123.0, 12.0};
    s.pointingError = 0.5;
    s.uplink = 435301234;
    s.uplinkSent = 435301230;
    s.downlinkHeld = 145801230;
    s.uplinkHeld = 435301230;
    s.rotator.ok = false;
    s.rotator.message = "pointing fault: 46.2 deg from the command for 12 s";
    return s;
}

TEST(TrackReport, TheStatusFitsEachWidthWithTheFieldsInTheirOrderAndNoNumberCut) {
    const TrackStatus s = fullStep();
    // The order of importance; each field whole wherever it shows.
    const std::vector<std::string> order = {
        "sat 123.5  12.3", "ant 123.0  12.0 err 0.5", "down 145.801230", "up 435.301230",
        "LOS in 5:12",     "00:16:40 tracking",       "cmd 123.4  12.3", "1234 km -5.500 km/s"};
    for (std::size_t width : {60u, 80u, 120u, 200u}) {
        SCOPED_TRACE(width);
        std::vector<std::string> lines = statusLines(s, width);
        ASSERT_LE(lines.size(), 2u);
        std::string all;
        for (const std::string &line : lines) {
            EXPECT_LT(line.size(), width) << line;  // short of the column that wraps
            all += line + "  ";
        }
        // The first five always show, in order; what follows shows whole or not at all.
        std::size_t at = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::size_t found = all.find(order[i]);
            if (i < 5) {
                ASSERT_NE(found, std::string::npos) << order[i] << " in\n" << all;
            }
            if (found == std::string::npos) continue;
            EXPECT_GE(found, at) << order[i] << " out of order in\n" << all;
            at = found;
        }
        // No number cut: every line ends at the end of a field.
        for (const std::string &line : lines) {
            bool endsAField = false;
            for (const std::string &field : order)
                endsAField |= line.ends_with(field);
            endsAField |= line.ends_with("rig ok") || line.ends_with("for 12 s");
            EXPECT_TRUE(endsAField) << "'" << line << "'";
        }
        if (width >= 200) {
            EXPECT_NE(all.find("rotator pointing fault: 46.2 deg"), std::string::npos) << all;
        }
    }
    EXPECT_EQ(statusLines(s, 60).size(), 2u);
    EXPECT_EQ(statusLines(s, 300).size(), 1u);
}

TEST(TrackReport, ATerminalGetsTheStatusRedrawnInPlaceAndRelaidOnAResize) {
    std::ostringstream out;
    std::size_t width = 300;
    StatusPrinter printer(out, true, 0);
    printer.setWidthSource([&width] { return width; });
    printer.onStep(fullStep());
    // The AOS and the fault as events; the status itself on one line.
    EXPECT_EQ(count(out.str(), "\n"), 2) << out.str();
    width = 60;  // the terminal was made narrower
    out.str("");
    printer.onStep(fullStep());
    std::string text = out.str();
    // The one line cleared, then two lines drawn.
    EXPECT_TRUE(text.starts_with("\r\x1b[K")) << text;
    EXPECT_EQ(count(text, "\n"), 1) << text;
    out.str("");
    printer.onStep(fullStep());
    // Both lines cleared: the second, then up to the first.
    EXPECT_TRUE(out.str().starts_with("\r\x1b[K\x1b[1A\r\x1b[K")) << out.str();
}

TEST(TrackReport, TheSummaryNamesEachPassItsCommandsErrorsAndFrequencies) {
    TrackSummary summary;
    summary.satellite = "EVIL\x1b[2J";
    PassReport p;
    p.pass.aos = 1516578513;
    p.pass.tca = p.pass.aos + 300;
    p.pass.los = p.pass.aos + 600;
    p.pass.maxElevation = 45.25;
    p.tracked = p.complete = true;
    p.plan.explanation = "flipped: over the top";
    p.rotatorCommands = 40;
    p.transceiverCommands = 61;
    p.largestPointingError = 1.26;
    p.downlinkLow = 145796512;
    p.downlinkHigh = 145803488;
    p.errors["transceiver: not answering"] = 3;
    summary.passes = {p};
    summary.endReason = "1 pass tracked";
    summary.steps = 600;
    std::string text = summaryText(summary);
    EXPECT_NE(text.find("Summary for EVIL\\x1b[2J"), std::string::npos) << text;
    EXPECT_NE(text.find("Pass 1: AOS 2018-01-21 23:48:33"), std::string::npos) << text;
    EXPECT_NE(text.find("el 45.2"), std::string::npos) << text;
    EXPECT_NE(text.find("plan: flipped: over the top"), std::string::npos);
    EXPECT_NE(text.find("rotator: 40 commands, largest pointing error 1.3 deg"), std::string::npos);
    EXPECT_NE(text.find("downlink 145.796512 to 145.803488 MHz"), std::string::npos) << text;
    EXPECT_EQ(text.find("uplink"), std::string::npos);
    EXPECT_NE(text.find("transceiver: not answering (3x)"), std::string::npos) << text;
    EXPECT_NE(text.find("Ended: 1 pass tracked; 600 steps, 0 late"), std::string::npos);
    EXPECT_EQ(text.find("pointing fault"), std::string::npos);

    // A pass the antenna did not follow says so.
    summary.passes[0].trackedSeconds = 600;
    summary.passes[0].pointingFaults = 1;
    summary.passes[0].longestPointingFault = 420;
    summary.passes[0].largestFaultError = 146.3;
    text = summaryText(summary);
    EXPECT_NE(text.find("pointing faults: 1, the longest 7:00, the antenna up to 146.3 deg from "
                        "the command; the antenna did not follow this pass"),
              std::string::npos)
        << text;
}

TEST(TrackReport, AStepAsJson) {
    TrackStatus s = step(1516578513, TrackPhase::Tracking);
    s.errors = {"rotator: not answering"};
    nlohmann::json j = statusJson(s);
    EXPECT_EQ(j["time"], "2018-01-21T23:48:33Z");
    EXPECT_EQ(j["phase"], "tracking");
    EXPECT_EQ(j["commanded"]["azimuth"], 123.4);
    EXPECT_TRUE(j["read_back"].is_null());
    EXPECT_EQ(j["downlink_sent_hz"], 145801230.0);
    EXPECT_TRUE(j["uplink_hz"].is_null());
    EXPECT_EQ(j["unix_time"], 1516578513.0);
    // The log's keys, like every other output's, are snake_case.
    for (const auto &[key, value] : j.items())
        EXPECT_EQ(key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << key;
    EXPECT_EQ(j["errors"][0], "rotator: not answering");
}

}  // namespace
}  // namespace gstation
