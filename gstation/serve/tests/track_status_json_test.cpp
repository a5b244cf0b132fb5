// The tracking status as the page receives it, and the dashboard that `track --serve` runs
// beside the tracking loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "elements/catalogue.h"
#include "serve/background_dashboard.h"

namespace gstation {
namespace {

using nlohmann::json;

TrackStatus trackingStep() {
    TrackStatus s;
    s.time = 1516512414.0;  // 2018-01-21T05:26:54Z
    s.phase = TrackPhase::Tracking;
    s.satellite = "NOAA 19";
    s.passNumber = 1;
    s.pass = Pass{0, 0, 1516511973.0, 1516512414.0, 1516512854.0, 29.4, 10.2, 302.1, 233.7};
    s.azimuth = 302.1;
    s.elevation = 29.4;
    s.target = Pointing{482.1, 29.4};  // unfolded: a rotator whose travel starts in the south
    s.commanded = Pointing{482.0, 29.0};
    s.readBack = Pointing{481.5, 28.8};
    s.pointingError = 0.7;
    s.downlink = 145802000.0;
    s.downlinkSent = 145802010.0;
    s.rotator = DeviceState{true, true, ""};
    s.transceiver = DeviceState{true, false, "not answering"};
    s.errors = {"transceiver: not answering"};
    return s;
}

TEST(TrackStatusJsonTest, CarriesTheStepAsTheLoopSawIt) {
    json j = trackStatusJson(trackingStep(), 33591, false);
    EXPECT_EQ(j["phase"], "tracking");
    EXPECT_EQ(j["time"], "2018-01-21T05:26:54Z");
    EXPECT_EQ(j["catalog"], 33591);
    EXPECT_EQ(j["aos"], "2018-01-21T05:19:33Z");
    EXPECT_EQ(j["los"], "2018-01-21T05:34:14Z");
    EXPECT_EQ(j["commanded"], json({{"azimuth", 482.0}, {"elevation", 29.0}}));  // not folded
    EXPECT_EQ(j["read_back"]["azimuth"], 481.5);
    EXPECT_EQ(j["downlink_hz"], 145802000.0);
    EXPECT_EQ(j["downlink_sent_hz"], 145802010.0);
    EXPECT_TRUE(j["uplink_hz"].is_null());
    EXPECT_EQ(
        j["devices"][1],
        json({{"device", "transceiver"}, {"state", "failing"}, {"message", "not answering"}}));
    EXPECT_EQ(j["errors"], json({"transceiver: not answering"}));
    EXPECT_FALSE(j["simulated"]);
}

TEST(TrackStatusJsonTest, WhatIsNotKnownIsNull) {
    TrackStatus s;  // before the first pass is known, no devices configured
    json j = trackStatusJson(s, 7530, true);
    EXPECT_EQ(j["phase"], "waiting");
    for (const char *key : {"target", "commanded", "read_back", "pointing_error", "downlink_hz",
                            "uplink_hz", "downlink_sent_hz", "uplink_sent_hz"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
    EXPECT_FALSE(j.contains("aos"));
    EXPECT_EQ(j["devices"][0]["state"], "absent");
    EXPECT_TRUE(j["simulated"]);
    std::string line = j.dump();
    EXPECT_EQ(line.find('\n'), std::string::npos);  // one line: one event-stream data field
}

TEST(BackgroundDashboardTest, PublishesEachStepAndTheEnd) {
    Catalogue cat = builtinCatalogue();
    BackgroundDashboard dashboard("127.0.0.1:0",
                                  DashboardSource{cat.sets, Station{52.0, 4.5, 10.0}, cat.source,
                                                  [] { return 1516512414.0; }, 1.0, false},
                                  33591, false);
    const std::string url = dashboard.url(), prefix = "http://127.0.0.1:";
    ASSERT_TRUE(url.starts_with(prefix) && url.ends_with("/")) << url;
    int port = std::stoi(url.substr(prefix.size()));
    ASSERT_GT(port, 0);
    EXPECT_TRUE(dashboard.loopback());
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);

    // What a stream client holds when it stops reading after `marker`.
    auto streamUntil = [&](const std::string &marker) {
        std::string seen;
        client.Get("/api/track", [&](const char *data, std::size_t n) {
            seen.append(data, n);
            return seen.find(marker) == std::string::npos;  // false ends the request
        });
        return seen;
    };
    EXPECT_THAT(streamUntil("nothing is being tracked"), ::testing::HasSubstr("\"active\":false"));
    dashboard.observer().onStep(trackingStep());
    EXPECT_THAT(streamUntil("\"phase\":\"tracking\""), ::testing::HasSubstr("\"catalog\":33591"));
    TrackSummary summary;
    summary.endReason = "1 pass tracked";
    dashboard.observer().onEnd(summary);
    std::string end = streamUntil("\"phase\":\"ended\"");
    EXPECT_THAT(end, ::testing::HasSubstr("\"message\":\"1 pass tracked\""));
    EXPECT_THAT(end, ::testing::HasSubstr("\"satellite\":\"NOAA 19\""));  // the last step's
    auto passes = client.Get("/api/passes");
    ASSERT_TRUE(passes);
    EXPECT_EQ(passes->status, 200);
}

}  // namespace
}  // namespace gstation
