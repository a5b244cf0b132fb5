// What the operator sees: the live line on a terminal, plain lines at a steady rate
// elsewhere, events on lines of their own, the summary and the JSON of a step.
#include <gtest/gtest.h>

#include <sstream>

#include "tracking/status_json.h"
#include "tracking/track_report.h"

namespace gstation {
namespace {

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
    // The step after LOS belongs to the next pass already.
    TrackStatus next = step(1060, TrackPhase::Waiting);
    next.passNumber = 2;
    printer.onStep(next);
    std::string text = out.str();
    EXPECT_EQ(count(text, " waiting "), 2);   // once a minute
    EXPECT_EQ(count(text, " tracking "), 6);  // every 10 s
    EXPECT_EQ(count(text, "AOS of pass 1"), 1);
    EXPECT_EQ(count(text, "LOS of pass 1\n"), 1) << text;
    EXPECT_EQ(count(text, "transceiver: not answering\n"), 1);
    EXPECT_EQ(count(text, "transceiver: answers again\n"), 1);
    EXPECT_EQ(count(text, "\r"), 0);
    EXPECT_NE(text.find("down 145.801230"), std::string::npos) << text;
    EXPECT_NE(text.find("rig not answering"), std::string::npos) << text;
}

TEST(TrackReport, ATerminalGetsOneLineRedrawnAndCutToItsWidth) {
    std::ostringstream out;
    StatusPrinter printer(out, true, 60);
    printer.onStep(step(990, TrackPhase::Waiting));
    printer.onStep(step(1000, TrackPhase::Tracking));
    printer.onStep(step(1001, TrackPhase::Tracking));
    std::string text = out.str();
    EXPECT_EQ(count(text, "\r\x1b[K"), 4);  // three redraws and one event taking the line
    EXPECT_EQ(count(text, "\n"), 1);        // only the event ends a line
    std::string last = text.substr(text.rfind("\x1b[K") + 3);
    EXPECT_EQ(last.size(), 59u);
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
