#include "Quillmere/Views/Kit/Spring.hpp"

#include <cmath>
#include <gtest/gtest.h>

using namespace quillmere;

namespace {

// Runs at 60 frames a second until settled; returns the time taken and the largest value seen.
std::pair<double, double> settle(Spring& spring, double limit = 10) {
    double t = 0;
    double peak = spring.value();
    while (!spring.isSettled() && t < limit) {
        spring.advance(1.0 / 60);
        t += 1.0 / 60;
        peak = std::max(peak, spring.value());
    }
    return {t, peak};
}

} // namespace

TEST(Spring, DampingDecidesTheOvershoot) {
    struct Case {
        double damping;
        bool overshoots;
    };
    for (const Case c : {Case{0.72, true}, Case{0.84, true}, Case{1.0, false}, Case{1.6, false}}) {
        Spring spring(0.36, c.damping, 0);
        spring.setTarget(100);
        const auto [time, peak] = settle(spring);
        EXPECT_LT(time, 3) << c.damping;
        EXPECT_NEAR(spring.value(), 100, 0.01) << c.damping;
        EXPECT_EQ(peak > 100.01, c.overshoots) << c.damping;
    }
}

TEST(Spring, AResponseIsAboutOnePeriod) {
    // Undamped, a 0.5 s response returns to its start after exactly 0.5 s.
    Spring spring(0.5, 0, 0);
    spring.setTarget(1);
    spring.advance(0.25);
    EXPECT_NEAR(spring.value(), 2, 1e-9);
    spring.advance(0.25);
    EXPECT_NEAR(spring.value(), 0, 1e-9);
}

TEST(Spring, RetargetingKeepsTheVelocity) {
    Spring spring(0.36, 0.72, 0);
    spring.setTarget(100);
    spring.advance(0.1);
    const double velocity = spring.velocity();
    ASSERT_GT(velocity, 0);
    spring.setTarget(-50);
    EXPECT_EQ(spring.velocity(), velocity);
    spring.advance(1.0 / 120);
    EXPECT_GT(spring.value(), 0) << "it keeps moving the old way for a moment";
}

TEST(Spring, StepSizeDoesNotChangeThePath) {
    Spring coarse(0.32, 0.84, 0), fine(0.32, 0.84, 0);
    coarse.setTarget(10);
    fine.setTarget(10);
    coarse.advance(0.2);
    for (int i = 0; i < 200; ++i) {
        fine.advance(0.001);
    }
    EXPECT_NEAR(coarse.value(), fine.value(), 1e-9);
    EXPECT_NEAR(coarse.velocity(), fine.velocity(), 1e-7);
    Spring broken(NAN, NAN, 3);
    broken.setTarget(4);
    broken.advance(NAN);
    broken.advance(1);
    EXPECT_TRUE(std::isfinite(broken.value()));
}
