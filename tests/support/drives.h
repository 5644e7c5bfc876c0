// Long pseudo-random drives as byte strings that CallDecoder (call_sequence.h)
// reads: every function on, a train that speeds up and slows down in 20 ms
// frames, beacons every few hundred metres, handle moves, keys, stops with a
// reset, now and then another system's panel inputs. Unlike random bytes, a
// drive loads patterns and keeps them for thousands of frames, so it reaches
// the busy frames a real route gives. The same seed gives the same bytes on
// every machine.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace ats::test {

class DriveWriter {
  public:
    // A drive of about `calls` entry-point calls.
    static std::vector<uint8_t> Drive(uint64_t seed, int calls) {
        DriveWriter w(seed);
        w.Run(calls);
        return w.bytes_;
    }

  private:
    explicit DriveWriter(uint64_t seed) : state_(seed) {}

    // splitmix64: fixed, portable and good enough to pick events.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool OneIn(uint32_t n) { return Below(n) == 0; }

    void Put(uint8_t b) { bytes_.push_back(b); }
    void PutFloat(float f) {
        uint8_t raw[sizeof f];
        std::memcpy(raw, &f, sizeof f);
        for (uint8_t b : raw) Put(b);
    }

    // One frame 20 ms on (a few 16 or 33 ms frames too), at `speed`; the
    // panel inputs change only when `panelBits` is 0 to 255.
    void Frame(float speed, int panelBits) {
        Put(0);  // Elapse
        Put(0xE0);
        PutFloat(speed);
        const uint32_t step = Below(16);
        Put(step == 0 ? 3 : step == 1 ? 4 : 0);  // clock step 16, 33 or 20 ms
        if (panelBits >= 0) {
            Put(0xC0);
            Put(static_cast<uint8_t>(panelBits));
        } else {
            Put(0);
        }
    }

    void Run(int calls) {
        for (int i = 0; i < 13; ++i) Put(0);  // default settings, every function on
        Put(28), Put(0), Put(0);              // 8 brake positions, confirmation from 1
        Put(29);                              // Initialize
        Put(15), Put(2);                      // brake 2
        Put(17), Put(0);                      // reverser forward
        Put(14), Put(3);                      // power 3
        Put(22), Put(1);                      // doors closed

        // How busy the driver is: some drives leave the handles alone long
        // enough for the EB device to warn and trip.
        const uint32_t handleEvery = 200 + Below(6000);
        float speed = 0.0f;
        float target = static_cast<float>(20 + Below(100));
        for (int n = 0; n < calls; ++n) {
            if (OneIn(1500)) target = static_cast<float>(Below(131));
            const float accel = 0.01f + 0.001f * static_cast<float>(Below(20));
            if (speed < target) speed = speed + accel > target ? target : speed + accel;
            if (speed > target) speed = speed - accel < target ? target : speed - accel;
            Frame(speed, OneIn(4000) ? static_cast<int>(Below(256)) : -1);

            if (OneIn(90)) {
                // A beacon: type, signal and parameter from the decoder's
                // tables (indices), the raw extremes left out.
                Put(23);
                Put(static_cast<uint8_t>(Below(18)));
                Put(static_cast<uint8_t>(Below(6)));
                Put(static_cast<uint8_t>(Below(23)));
            }
            if (OneIn(handleEvery)) {
                Put(OneIn(2) ? 15 : 14);  // brake or power, positions 0 to 5
                Put(static_cast<uint8_t>(Below(5)));
            }
            if (OneIn(handleEvery * 2)) {
                Put(18);  // keys 0 to 3
                Put(static_cast<uint8_t>(Below(4)));
                if (OneIn(2)) Put(20), Put(0);  // key 0 released
            }
            if (speed == 0.0f && OneIn(50)) {
                Put(15), Put(11);  // emergency position
                Put(18), Put(3);   // reset
                Put(15), Put(2);   // brake 2
                target = static_cast<float>(20 + Below(100));
            }
            if (OneIn(20000)) Put(29);  // Initialize again
        }
    }

    uint64_t state_;
    std::vector<uint8_t> bytes_;
};

}  // namespace ats::test
