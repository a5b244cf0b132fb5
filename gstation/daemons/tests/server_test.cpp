// The line server with a small command set behind it, over real loopback connections: what
// one client does wrong never disturbs another.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemons/tests/daemon_fixtures.h"

namespace gstation::daemons {
namespace {

using namespace std::chrono_literals;
using hamlib::CommandEntry;
using hamlib::Reply;
using hamlib::Request;
using testing::LineClient;
using testing::RunningDaemon;

const std::vector<CommandEntry> kEntries = {
    {'f', "get_freq", 0, false, {"Frequency"}},
    {'F', "set_freq", 1, true, {}},
};

// A device that keeps one frequency.
struct FakeDevice {
    std::string hz = "145800000";
    std::mutex mutex;

    Reply run(const CommandEntry &entry, const Request &request) {
        const std::lock_guard lock(mutex);
        if (entry.changesDevice) hz = request.arguments[0];
        return entry.changesDevice ? Reply{} : Reply::of({hz});
    }
};

class LineServerTest : public ::testing::Test {
  protected:
    std::unique_ptr<RunningDaemon> start(ServerSettings settings = {}) {
        return std::make_unique<RunningDaemon>(
            kEntries, [this](const CommandEntry &s, const Request &r) { return device.run(s, r); },
            true, settings);
    }
    FakeDevice device;
};

TEST_F(LineServerTest, AnOverlongLineIsRefusedOnceAndTheConnectionGoesOn) {
    const auto daemon = start();
    LineClient client(daemon->port());
    for (const std::size_t size : {1025u, 5000u, 100000u}) {
        client.send(std::string(size, 'F') + "\n");
        EXPECT_EQ(client.line(), "RPRT -8") << size;
        EXPECT_EQ(client.ask("f"), std::vector<std::string>{"145800000"}) << size;
    }
    // Exactly the limit is a line like any other.
    client.send("f" + std::string(1023, ' ') + "\n");
    EXPECT_EQ(client.line(), "145800000");
}

TEST_F(LineServerTest, GarbageFromOneClientLeavesTheOthersAnswered) {
    const auto daemon = start();
    LineClient noisy(daemon->port());
    LineClient quiet(daemon->port());
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += static_cast<char>((i * 37) % 256);
    burst += "\n\xff\xfe\n";
    noisy.send(burst);
    noisy.send(std::string(3000, '\x01'));  // no newline: a half line kept aside
    EXPECT_EQ(quiet.ask("f"), std::vector<std::string>{"145800000"});
    EXPECT_EQ(quiet.ask("F 7100000"), std::vector<std::string>{"RPRT 0"});
    EXPECT_EQ(quiet.ask("f"), std::vector<std::string>{"7100000"});
}

TEST_F(LineServerTest, AnIdleConnectionIsClosedAndAHalfLineDoesNotKeepItOpen) {
    ServerSettings quick;
    quick.idleTimeout = 300ms;
    const auto daemon = start(quick);
    LineClient idle(daemon->port());
    LineClient half(daemon->port());
    half.send("F 14");
    EXPECT_TRUE(idle.closedWithin(5s));
    EXPECT_TRUE(half.closedWithin(5s));
    LineClient fresh(daemon->port());
    EXPECT_EQ(fresh.ask("f"), std::vector<std::string>{"145800000"})
        << "the half line was never taken as a command";
}

TEST_F(LineServerTest, AHundredIdleConnectionsLeaveItAnswering) {
    const auto daemon = start();
    std::vector<std::unique_ptr<LineClient>> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(std::make_unique<LineClient>(daemon->port()));
    for (const auto &c : idle)
        ASSERT_TRUE(c->connected());
    LineClient active(daemon->port());
    EXPECT_EQ(active.ask("F 435000000"), std::vector<std::string>{"RPRT 0"});
    EXPECT_EQ(idle.front()->ask("f"), std::vector<std::string>{"435000000"});
}

TEST_F(LineServerTest, AClientThatVanishesFreesItsControl) {
    const auto daemon = start();
    auto holder = std::make_unique<LineClient>(daemon->port());
    LineClient other(daemon->port());
    EXPECT_EQ(holder->ask("F 1000000"), std::vector<std::string>{"RPRT 0"});
    EXPECT_EQ(other.ask("F 2000000"), std::vector<std::string>{"RPRT -9"});
    EXPECT_EQ(other.ask("f"), std::vector<std::string>{"1000000"});
    holder->send("F 30");  // a half line, then gone without a word
    holder.reset();
    // Bounded: the server sees the end of the stream at once; allow it 5 s.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (daemon->dispatcher().controlHolder() != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(other.ask("F 2000000"), std::vector<std::string>{"RPRT 0"});
}

TEST_F(LineServerTest, QuitClosesAndStopEndsEveryConnection) {
    auto daemon = start();
    LineClient quitter(daemon->port());
    LineClient staying(daemon->port());
    EXPECT_EQ(quitter.ask("q"), std::vector<std::string>{"RPRT 0"});
    EXPECT_TRUE(quitter.closedWithin(5s));
    EXPECT_EQ(staying.ask("f"), std::vector<std::string>{"145800000"});
    daemon.reset();  // stop() and run() returning
    EXPECT_TRUE(staying.closedWithin(5s));
}

TEST_F(LineServerTest, ALineThatDripsInIsClosedAtTheLineTimeOut) {
    ServerSettings quick;
    quick.idleTimeout = 60s;  // each byte comes well within it
    quick.lineTimeout = 400ms;
    const auto daemon = start(quick);
    LineClient drip(daemon->port());
    LineClient brisk(daemon->port());
    // One byte every 100 ms never leaves the connection idle, but its line is never whole.
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        drip.send("F");
        closed = drip.closedWithin(100ms);
    }
    EXPECT_TRUE(closed) << "a line of one byte every 100 ms was still open after 10 s";
    // A client whose lines are whole each time stays, however long it talks.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(brisk.ask("f"), std::vector<std::string>{"145800000"}) << i;
        std::this_thread::sleep_for(100ms);
    }
}

TEST_F(LineServerTest, SlowClientsInEveryPlaceLeaveRoomForTheOperator) {
    ServerSettings few;
    few.maxConnections = 4;
    const auto daemon = start(few);
    LineClient holder(daemon->port());
    EXPECT_EQ(holder.ask("F 1000000"), std::vector<std::string>{"RPRT 0"});  // takes control
    std::vector<std::unique_ptr<LineClient>> slow;
    for (int i = 0; i < 3; ++i) {
        slow.push_back(std::make_unique<LineClient>(daemon->port()));
        slow.back()->send("F");  // a line begun and never finished
    }
    // Every place is taken: a new client still gets in, in place of the slow one that has
    // gone longest without a whole line, and the control holder keeps its connection.
    std::vector<std::unique_ptr<LineClient>> newcomers;
    for (std::size_t round = 0; round < 3; ++round) {
        newcomers.push_back(std::make_unique<LineClient>(daemon->port()));
        EXPECT_EQ(newcomers.back()->ask("f"), std::vector<std::string>{"1000000"}) << round;
        EXPECT_TRUE(slow[round]->closedWithin(5s)) << round;
    }
    EXPECT_EQ(holder.ask("F 2000000"), std::vector<std::string>{"RPRT 0"});
}

}  // namespace
}  // namespace gstation::daemons
