// The rotator behind rotctld over a rotator the test controls: the legs of an A/D move, a
// stop in the middle of one, and the kinds that cannot read back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "daemons/rotator_service.h"

namespace gstation::daemons {
namespace {

using namespace std::chrono_literals;

// Arrives at each target after a moment; records the targets.
class FakeRotator final : public RotatorDevice {
  public:
    FakeRotator(std::string_view kind, bool readsBack) : kind_(kind), readsBack_(readsBack) {}

    std::vector<Pointing> targets() const {
        const std::lock_guard lock(mutex_);
        return targets_;
    }
    int stops() const { return stops_.load(); }

    std::string_view kind() const override { return kind_; }
    RotatorLimits limits() const override { return {180, 540, 0, 90}; }
    double resolution() const override { return 1; }
    Pointing parkPosition() const override { return {360, 0}; }
    DeviceResult point(const Pointing &target) override {
        if (cancelled()) return DeviceResult::failure(DeviceResult::Status::Cancelled, "c");
        std::this_thread::sleep_for(5ms);
        const std::lock_guard lock(mutex_);
        targets_.push_back(target);
        at_ = target;
        return {};
    }
    bool canReadBack() const override { return readsBack_; }
    std::optional<Pointing> readBack() override {
        const std::lock_guard lock(mutex_);
        return at_;
    }
    DeviceResult stop() override {
        ++stops_;
        return {};
    }

  private:
    std::string_view kind_;
    bool readsBack_;
    mutable std::mutex mutex_;
    std::vector<Pointing> targets_;
    Pointing at_{360, 0};
    std::atomic<int> stops_{0};
};

bool waitFor(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(RotatorServiceTest, AnAdMoveGoesInLegsOfAtMostFiveDegreesAndEndsOnTheTarget) {
    FakeRotator device("ad", true);
    RotatorService service(device);
    ASSERT_TRUE(service.point({120, 45}));  // answered before the move is done
    ASSERT_TRUE(waitFor([&] {
        const auto t = device.targets();
        return !t.empty() && t.back().azimuth == 480 && t.back().elevation == 45;
    }));
    Pointing from{360, 0};
    for (const Pointing &leg : device.targets()) {
        EXPECT_LE(std::fabs(leg.azimuth - from.azimuth), 5.0 + 1e-9);
        EXPECT_LE(std::fabs(leg.elevation - from.elevation), 5.0 + 1e-9);
        from = leg;
    }
    EXPECT_EQ(device.targets().size(), 24u);  // 120 degrees past north in legs of 5
    DeviceResult why;
    const std::optional<Pointing> at = service.position(why);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->azimuth, 120) << "published as a compass azimuth";
}

TEST(RotatorServiceTest, StopInTheMiddleOfAMoveEndsItAndNoLegFollows) {
    FakeRotator device("ad", true);
    RotatorService service(device);
    ASSERT_TRUE(service.point({180, 90}));
    ASSERT_TRUE(waitFor([&] { return device.targets().size() >= 3; }));
    ASSERT_TRUE(service.stop());
    const std::size_t legs = device.targets().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(device.targets().size(), legs);
    EXPECT_EQ(device.stops(), 1);
    EXPECT_FALSE(device.cancelled()) << "a later move is allowed again";
    ASSERT_TRUE(service.point({0, 0}));
    EXPECT_TRUE(waitFor([&] { return device.targets().back().elevation == 0; }));
}

TEST(RotatorServiceTest, AKindWithoutReadBackAnswersTheLastCommand) {
    FakeRotator device("fodtrack", false);
    RotatorService service(device);
    DeviceResult why;
    EXPECT_FALSE(service.position(why));
    EXPECT_EQ(why.status, DeviceResult::Status::NotAvailable);
    ASSERT_TRUE(service.point({90, 30}));
    EXPECT_EQ(device.targets().size(), 1u) << "one command, sent before the answer";
    const std::optional<Pointing> at = service.position(why);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->azimuth, 90);
    EXPECT_EQ(at->elevation, 30);
    EXPECT_EQ(service.point({90, 91}).status, DeviceResult::Status::OutOfLimits);
    EXPECT_EQ(service.point({-1, 10}).status, DeviceResult::Status::OutOfLimits);
    EXPECT_EQ(device.targets().size(), 1u);
}

TEST(RotatorServiceTest, ClosingStopsTheMotorsAndEndsAMove) {
    FakeRotator device("ad", true);
    {
        RotatorService service(device);
        ASSERT_TRUE(service.point({180, 90}));
        ASSERT_TRUE(waitFor([&] { return !device.targets().empty(); }));
    }
    const std::size_t legs = device.targets().size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(device.targets().size(), legs);
    EXPECT_GE(device.stops(), 1);
}

}  // namespace
}  // namespace gstation::daemons
