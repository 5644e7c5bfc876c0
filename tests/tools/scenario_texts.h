// Scenario texts that the runner's tests build their cases from.
#pragma once

#include <string>

namespace ats::run {

// Lines 1 to 8 of most test scenarios.
inline const std::string VehicleToml = R"(
[vehicle]
brake_notches = 2
power_notches = 2
acceleration = [1.0, 2.0]
deceleration = [1.0, 2.0]
emergency_deceleration = 5.0
top_speed = 50
)";

// Lines 9 to 11: a short run.
inline const std::string RunToml = "[run]\nframe_ms = 20\nend_time = 60000\n";

// 36 km/h is 1 m per 100 ms frame.
inline const std::string RollingToml = VehicleToml + R"(
[start]
time = 0
speed = 36.0
doors = "open"
[run]
frame_ms = 100
end_time = 2000
)";

}  // namespace ats::run
