// Long call sequences for the tests that run the plug-in for a long time:
// random byte strings and the entry-point fuzz corpus, decoded into settings
// and calls (call_sequence.h), and a player that makes those calls through
// the exported entry points of a loaded library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/call_sequence.h"
#include "support/plugin_library.h"

namespace ats::test {

struct Program {
    std::string name;
    Settings cfg;
    std::vector<Call> calls;
};

inline Program Decode(std::string name, const std::vector<uint8_t>& bytes) {
    Program p;
    p.name = std::move(name);
    ByteReader in(bytes.data(), bytes.size());
    p.cfg = DecodeSettings(in);
    // Every function on, so that every section and handler runs.
    p.cfg.SnEnabled = 1;
    p.cfg.PsEnabled = 1;
    p.cfg.EBEnabled = 1;
    CallDecoder decoder;
    Call call;
    while (decoder.Next(in, call)) p.calls.push_back(call);
    return p;
}

// Random byte strings, and the fuzz corpus, whose inputs reach deep states
// (alarms, brakes, loaded patterns) that random bytes seldom do.
inline std::vector<Program> Programs(const std::filesystem::path& corpus) {
    std::vector<Program> programs;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(48 * 1024);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        programs.push_back(Decode("random seed " + std::to_string(seed), bytes));
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        programs.push_back(Decode(f.filename().string(), bytes));
    }
    return programs;
}

// Runs a program on the plug-in's logic, on state of its own.
inline void RunOnCore(const Program& p) {
    CoreTarget target;
    target.cfg = p.cfg;
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    for (const Call& c : p.calls) target.Apply(c, panel, sound);
}

// Sees every call a player makes: Before it, and After each frame with the
// command and the slots.
struct NoObserver {
    void Before(const Call& /*call*/) {}
    void AfterFrame(const HandleCommand& /*cmd*/, const int32_t* /*panel*/,
                    const int32_t* /*sound*/) {}
};

// Runs a program through the exported entry points of a loaded library.
template <typename Observer = NoObserver>
void RunOnLibrary(const PluginLibrary& lib, const Program& p, Observer&& observer = Observer{}) {
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    for (const Call& c : p.calls) {
        observer.Before(c);
        const HandleCommand cmd = Dispatch(lib, c, panel, sound);
        if (c.op == Op::Elapse) observer.AfterFrame(cmd, panel, sound);
    }
}

}  // namespace ats::test
