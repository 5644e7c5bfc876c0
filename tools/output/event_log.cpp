// The event log: one line per event, with the clock, position and speed of its frame.
#include <cstdio>

#include "output/report.h"

namespace ats::run {

std::string EventLog(const RunResult& r) {
    std::string out;
    out.reserve(r.events.size() * 64);
    out += "clock            position      speed  event\n";
    char buf[96];
    for (const Event& e : r.events) {
        const Moment& f = e.at;
        std::snprintf(buf, sizeof buf, "%-12s %10.1f m %6.1f km/h  ", FormatClock(f.time).c_str(),
                      f.position, static_cast<double>(f.speed));
        out += buf;
        out += e.text;
        out += '\n';
    }
    return out;
}

}  // namespace ats::run
