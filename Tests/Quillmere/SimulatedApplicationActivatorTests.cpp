#include "Quillmere/Platform/Simulated/SimulatedApplicationActivator.hpp"

#include <gtest/gtest.h>

using namespace quillmere;
using Request = SimulatedApplicationActivator::Request;

TEST(SimulatedApplicationActivator, ActivatesOnlyRunningApplicationsAndRecordsEveryRequest) {
    SimulatedApplicationActivator activator;
    activator.setRunning("com.spotify.client", true);
    activator.setRunning("org.videolan.vlc", true);
    activator.setRunning("org.videolan.vlc", false);

    EXPECT_TRUE(activator.activate("com.spotify.client"));
    EXPECT_FALSE(activator.activate("org.videolan.vlc"));
    EXPECT_FALSE(activator.activate("com.apple.Music"));
    EXPECT_EQ(activator.requests(),
              (std::vector<Request>{
                  {"com.spotify.client", true}, {"org.videolan.vlc", false}, {"com.apple.Music", false}}));
}
