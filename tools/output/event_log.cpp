// The event log: one line per event, with the clock, position and speed of its frame.
#include <cstdio>

#include "output/report.h"

namespace ats::run {

std::string EventLine(const Event& e) {
    const Moment& f = e.at;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%-12s %10.1f m %6.1f km/h  ", FormatClock(f.time).c_str(),
                  f.position, static_cast<double>(f.speed));
    return buf + e.text;
}

std::string EventLog(const RunResult& r) {
    std::string out;
    out.reserve(r.events.size() * 64);
    out += "clock            position      speed  event\n";
    for (const Event& e : r.events) {
        out += EventLine(e);
        out += '\n';
    }
    return out;
}

}  // namespace ats::run
