// The frames the benchmarks measure besides the built states of
// busy_state.h: frames found by the search (scripts/worst-frame.sh), each
// named by its source (an input of the entry-point fuzz corpus, or a drive
// of tests/support/drives.h by its seed) and the index of the frame in it.
// Replaying the source up to that frame rebuilds the state exactly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "busy_state.h"
#include "support/call_sequence.h"
#include "support/drives.h"

namespace ats::bench {

// "corpus:<file name>" (an input of the entry-point fuzz corpus),
// "case:<file name>" (one kept in bench/cases), "drive:<seed>:<calls>", or
// a file's path.
inline std::vector<uint8_t> SourceBytes(const std::string& source, bool path = false) {
    if (!path && source.rfind("drive:", 0) == 0) {
        const std::size_t colon = source.find(':', 6);
        const uint64_t seed = std::strtoull(source.c_str() + 6, nullptr, 10);
        const int calls = std::atoi(source.c_str() + colon + 1);
        return ats::test::DriveWriter::Drive(seed, calls);
    }
    std::string file = source;
    if (!path && source.rfind("corpus:", 0) == 0) {
        file = std::string(ATS_CORPUS_DIR) + "/" + source.substr(7);
    } else if (!path && source.rfind("case:", 0) == 0) {
        file = std::string(ATS_CASES_DIR) + "/" + source.substr(5);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes a source call by call, as the fuzz target does (at most 20000
// calls), running every call but the frames on the plug-in's logic.
class CaseReplay {
  public:
    explicit CaseReplay(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes)), in_(bytes_.data(), bytes_.size()) {
        target_.cfg = ats::test::DecodeSettings(in_);
    }

    // Runs the calls up to the next frame; false at the end.
    bool NextFrame() {
        while (calls_ < 20000 && decoder_.Next(in_, call_)) {
            ++calls_;
            if (call_.op == ats::test::Op::Elapse) return true;
            target_.Apply(call_, panel_, sound_);
        }
        return false;
    }

    // Writes the pending frame's panel inputs into the panel.
    void PrepareFrame() {
        for (int i = 0; i < 4; ++i) panel_[PanelInputSlots[i]] = call_.panelIn[i];
    }

    // Runs the pending frame, through CountedFrame when `counted`.
    void RunFrame(bool counted = true) {
        PrepareFrame();
        if (counted) {
            CountedFrame(target_.state, target_.cfg, Vehicle(), panel_, sound_);
        } else {
            ats::RunFrame(target_.state, target_.cfg, Vehicle(), panel_, sound_);
        }
    }

    VehicleState Vehicle() const {
        VehicleState vs{};
        vs.TrainSpeed = call_.speed;
        vs.Time = call_.arg[0];
        return vs;
    }

    ats::test::CoreTarget& target() { return target_; }
    int32_t* panel() { return panel_; }
    int32_t* sound() { return sound_; }

  private:
    std::vector<uint8_t> bytes_;
    ats::test::ByteReader in_;
    ats::test::CoreTarget target_;
    ats::test::CallDecoder decoder_;
    ats::test::Call call_;
    int calls_ = 0;
    int32_t panel_[ATS_PANEL_SLOTS] = {};
    int32_t sound_[ATS_SOUND_SLOTS] = {};
};

// One frame of a source, ready to run again and again from the same state.
struct CaseFrame {
    PluginState state;
    Settings cfg;
    VehicleState vs{};
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};

    // The state just before frame `frame` of `source`.
    CaseFrame(const std::string& source, int32_t frame) {
        CaseReplay replay(SourceBytes(source));
        for (int32_t i = 0;; ++i) {
            if (!replay.NextFrame()) throw std::runtime_error(source + " has no such frame");
            if (i == frame) break;
            replay.RunFrame(false);
        }
        replay.PrepareFrame();
        state = replay.target().state;
        cfg = replay.target().cfg;
        vs = replay.Vehicle();
        std::copy(replay.panel(), replay.panel() + ATS_PANEL_SLOTS, panel);
        std::copy(replay.sound(), replay.sound() + ATS_SOUND_SLOTS, sound);
    }
};

// The searched cases kept in bench/cases/cases.txt: "<name> <source> <frame>"
// a line, "#" lines are comments.
struct NamedCase {
    std::string name;
    std::string source;
    int32_t frame = 0;
};

inline std::vector<NamedCase> KeptCases() {
    std::vector<NamedCase> cases;
    std::ifstream in(std::string(ATS_CASES_DIR) + "/cases.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        NamedCase c;
        if (line.empty() || line[0] == '#' || !(fields >> c.name >> c.source >> c.frame)) continue;
        cases.push_back(c);
    }
    return cases;
}

}  // namespace ats::bench
