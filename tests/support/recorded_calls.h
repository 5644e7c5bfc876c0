// The call sequences replayed to check every frame: each input of the
// entry-point fuzz corpus, in name order, then the long pseudo-random drives
// with the seeds 1 to 8 (drives.h); and their replay through the core, frame
// by frame, as the fuzz target decodes them (at most 20000 calls each).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/call_sequence.h"
#include "support/drives.h"

namespace ats::test {

struct RecordedCalls {
    std::string source;  // "corpus:<file name>" or "drive:<seed>"
    std::vector<uint8_t> bytes;
};

inline std::vector<RecordedCalls> CorpusAndDrives(const std::string& corpusFolder) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpusFolder)) {
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<RecordedCalls> all;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        all.push_back({"corpus:" + f.filename().string(),
                       {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        all.push_back({"drive:" + std::to_string(seed), DriveWriter::Drive(seed, 20000)});
    }
    return all;
}

// Replays `bytes` on a fresh core and calls onFrame(target, panel, sound)
// after every Elapse.
template <typename OnFrame>
void ReplayFrames(const std::vector<uint8_t>& bytes, OnFrame onFrame) {
    ByteReader in(bytes.data(), bytes.size());
    CoreTarget target;
    target.cfg = DecodeSettings(in);
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    CallDecoder decoder;
    Call call;
    for (int n = 0; n < 20000 && decoder.Next(in, call); ++n) {
        target.Apply(call, panel, sound);
        if (call.op == Op::Elapse) onFrame(static_cast<const CoreTarget&>(target), panel, sound);
    }
}

}  // namespace ats::test
