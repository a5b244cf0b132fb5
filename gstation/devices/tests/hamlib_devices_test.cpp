// The rotator behind rotctld and the transceiver behind rigctld against Hamlib's own
// daemons (Debian's rigctld -m 1 and rotctld -m 1, their dummies), read back through Hamlib's
// network clients as a second client; and against a daemon of our own making on loopback
// that answers slowly, never, or with garbage.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "devices/device_config.h"
#include "peer_chain.h"

namespace gstation {
namespace {

using namespace std::chrono_literals;
using hamlib_peer::Daemon;
using test_support::eventually;

#define SKIP_WITHOUT(program)          \
    if (!hamlib_peer::onPath(program)) \
        GTEST_SKIP() << program << " (Debian libhamlib-utils) is missing";

// The settings of a device behind the daemon at 127.0.0.1:port.
RigConfig rigctldAt(int port, DopplerVfos way = DopplerVfos::Split) {
    RigConfig config;
    config.rigctld = DaemonAddress{"127.0.0.1", static_cast<std::uint16_t>(port)};
    config.doppler = way;
    return config;
}

RotatorConfig rotctldAt(int port) {
    RotatorConfig config;
    config.kind = RotatorKind::Rotctld;
    config.rotctld = DaemonAddress{"127.0.0.1", static_cast<std::uint16_t>(port)};
    return config;
}

std::unique_ptr<Transceiver> rigAt(const Daemon &daemon, DopplerVfos way, std::string &why) {
    return openTransceiver(rigctldAt(daemon.port(), way), why);
}

bool isVfoA(const std::string &name) {
    return name == "VFOA" || name == "Main";
}

class RigctldDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT("rigctld");
        SKIP_WITHOUT("rigctl");
        ASSERT_EQ(daemon.start(), "");
    }
    Daemon daemon{"rigctld", {"-P", "RIG"}};
};

// Each way of keeping the two VFOs apart leaves the downlink and the uplink where Hamlib's
// own client finds them.
TEST_F(RigctldDevice, EachDopplerWayLeavesBothFrequenciesWhereRigctlReadsThem) {
    struct Case {
        DopplerVfos way;
        std::string split;  // what `s` answers afterwards
    };
    for (const Case &c : {Case{DopplerVfos::Split, "1\nVFOB"}, Case{DopplerVfos::Vfo, "0\nVFOA"},
                          Case{DopplerVfos::MainSub, "0\nVFOA"}}) {
        SCOPED_TRACE(std::string(dopplerVfosName(c.way)));
        daemon.stop();
        ASSERT_EQ(daemon.start(), "");  // a fresh dummy: split off, both VFOs on 145 MHz
        std::string why;
        std::unique_ptr<Transceiver> rig = rigAt(daemon, c.way, why);
        ASSERT_TRUE(rig) << why;
        ASSERT_TRUE(rig->setMode(Vfo::Downlink, Mode::Usb)) << "mode";
        ASSERT_TRUE(rig->setMode(Vfo::Uplink, Mode::Lsb)) << "mode";
        const DeviceResult down = rig->setFrequency(Vfo::Downlink, 145901234);
        const DeviceResult up = rig->setFrequency(Vfo::Uplink, 435298765);
        ASSERT_TRUE(down) << down.message;
        ASSERT_TRUE(up) << up.message;
        EXPECT_EQ(rig->frequency(Vfo::Downlink), 145901234);
        EXPECT_EQ(rig->frequency(Vfo::Uplink), 435298765);
        rig.reset();
        // The downlink VFO is the current one again, whatever the way (the dummy names VFOA
        // "Main" once a VFO has been selected).
        EXPECT_TRUE(isVfoA(daemon.client({"v"})));
        EXPECT_EQ(daemon.client({"f", "m"}).substr(0, 13), "145901234\nUSB");
        EXPECT_EQ(daemon.client({"s"}), c.split);
        if (c.way == DopplerVfos::Split) {
            // rigctl -m 2 reads the split frequency through the VFOs; the daemon's own answer:
            EXPECT_EQ(daemon.raw("i\nx\n"), "435298765\nLSB\n0\n");
        } else {
            EXPECT_EQ(daemon.client({"V", "VFOB", "f", "m"}).substr(0, 13), "435298765\nLSB");
        }
    }
}

TEST_F(RigctldDevice, TheToneGoesOnTheUplinkVfoInTenthsOfAHertz) {
    std::string why;
    std::unique_ptr<Transceiver> rig = rigAt(daemon, DopplerVfos::Split, why);
    ASSERT_TRUE(rig) << why;
    ASSERT_TRUE(rig->setTone(Vfo::Uplink, 67.0));
    rig.reset();
    EXPECT_TRUE(isVfoA(daemon.client({"v"}))) << "the downlink VFO is current again";
    EXPECT_EQ(daemon.client({"c"}), "0") << "no tone on the downlink";
    EXPECT_EQ(daemon.client({"V", "VFOB", "c"}), "670");
}

