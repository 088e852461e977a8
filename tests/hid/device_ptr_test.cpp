// The owner of an open interface closes it on every way out, before the device goes, even when the
// device's own destructor would not.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "hid/hid.h"

namespace bexo::hid {
namespace {

struct Seen {
    int closeCalls = 0;
    int closes = 0;  // Close calls that found the device open
    int deleted = 0;
    bool openWhenDeleted = false;
};

// A device whose destructor does not close: only its owner can.
class Probe final : public Device {
public:
    explicit Probe(Seen& seen) : Device(DeviceInfo{}), seen_(seen) {}
    ~Probe() override {
        ++seen_.deleted;
        seen_.openWhenDeleted = open_;
    }
    Result<size_t> Write(std::span<const uint8_t>, Millis) override { return Fail("not used"); }
    Result<std::vector<uint8_t>> Read(Millis) override { return Fail(TimeoutError()); }
    Status SetFeature(std::span<const uint8_t>) override { return {}; }
    Result<std::vector<uint8_t>> GetFeature(uint8_t) override { return Fail("not used"); }
    Result<std::vector<uint8_t>> GetInputReport(uint8_t) override { return Fail("not used"); }
    void Flush() override {}
    Status Close() override {
        ++seen_.closeCalls;
        if (open_) ++seen_.closes;
        open_ = false;
        return {};
    }
    Result<std::vector<ValueCap>> ValueCaps(ReportType) override { return std::vector<ValueCap>{}; }
    Result<uint32_t> UsageValue(const ValueCap&, std::span<const uint8_t>) override { return Fail("not used"); }

private:
    Seen& seen_;
    bool open_ = true;
};

// Opened the way a backend hands it over: the unique_ptr of its own type.
Result<DevicePtr> open(Seen& seen) {
    return DevicePtr(std::make_unique<Probe>(seen));
}

// A query with several ways out; each leaves with the device still held.
std::optional<int> query(Seen& seen, int wayOut) {
    auto dev = open(seen);
    if (!dev) return std::nullopt;
    if (wayOut == 0) return std::nullopt;
    if (!(*dev)->Read(Millis(1))) {
        if (wayOut == 1) return 1;
    }
    if (wayOut == 2) throw std::runtime_error("unexpected");
    if (wayOut == 3) (void)(*dev)->Close();  // an explicit close before the owner's
    return 3;
}

TEST(DevicePtr, ClosesOnceOnEveryWayOutBeforeTheDeviceGoes) {
    for (int wayOut = 0; wayOut < 4; ++wayOut) {
        Seen seen;
        try {
            (void)query(seen, wayOut);
        } catch (const std::runtime_error&) {
            EXPECT_EQ(wayOut, 2);
        }
        EXPECT_EQ(seen.closes, 1) << wayOut;
        EXPECT_EQ(seen.deleted, 1) << wayOut;
        EXPECT_FALSE(seen.openWhenDeleted) << wayOut;
    }
}

TEST(DevicePtr, MovingOwnershipClosesOnlyAtTheLastOwner) {
    Seen seen;
    std::vector<DevicePtr> held;
    {
        auto dev = open(seen);
        ASSERT_TRUE(dev);
        held.push_back(std::move(*dev));
    }
    EXPECT_EQ(seen.closeCalls, 0);
    held.clear();
    EXPECT_EQ(seen.closes, 1);
    EXPECT_EQ(seen.deleted, 1);
    EXPECT_FALSE(seen.openWhenDeleted);

    DevicePtr empty;  // nothing to close
    empty.reset();
    EXPECT_EQ(seen.closeCalls, 1);
}

}  // namespace
}  // namespace bexo::hid
