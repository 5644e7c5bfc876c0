// Every result of the frame, pinned: the handle command, every panel and sound
// slot and the pattern speed after every Elapse of the entry-point fuzz corpus
// and of eight long drives (support/drives.h), folded into one hash that must
// equal the one recorded in tests/golden/output_hash.txt. A change that is
// meant to keep every bit (an optimisation, a compiler flag) must leave it
// unchanged; scripts/update-golden.sh (ATS_UPDATE_GOLDEN=1) rewrites the file
// for a change of behaviour that is meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/recorded_calls.h"

namespace ats::test {
namespace {

// 64-bit FNV-1a over the bytes of the values, in a fixed order.
struct Hash {
    uint64_t h = 0xCBF29CE484222325ull;
    uint64_t frames = 0;

    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    void Int(int32_t v) { Bytes(&v, sizeof v); }
};

void HashFrame(const CoreTarget& target, const int32_t* panel, const int32_t* sound, Hash& hash) {
    const HandleCommand& cmd = target.command;
    hash.Int(cmd.Brake);
    hash.Int(cmd.Power);
    hash.Int(cmd.Reverser);
    hash.Int(cmd.ConstantSpeed);
    for (int i = 0; i < ATS_PANEL_SLOTS; ++i) hash.Int(panel[i]);
    for (int i = 0; i < ATS_SOUND_SLOTS; ++i) hash.Int(sound[i]);
    uint64_t pattern;
    std::memcpy(&pattern, &target.state.PatternSpeed, sizeof pattern);
    hash.Bytes(&pattern, sizeof pattern);
    ++hash.frames;
}

std::string Fingerprint() {
    Hash hash;
    for (const RecordedCalls& calls : CorpusAndDrives(ATS_FUZZ_CORPUS_DIR)) {
        ReplayFrames(calls.bytes,
                     [&](const CoreTarget& target, const int32_t* panel, const int32_t* sound) {
                         HashFrame(target, panel, sound, hash);
                     });
    }
    std::ostringstream out;
    out << std::hex << hash.h << std::dec << " over " << hash.frames << " frames\n";
    return out.str();
}

TEST(OutputHash, EveryResultOverTheCorpusAndTheDrivesIsUnchanged) {
    const std::string golden = ATS_OUTPUT_HASH_FILE;
    const std::string actual = Fingerprint();
    if (std::getenv("ATS_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(golden) << actual;
        return;
    }
    std::ifstream in(golden);
    const std::string expected{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    EXPECT_EQ(expected, actual) << "a result of some frame changed (" << golden << ")";
}

}  // namespace
}  // namespace ats::test