TEST_F(RigctldDevice, TheTransmitStateIsReadAndASimplexRigTunesOneVfo) {
    std::string why;
    std::unique_ptr<Transceiver> rig = rigAt(daemon, DopplerVfos::Simplex, why);
    ASSERT_TRUE(rig) << why;
    EXPECT_TRUE(rig->singleVfo());
    EXPECT_EQ(rig->transmitting(), false);
    ASSERT_EQ(daemon.client({"T", "1"}), "");
    EXPECT_EQ(rig->transmitting(), true);
    ASSERT_TRUE(rig->setFrequency(Vfo::Uplink, 145825100));
    EXPECT_EQ(daemon.client({"V", "VFOA", "f"}), "145825100") << "the one VFO";
}

TEST(RotctldDevice, LimitsComeFromDumpStateAndPositionsReachTheDummy) {
    SKIP_WITHOUT("rotctld");
    SKIP_WITHOUT("rotctl");
    Daemon daemon("rotctld");
    ASSERT_EQ(daemon.start(), "");
    ASSERT_EQ(daemon.raw("V SPEED 4\n"), "RPRT 0\n");  // the dummy's fastest slew
    std::string why;
    RotatorConfig config = rotctldAt(daemon.port());
    config.minElevation = 0;
    config.maxElevation = 85;
    std::unique_ptr<RotatorDevice> rotator = openRotator(config, why);
    ASSERT_TRUE(rotator) << why;
    EXPECT_EQ(rotator->kind(), "rotctld");
    const RotatorLimits limits = rotator->limits();
    EXPECT_EQ(limits.minAzimuth, -180);  // the dummy's own
    EXPECT_EQ(limits.maxAzimuth, 450);
    EXPECT_EQ(limits.maxElevation, 85);  // narrowed here
    EXPECT_EQ(rotator->point({500, 10}).status, DeviceResult::Status::OutOfLimits);
    ASSERT_TRUE(rotator->point({30, 20}));
    ASSERT_TRUE(eventually(
        [&] {
            const std::optional<Pointing> at = rotator->readBack();
            return at && std::abs(at->azimuth - 30) < 0.1 && std::abs(at->elevation - 20) < 0.1;
        },
        30000ms));
    // Hamlib's client reads it there too (the dummy stops within a tenth of a degree).
    const std::string at = daemon.client({"p"});
    const std::size_t line = at.find('\n');
    ASSERT_NE(line, std::string::npos) << at;
    EXPECT_NEAR(std::stod(at), 30, 0.1) << at;
    EXPECT_NEAR(std::stod(at.substr(line + 1)), 20, 0.1) << at;
    EXPECT_TRUE(rotator->stop());
}

TEST(RotctldDevice, AnUnreachableDaemonIsAnErrorNamingIt) {
    const int port = hamlib_peer::freeLoopbackPort();
    std::string why;
    EXPECT_FALSE(openRotator(rotctldAt(port), why));
    EXPECT_NE(why.find("rotctld 127.0.0.1:" + std::to_string(port)), std::string::npos) << why;
    EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
}

// A daemon of our own making on loopback: a proper \dump_state, then what the case says.
class FakeDaemon {
  public:
    using Answer = std::function<std::string(const std::string &line)>;

