// The station file: a complete one read back, and each kind of mistake reported with the
// file, the line and the key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "station/station_file.h"

namespace gstation {
namespace {

namespace fs = std::filesystem;

constexpr const char *kComplete = R"(# My station
[station]
latitude = 52.37
longitude = 4.9
height = 12

[elements]
files = ["amateur.txt", "/data/weather.txt"]

[rotator]
kind = "ad"
control = 0x300
data = 0x301
azimuth_counts = [12, 243]
azimuth_travel = 450
elevation_counts = [8, 250]
elevation_limits = [0, 85]
park = [360, 10]

[rig]
port = "COM2"
family = "ascii"
speed = 4800
model = 2
downlink_vfo = "main-a"
uplink_vfo = "sub-a"

[track]
satellite = "ISS"
interval = 0.5
min_elevation = 5
rotator_step = 2
doppler_step = 20
downlink = 145.8
uplink = 437.8
mode = "fm"
)";

TEST(StationFile, ACompleteFileIsReadIntoItsSettings) {
    StationFile f = parseStationFile(kComplete, "/etc/gs/station.toml");
    ASSERT_TRUE(f.station);
    EXPECT_EQ(f.station->latitude, 52.37);
    EXPECT_EQ(f.station->longitude, 4.9);
    EXPECT_EQ(f.station->height, 12.0);
    EXPECT_EQ(f.elementFiles,
              (std::vector<std::string>{"/etc/gs/amateur.txt", "/data/weather.txt"}));

    ASSERT_TRUE(f.rotator);
    EXPECT_EQ(f.rotator->kind, RotatorKind::Ad);
    EXPECT_EQ(f.rotator->ad.controlPort, 0x300);
    EXPECT_EQ(f.rotator->ad.azimuthStartCount, 12);
    EXPECT_EQ(f.rotator->ad.azimuthEndCount, 243);
    EXPECT_EQ(f.rotator->ad.azimuthTravel, 450.0);
    EXPECT_EQ(f.rotator->ad.elevationNinetyCount, 250);
    RotatorLimits limits = rotatorLimits(*f.rotator);
    EXPECT_EQ(limits.maxAzimuth, 630.0);  // the overlap of the 450-degree travel
    EXPECT_EQ(limits.maxElevation, 85.0);
    ASSERT_TRUE(f.rotator->park);
    EXPECT_EQ(f.rotator->park->elevation, 10.0);

    ASSERT_TRUE(f.rig);
    EXPECT_EQ(f.rig->comNumber, 2);
    EXPECT_EQ(f.rig->family, 4);
    EXPECT_EQ(rigSpeed(f.rig->baudIndex), 4800);
    EXPECT_EQ(f.rig->downlink.code, 2);
    EXPECT_TRUE(f.rig->downlink.selectBand);
    EXPECT_EQ(f.rig->uplink.code, 0);

    EXPECT_EQ(f.track.satellite, "ISS");
    EXPECT_EQ(f.track.interval, 0.5);
    EXPECT_EQ(f.track.minElevation, 5.0);
    EXPECT_EQ(f.track.rotatorStep, 2.0);
    EXPECT_EQ(f.track.dopplerStep, 20.0);
    EXPECT_EQ(f.track.downlinkMHz, 145.8);
    EXPECT_EQ(f.track.uplinkMHz, 437.8);
    EXPECT_EQ(f.track.mode, Mode::Fm);
}

TEST(StationFile, AnEmptyFileSetsNothing) {
    StationFile f = parseStationFile("# nothing yet\n", "station.toml");
    EXPECT_FALSE(f.station || f.rotator || f.rig || f.track.satellite);
    EXPECT_TRUE(f.elementFiles.empty());
}

TEST(StationFile, ADevicePathAndAParallelRotator) {
    StationFile f = parseStationFile(
        "[rig]\nport = \"/dev/ttyUSB0\"\nfamily = \"framed\"\naddress = 0x5c\n"
        "[rotator]\nkind = \"fodtrack\"\nbase = 0x278\nazimuth_limits = [200, 500]\n",
        "s.toml");
    EXPECT_EQ(f.rig->devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(f.rig->address, 0x5c);
    EXPECT_EQ(f.rotator->kind, RotatorKind::Fodtrack);
    EXPECT_EQ(f.rotator->basePort, 0x278);
    EXPECT_EQ(rotatorLimits(*f.rotator).minAzimuth, 200.0);
}

TEST(StationFile, DevicesBehindHamlibsDaemons) {
    StationFile f = parseStationFile(
        "[rig]\nrigctld = \"shack:4600\"\ndoppler = \"vfo\"\n"
        "[rotator]\nkind = \"rotctld\"\naddress = \"[::1]:4534\"\npark = \"K\"\n"
        "elevation_limits = [0, 85]\n[track]\ntone = 67.0\npark_at_end = true\n",
        "s.toml");
    ASSERT_TRUE(f.rig && f.rig->rigctld);
    EXPECT_EQ(describeAddress(*f.rig->rigctld), "shack:4600");
    EXPECT_EQ(f.rig->doppler, DopplerVfos::Vfo);
    ASSERT_TRUE(f.rotator);
    EXPECT_EQ(f.rotator->kind, RotatorKind::Rotctld);
    EXPECT_EQ(describeAddress(f.rotator->rotctld), "[::1]:4534");
    EXPECT_TRUE(f.rotator->daemonPark);
    EXPECT_EQ(f.rotator->maxElevation, 85.0);
    EXPECT_EQ(f.track.toneHz, 67.0);
    EXPECT_EQ(f.track.parkAtEnd, true);
}

struct Mistake {
    const char *text;
    const char *error;  // the start of the message
};

class StationFileMistakes : public ::testing::TestWithParam<Mistake> {};

TEST(StationFile, TheScheduleAndTheService) {
    StationFile f = parseStationFile(R"([[schedule]]
satellite = "NOAA 19"
priority = 2
min_max_elevation = 10

[[schedule]]
satellite = "ISS"
transmitter = "FM repeater"
hours = [22, 4]
visible_only = true

[run]
park_after = 300
refresh_hours = 6
azimuth_speed = 2.5
)",
                                     "station.toml");
    ASSERT_EQ(f.schedule.size(), 2u);
    EXPECT_EQ(f.schedule[0].satellite, "NOAA 19");
    EXPECT_EQ(f.schedule[0].priority, 2);
    EXPECT_EQ(f.schedule[0].minMaxElevation, 10);
    EXPECT_EQ(f.schedule[1].priority, 1);
    EXPECT_EQ(f.schedule[1].transmitter, "FM repeater");
    EXPECT_EQ(f.schedule[1].hours, std::pair(22.0, 4.0));
    EXPECT_TRUE(f.schedule[1].visibleOnly);
    EXPECT_EQ(f.run.parkAfter, 300);
    EXPECT_EQ(f.run.refreshHours, 6);
    EXPECT_EQ(f.run.azimuthSpeed, 2.5);
    EXPECT_FALSE(f.run.elevationSpeed);
}

TEST_P(StationFileMistakes, AreErrorsNamingFileLineAndKey) {
    try {
        parseStationFile(GetParam().text, "station.toml");
        FAIL() << "accepted";
    } catch (const StationFileError &e) {
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().error, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StationFileMistakes,
    ::testing::Values(Mistake{"[rig]\nfamily = \"ascii\"\nsped = 9600\n",
                              "station.toml:3: [rig] sped: unknown key"},
                      Mistake{"[station]\nlatitude = 52\n[rotor]\nkind = \"ad\"\n",
                              "station.toml:3: [rotor]: unknown table"},
                      Mistake{"station = 5\n", "station.toml:1: station: expected a table"},
                      Mistake{"[track]\n\nsatelite = \"ISS\"\n",
                              "station.toml:3: [track] satelite: unknown key"}));

INSTANTIATE_TEST_SUITE_P(
    Values, StationFileMistakes,
    ::testing::Values(
        Mistake{"[station]\nlatitude = 95\n",
                "station.toml:2: [station] latitude: latitude 95 is outside -90 to 90"},
        Mistake{"[station]\nheight = \"10 m\"\n",
                "station.toml:2: [station] height: expected a number"},
        Mistake{"[station]\nlongitude = nan\n",
                "station.toml:2: [station] longitude: expected a finite number"},
        Mistake{"[rig]\nfamily = \"ascii\"\nspeed = 9601\n",
                "station.toml:3: [rig] speed: speed=9601: not one of 110"},
        Mistake{"[rig]\nfamily = \"morse\"\n", "station.toml:2: [rig] family: family=morse"},
        Mistake{"[rig]\nfamily = \"ascii\"\nport = \"LPT1\"\n", "station.toml:3: [rig] port: LPT1"},
        Mistake{"[rig]\nfamily = \"ascii\"\ndownlink_vfo = \"c\"\n",
                "station.toml:3: [rig] downlink_vfo: downlink=c"},
        Mistake{"[rig]\nport = \"COM2\"\n", "station.toml:1: [rig]: family is required"},
        Mistake{"[rig]\nfamily = \"ascii\"\ndownlink_vfo = \"main-a\"\n",
                "station.toml:1: [rig]: downlink and uplink must both name a band"},
        Mistake{"[rig]\nrigctld = \"shack:0\"\n", "station.toml:2: [rig] rigctld: the port"},
        Mistake{"[rig]\nrigctld = \"shack\"\ndoppler = \"both\"\n",
                "station.toml:3: [rig] doppler: expected"},
        Mistake{"[rotator]\nkind = \"rotctld\"\naddress = \"h:x\"\n",
                "station.toml:3: [rotator] address: the port"},
        Mistake{"[track]\ntone = 6700\n", "station.toml:2: [track] tone: 6700 is outside"},
        Mistake{"[rotator]\nkind = \"yagi\"\n",
                "station.toml:2: [rotator] kind: 'yagi' is not one of ad"},
        Mistake{"[rotator]\nazimuth_limits = [0, 700]\nkind = \"ad\"\n",
                "station.toml:2: [rotator] azimuth_limits: azimuth limits must lie within"},
        Mistake{"[rotator]\nkind = \"ad\"\nazimuth_counts = [200, 100]\n",
                "station.toml:3: [rotator] azimuth_counts: calibration counts"},
        Mistake{"[rotator]\nkind = \"ad\"\nelevation_counts = [0]\n",
                "station.toml:3: [rotator] elevation_counts: expected two whole numbers"},
        Mistake{"[rotator]\nkind = \"ad\"\nazimuth_counts = [1e300, 5]\n",
                "station.toml:3: [rotator] azimuth_counts: expected a whole number"},
        Mistake{"[rotator]\nkind = \"ad\"\nazimuth_counts = [-4000000000, 5]\n",
                "station.toml:3: [rotator] azimuth_counts: -4000000000 is outside 0 to 255"},
        Mistake{"[rotator]\nkind = \"rotor\"\ndevice = 1.5\n",
                "station.toml:3: [rotator] device: expected a whole number"},
        Mistake{"[track]\nmode = \"FMN\"\n", "station.toml:2: [track] mode: 'FMN' is not one of"},
        Mistake{"[track]\ninterval = 0\n", "station.toml:2: [track] interval: 0 is outside"},
        Mistake{"[elements]\nfiles = \"a.txt\"\n",
                "station.toml:2: [elements] files: expected a list"},
        Mistake{"[[schedule]]\npriority = 2\n",
                "station.toml:1: [[schedule]]: satellite is required"},
        Mistake{"[[schedule]]\nsatellite = \"ISS\"\npriority = 0\n",
                "station.toml:3: [schedule] priority: 0 is outside 1 to 1000"},
        Mistake{"[[schedule]]\nsatellite = \"ISS\"\nhours = [5, 5]\n",
                "station.toml:3: [schedule] hours: expected two different hours"},
        Mistake{"[[schedule]]\nsatellite = \"ISS\"\nvisible_only = 1\n",
                "station.toml:3: [schedule] visible_only: expected true or false"},
        Mistake{"[schedule]\nsatellite = \"ISS\"\n",
                "station.toml:1: schedule: expected tables [[schedule]]"},
        Mistake{"[run]\npark_after = -1\n", "station.toml:2: [run] park_after: -1 is outside"},
        Mistake{"[station]\nlatitude = \n", "station.toml:2: "},
        Mistake{"[station]\nlatitude = 1\nlatitude = 2\n", "station.toml:3: "}));

TEST(StationFile, TheDefaultFileIsFoundUnderTheConfigFolder) {
    fs::path dir = fs::temp_directory_path() / ("gs-station-" + std::to_string(getpid()));
    fs::create_directories(dir / "gstation");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_FALSE(defaultStationFile());
    std::ofstream(dir / "gstation" / "station.toml") << "[station]\nlatitude = 10\n";
    ASSERT_EQ(defaultStationFile(), (dir / "gstation" / "station.toml").string());
    EXPECT_EQ(loadStationFile(*defaultStationFile()).station->latitude, 10.0);
    unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir);
}

TEST(StationFile, AMissingFileIsAnError) {
    EXPECT_THROW(loadStationFile("/nonexistent/station.toml"), StationFileError);
}

}  // namespace
}  // namespace gstation
