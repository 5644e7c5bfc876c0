// DiagLog: the diagnostics log's sink. Off unless the author places a file
// named like the library with ".log" in place of its extension beside it;
// then the plug-in appends one line per event to that file.
//
// Lines are built in a fixed buffer, without allocating and without the
// C library's formatted output, and written out by Flush in one write. The
// entry points flush only in Elapse, and only when the frame or the calls
// before it logged something, so a frame writes at most BufferBytes plus
// one short line, and a quiet frame makes no system call. The file is capped
// at CapBytes, what earlier loads wrote included: the lines that would cross
// the cap are replaced by one closing line, and the log switches itself off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "abi/ats_api.h"
#include "state/plugin_state.h"

namespace ats {

// A beacon as the log remembers it: what loaded a pattern or raised an alarm.
struct BeaconMark {
    bool known = false;
    int32_t clock = 0;
    int32_t type = 0;
    int32_t signal = 0;
    int32_t parameter = 0;
};

// What the log remembers between calls, to tell edges and causes.
struct LogMemory {
    int32_t panel[ATS_PANEL_SLOTS] = {};  // the plug-in's slots as it last wrote them
    int32_t sound[ATS_SOUND_SLOTS] = {};
    bool framed = false;              // a frame has run: the clock is known
    bool emergencyCommanded = false;  // the latest frame overrode the brake
    bool powerCut = false;            // the latest frame cut the driver's power
    // The latest Sn alarm raised by a beacon, and whether it was immediate.
    BeaconMark alarm;
    bool alarmImmediate = false;
    // The beacons that loaded the Ps stop patterns (A, A2, B, B2) and limits.
    BeaconMark stop[4];
    BeaconMark limit[LimitSlotCount];
};

class DiagLog {
  public:
    static constexpr std::size_t BufferBytes = 16 * 1024;
    static constexpr uint64_t CapBytes = 10u * 1024 * 1024;
    // No clock yet: the lines of the library's load and of the calls
    // before the first frame.
    static constexpr int64_t NoClock = INT64_MIN;

    // Checked by every hook before it does any work.
    bool on = false;
    LogMemory memory;

    // Opens the file at `path` (UTF-8 on Windows) for appending when it
    // exists as a regular file; leaves the log off silently otherwise.
    void Open(const char* path);
    // Writes what is pending, then closes the file and switches the log off.
    void Close();

    // Starts a line stamped with the host clock (ms) and the speed (km/h).
    DiagLog& Begin(int64_t clockMs, double speedKmh);
    DiagLog& Text(const char* text);
    DiagLog& Int(int64_t value);
    // A number with `decimals` decimals (0 to 6); "nan", "inf" as they are.
    DiagLog& Fixed(double value, int decimals);
    // The clock as hh:mm:ss.mmm (hours beyond 24 keep counting).
    DiagLog& Clock(int64_t clockMs);
    // Ends the line. A line that did not fit in the buffer is dropped and
    // counted; Flush says how many were.
    void End();

    // Writes the pending lines in one write, if there are any.
    void Flush();

    // Appends one line built elsewhere (another thread's) straight to the
    // file, with the same cap; never touches the pending buffer.
    void WriteAside(const char* data, std::size_t size);

    bool pending() const { return used_ > 0 || dropped_ > 0; }
    // The file was opened at load; stays so until Close, even once the
    // log has switched itself off.
    bool opened() const { return file_ >= 0; }

  private:
    void Put(const char* data, std::size_t size);
    bool Reserve(std::size_t size);
    bool Append(const char* data, std::size_t size);

    intptr_t file_ = -1;
    std::size_t used_ = 0;
    std::size_t lineStart_ = 0;
    bool lineFits_ = true;
    uint32_t dropped_ = 0;
    std::atomic<uint64_t> written_{0};
    char buffer_[BufferBytes] = {};
};

}  // namespace ats