    explicit FakeDaemon(Answer answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeDaemon() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

  private:
    void serve() {
        // Bounded: looks at stop_ every 50 ms.
        while (!stop_) {
            pollfd entry{listener_, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            const int s = accept(listener_, nullptr, nullptr);
            if (s >= 0) talk(s);
        }
    }
    void talk(int s) {
        std::string pending;
        while (!stop_) {
            pollfd entry{s, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) continue;
            char chunk[512];
            const ssize_t got = recv(s, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const std::string text = line == "\\dump_state"
                                             ? "1\n1\nmin_az=0.0\nmax_az=360.0\nmin_el=0.0\n"
                                               "max_el=90.0\ndone\n"
                                             : answer_(line);
                send(s, text.data(), text.size(), MSG_NOSIGNAL);
            }
        }
        close(s);
    }

    Answer answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each answer is bounded: the call ends with a failure naming the daemon, whatever comes.
TEST(HamlibLinkBounds, SilenceGarbageAndEndlessAnswersEndTheCallWithAFailure) {
    struct Case {
        const char *name;
        FakeDaemon::Answer answer;
        const char *says;
    };
    const std::vector<Case> cases = {
        {"silent", [](const std::string &) { return std::string(); }, "no answer within"},
        {"garbage", [](const std::string &) { return std::string("ok!\n"); }, "answered 'ok!'"},
        {"endless", [](const std::string &) { return std::string(10000, 'A'); }, "no answer"},
        {"binary",
         [](const std::string &l) {
             return l.substr(2, l.find(' ') - 2) + ":\n\x1b[2J\x01\nRPRT 0\n";
         },
         "not text"},
        {"no end",
         [](const std::string &l) { return l.substr(2, l.find(' ') - 2) + ":\nAzimuth: 1\n"; },
         "incomplete"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon fake(c.answer);
        std::string why;
        std::unique_ptr<RotatorDevice> rotator = openRotator(rotctldAt(fake.port()), why);
        ASSERT_TRUE(rotator) << why;
        const auto started = std::chrono::steady_clock::now();
        const DeviceResult result = rotator->point({10, 10});
        // Generous beside the 1 s bound: only a wait without any bound fails this.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.status, DeviceResult::Status::NotAnswering);
        EXPECT_NE(result.message.find("rotctld " + fake.address()), std::string::npos)
            << result.message;
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_FALSE(rotator->readBack()) << "no reconnection within the second";
    }
}

TEST(HamlibLinkBounds, ADaemonThatNeverEndsItsDumpStateCannotBeOpened) {
    FakeDaemon fake([](const std::string &) { return std::string(); });
    // A rigctld asks \chk_vfo first: this one never answers it.
    std::string why;
    EXPECT_FALSE(openTransceiver(rigctldAt(fake.port()), why));
    EXPECT_NE(why.find("chk_vfo"), std::string::npos) << why;
}

// A command refused as not available is reported by name and not sent again; a frequency
// the daemon holds other than it was set is a failure, never a success.
TEST(RigctldRefusals, ARefusedCommandIsNotSentAgainAndAWrongReadBackFails) {
    std::atomic<int> pttAsked{0};
    FakeDaemon fake([&](const std::string &line) -> std::string {
        if (line == "\\chk_vfo") return "0\n";
        if (line == "+\\get_ptt") {
            ++pttAsked;
            return "get_ptt:\nRPRT -11\n";
        }
        if (line.starts_with("+\\set_freq")) return "set_freq: " + line.substr(11) + "\nRPRT 0\n";
        if (line == "+\\get_freq") return "get_freq:\nFrequency: 145000000\nRPRT 0\n";
        return line.substr(2, line.find(' ') - 2) + ":\nRPRT -4\n";
    });
    std::string why;
    std::unique_ptr<Transceiver> rig =
        openTransceiver(rigctldAt(fake.port(), DopplerVfos::Vfo), why);
    ASSERT_TRUE(rig) << why;
    EXPECT_EQ(rig->transmitting(), std::nullopt);
    EXPECT_EQ(rig->transmitting(), std::nullopt);
    EXPECT_EQ(pttAsked.load(), 1);
    const DeviceResult vfo = rig->selectVfo(Vfo::Uplink);
    EXPECT_EQ(vfo.status, DeviceResult::Status::NotAvailable);
    EXPECT_NE(vfo.message.find("RPRT -4 (function not implemented)"), std::string::npos)
        << vfo.message;
    // The VFO way needs V: nothing is tuned on the wrong VFO.
    EXPECT_FALSE(rig->setFrequency(Vfo::Uplink, 435000000));
    rig.reset();  // the fake serves one connection at a time
    rig = openTransceiver(rigctldAt(fake.port(), DopplerVfos::Simplex), why);
    ASSERT_TRUE(rig) << why;
    const DeviceResult wrong = rig->setFrequency(Vfo::Downlink, 145800000);
    EXPECT_EQ(wrong.status, DeviceResult::Status::Failed);
    EXPECT_NE(wrong.message.find("holds 145000000 Hz"), std::string::npos) << wrong.message;
}

// Parking: the daemon's own park command with park=K, else a position like any other.
TEST(RotctldParking, KWhenAskedElseThePositionOfThePark) {
    std::vector<std::string> heard;
    std::mutex heardMutex;
    FakeDaemon fake([&](const std::string &line) -> std::string {
        const std::lock_guard lock(heardMutex);
        heard.push_back(line);
        return line.substr(2, line.find(' ') - 2) + ":\nRPRT 0\n";
    });
    std::string why;
    RotatorConfig config = rotctldAt(fake.port());
    config.daemonPark = true;
    std::unique_ptr<RotatorDevice> rotator = openRotator(config, why);
    ASSERT_TRUE(rotator) << why;
    ASSERT_TRUE(rotator->park());
    rotator.reset();  // the fake serves one connection at a time
    config.daemonPark = false;
    config.park = Pointing{90, 10};
    rotator = openRotator(config, why);
    ASSERT_TRUE(rotator) << why;
    ASSERT_TRUE(rotator->park());
    const std::lock_guard lock(heardMutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"+\\park", "+\\set_pos 90.000000 10.000000"}));
}

TEST(HamlibErrors, CodesAreShownByName) {
    EXPECT_EQ(daemonResult(11, "rigctld x:1").message,
              "rigctld x:1: RPRT -11 (function not available)");
    EXPECT_EQ(daemonResult(11, "r").status, DeviceResult::Status::NotAvailable);
    EXPECT_EQ(daemonResult(5, "r").status, DeviceResult::Status::NotAnswering);
    EXPECT_EQ(daemonResult(1, "r").status, DeviceResult::Status::OutOfLimits);
    EXPECT_EQ(daemonResult(9, "r").message, "r: RPRT -9 (command rejected by the rig)");
    EXPECT_EQ(hamlibErrorName(-20), "rig not powered on");
    EXPECT_EQ(hamlibErrorName(99), "unknown error");
    EXPECT_TRUE(daemonResult(0, "r"));
}

}  // namespace
}  // namespace gstation
