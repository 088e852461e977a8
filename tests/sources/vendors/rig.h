#pragma once

#include <chrono>

#include "sim/hid_models.h"
#include "sim/hid_sim.h"
#include "sim/vendor_models.h"
#include "support/fake_clock.h"

namespace bexo::battery::test_rig {

// A simulated bus with its own clock: the queries run against it and the test reads how much simulated
// time they took.
struct Rig {
    test::FakeClock clock;
    sim::Bus bus{clock};
    hid::Context ctx = bus.Context();
    Time start = clock.Now();

    long elapsedMs() {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().Sub(start)).count());
    }
};

}  // namespace bexo::battery::test_rig
