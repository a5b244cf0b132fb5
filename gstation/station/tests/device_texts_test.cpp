// The --rotator and --rig texts: what each form sets, and that every wrong one names its
// bad part.
#include <gtest/gtest.h>

#include "station/device_texts.h"

namespace gstation {
namespace {

TEST(RotatorOption, AdDefaultsAreTheFullCalibrationAtTheUsualPorts) {
    std::string why;
    const auto config = parseRotatorOption("ad", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->kind, RotatorKind::Ad);
    EXPECT_EQ(config->ad.controlPort, 0x300);
    EXPECT_EQ(config->ad.dataPort, 0x301);
    EXPECT_EQ(config->ad.azimuthStartCount, 0);
    EXPECT_EQ(config->ad.azimuthEndCount, 255);
    EXPECT_EQ(config->ad.azimuthTravel, 360);
}

TEST(RotatorOption, AdItemsSetCalibrationPortsLimitsAndPark) {
    std::string why;
    const auto config =
        parseRotatorOption("ad:0x310,az=12:243,turn=450,el=8:250,ellimits=0:85,park=400:10", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->ad.controlPort, 0x310);
    EXPECT_EQ(config->ad.dataPort, 0x311);  // the control port + 1 unless given
    EXPECT_EQ(config->ad.azimuthStartCount, 12);
    EXPECT_EQ(config->ad.azimuthEndCount, 243);
    EXPECT_EQ(config->ad.azimuthTravel, 450);
    EXPECT_EQ(config->ad.elevationZeroCount, 8);
    EXPECT_EQ(config->ad.elevationNinetyCount, 250);
    ASSERT_TRUE(config->park);
    EXPECT_EQ(config->park->azimuth, 400);
    const RotatorLimits limits = rotatorLimits(*config);
    EXPECT_EQ(limits.minAzimuth, 180);
    EXPECT_EQ(limits.maxAzimuth, 630);  // the overlap of a 450-degree travel
    EXPECT_EQ(limits.maxElevation, 85);
}

struct KindCase {
    const char *text;
    RotatorKind kind;
    std::uint16_t port;  // base port, or the rotor device number
    RotatorLimits limits;
};

TEST(RotatorOption, EachKindHasItsPortAndLimits) {
    const KindCase cases[] = {
        {"fodtrack:0x378", RotatorKind::Fodtrack, 0x378, {180, 539, 0, 180}},
        {"if100:888", RotatorKind::If100, 888, {180, 539, 0, 179}},
        {"rotor", RotatorKind::Rotor, 0, {0, 360, 0, 180}},
        {"rotor:0,azlimits=10:350", RotatorKind::Rotor, 0, {10, 350, 0, 180}},
        {"ad,data=0x2f0", RotatorKind::Ad, 0x300, {180, 540, 0, 90}},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        const auto config = parseRotatorOption(c.text, why);
        ASSERT_TRUE(config) << why;
        EXPECT_EQ(config->kind, c.kind);
        const std::uint16_t port = c.kind == RotatorKind::Rotor ? config->rotorDevice
                                   : c.kind == RotatorKind::Ad  ? config->ad.controlPort
                                                                : config->basePort;
        EXPECT_EQ(port, c.port);
        const RotatorLimits limits = rotatorLimits(*config);
        EXPECT_EQ(limits.minAzimuth, c.limits.minAzimuth);
        EXPECT_EQ(limits.maxAzimuth, c.limits.maxAzimuth);
        EXPECT_EQ(limits.minElevation, c.limits.minElevation);
        EXPECT_EQ(limits.maxElevation, c.limits.maxElevation);
    }
}

struct BadCase {
    const char *text;
    const char *named;  // what the message must name
};

TEST(RotatorOption, ErrorsNameTheBadPart) {
    const BadCase cases[] = {
        {"stepper:1", "stepper"},
        {"fodtrack", "fodtrack"},       // no base
        {"fodtrack:lpt1", "lpt1"},      // not a port
        {"if100:0xFFFF", "0xFFFF"},     // no room for the control register
        {"ad:az=300:12", "az=300:12"},  // counts beyond 255, reversed
        {"ad:az=20:20", "az=20:20"},    // no span
        {"ad:el=5", "el=5"},            // one count only
        {"ad:turn=0", "turn=0"},
        {"ad:turn=800", "turn=800"},
        {"ad:gain=3", "gain=3"},      // unknown item
        {"ad:0x300,0x301", "0x301"},  // one positional item only
        {"rotor:x", "x: not a device"},
        {"fodtrack:0x378,azlimits=100:600", "azimuth limits"},
        {"ad,ellimits=10:5", "ellimits=10:5"},
        {"rotor,park=90:190", "park"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(parseRotatorOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(why.rfind("--rotator", 0), 0u) << why;
    }
}

// A mistyped key or kind names the item, the key most likely meant and every key taken.
TEST(DeviceOptions, TyposNameTheItemAndTheAcceptedForms) {
    const BadCase rig[] = {
        {"COM2,family=ascii,sped=4800",
         "--rig: sped=4800: unknown item; did you mean speed=? (it takes family=, speed=, "
         "address=, model=, downlink=, uplink=)"},
        {"COM2,family=asci", "--rig: family=asci: needs framed or ascii; did you mean ascii?"},
        {"COM2,family=ascii,downlnk=a", "did you mean downlink=?"},
    };
    for (const BadCase &c : rig) {
        std::string why;
        EXPECT_FALSE(parseRigOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << c.text << ": " << why;
    }
    const BadCase rotator[] = {
        {"ad:0x300,trun=450",
         "--rotator: trun=450: unknown item; did you mean turn=? (it takes "
         "control=, data=, az=, turn=, el=, azlimits=, ellimits=, park=)"},
        {"fodtrak:0x378", "--rotator: fodtrak: did you mean fodtrack? needs ad, fodtrack:BASE"},
        {"rotor,prak=0:0", "did you mean park=? (it takes device=, azlimits="},
    };
    for (const BadCase &c : rotator) {
        std::string why;
        EXPECT_FALSE(parseRotatorOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << c.text << ": " << why;
    }
}

TEST(RigOption, ItemsSetTheRecordFields) {
    std::string why;
    const auto config =
        parseRigOption("COM2,family=ascii,speed=4800,model=4,downlink=main-a,uplink=sub-b", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->comNumber, 2);
    EXPECT_EQ(rigPortNumber(config->comNumber), 2);
    EXPECT_EQ(config->family, 4);
    EXPECT_EQ(config->baudIndex, 6);
    EXPECT_EQ(rigSpeed(config->baudIndex), 4800);
    EXPECT_EQ(config->model, 4);
    EXPECT_EQ(config->downlink.code, 2);
    EXPECT_TRUE(config->downlink.selectBand);
    EXPECT_EQ(config->uplink.code, 1);
    EXPECT_TRUE(config->uplink.selectBand);
}

TEST(RigOption, DevicePathAndFramedDefaults) {
    std::string why;
    const auto config = parseRigOption("/dev/ttyUSB0,family=framed,address=0x5c", why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(config->family, 1);
    EXPECT_EQ(config->address, 0x5c);
    EXPECT_EQ(rigSpeed(config->baudIndex), 9600);
    EXPECT_EQ(config->downlink.code, 0);
    EXPECT_EQ(config->uplink.code, 1);
    EXPECT_FALSE(config->downlink.selectBand);
    // Above COM4 the record numbers ports from 64.
    EXPECT_EQ(rigPortNumber(5), 68);
    EXPECT_EQ(rigPortNumber(99), 162);
}

TEST(RigOption, ErrorsNameTheBadPart) {
    const BadCase cases[] = {
        {"", "port"},
        {"family=framed", "port"},
        {"COM0,family=framed", "COM0"},
        {"COM100,family=framed", "COM100"},
        {"ttyS0,family=framed", "ttyS0"},
        {"COM1", "family"},
        {"COM1,family=civ", "family=civ"},
        {"COM1,family=framed,speed=9601", "speed=9601"},
        {"COM1,family=framed,speed=fast", "speed=fast"},
        {"COM1,family=framed,address=300", "address=300"},
        {"COM1,family=ascii,model=-1", "model=-1"},
        {"COM1,family=framed,downlink=c", "downlink=c"},
        {"COM1,family=framed,downlink=main-a", "band"},  // uplink b switches no band
        {"COM1,family=framed,parity=E", "parity=E"},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(parseRigOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(why.rfind("--rig", 0), 0u) << why;
    }
}

// The devices behind Hamlib's daemons: where each listens, and the items they take.
TEST(DaemonDevices, TheTextsGiveTheAddressAndTheItems) {
    struct Case {
        const char *text;
        std::string host;
        std::uint16_t port;
    };
    const Case rotators[] = {
        {"rotctld", "localhost", 4533},
        {"rotctld:shack-pc", "shack-pc", 4533},
        {"rotctld:127.0.0.5:4600", "127.0.0.5", 4600},
        {"rotctld:[::1]:4534", "::1", 4534},
        {"rotctld::4535", "localhost", 4535},
        {"rotctld,ellimits=0:85,park=K", "localhost", 4533},
    };
    for (const Case &c : rotators) {
        SCOPED_TRACE(c.text);
        std::string why;
        const std::optional<RotatorConfig> config = parseRotatorOption(c.text, why);
        ASSERT_TRUE(config) << why;
        EXPECT_EQ(config->kind, RotatorKind::Rotctld);
        EXPECT_EQ(config->rotctld.host, c.host);
        EXPECT_EQ(config->rotctld.port, c.port);
    }
    std::string why;
    const auto narrowed = parseRotatorOption("rotctld,ellimits=0:85,park=K", why);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->maxElevation, 85);
    EXPECT_TRUE(narrowed->daemonPark);
    const auto parked = parseRotatorOption("rotctld:h:1,park=10:20", why);
    ASSERT_TRUE(parked) << why;
    EXPECT_EQ(parked->park->azimuth, 10);
    EXPECT_FALSE(parked->daemonPark);

    const auto rig = parseRigOption("rigctld:radio:4600,doppler=main-sub", why);
    ASSERT_TRUE(rig && rig->rigctld) << why;
    EXPECT_EQ(rig->rigctld->host, "radio");
    EXPECT_EQ(rig->rigctld->port, 4600);
    EXPECT_EQ(rig->doppler, DopplerVfos::MainSub);
    const auto plain = parseRigOption("rigctld", why);
    ASSERT_TRUE(plain && plain->rigctld) << why;
    EXPECT_EQ(describeAddress(*plain->rigctld), "localhost:4532");
    EXPECT_EQ(plain->doppler, DopplerVfos::Split);
    for (DopplerVfos way :
         {DopplerVfos::Split, DopplerVfos::Vfo, DopplerVfos::MainSub, DopplerVfos::Simplex}) {
        EXPECT_EQ(dopplerVfosNamed(dopplerVfosName(way)), way);
    }
}

TEST(DaemonDevices, ErrorsNameTheBadPart) {
    const BadCase rotators[] = {
        {"rotctld:host:0", "port"},
        {"rotctld:host:65536", "port"},
        {"rotctld:host:", "port"},
        {"rotctld:::1:4533", "brackets"},
        {"rotctld:[::1:4533", "brackets"},
        {"rotctldx", "rotctldx"},
        {"rotctld,device=3", "device=3"},
        {"rotctld,azlimits=10:5", "azlimits=10:5"},
        {"rotctld,ellimits=0:200", "elevation limits"},
    };
    for (const BadCase &c : rotators) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(parseRotatorOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(why.rfind("--rotator", 0), 0u) << why;
    }
    const BadCase rigs[] = {
        {"rigctld:host:x", "port"},
        {"rigctld,doppler=both", "doppler=both"},
        {"rigctld,family=framed", "family=framed"},
    };
    for (const BadCase &c : rigs) {
        SCOPED_TRACE(c.text);
        std::string why;
        EXPECT_FALSE(parseRigOption(c.text, why));
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(why.rfind("--rig", 0), 0u) << why;
    }
}

}  // namespace
}  // namespace gstation
