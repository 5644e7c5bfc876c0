// Replays call sequences through the frame as the counter measures it, for
// the search of the costliest frame: every input of the entry-point fuzz
// corpus, then long pseudo-random drives with the seeds 1 to N. Run under
// callgrind with a dump after every frame (scripts/worst-frame.sh); each
// frame is also written, in the same order, as one line "<source> <frame>"
// to the list file, so that dump k names frame k. A source is
// "corpus:<file name>" or "drive:<seed>:<calls>".
//
//   frame_search <list file> <corpus folder> <drives> <calls per drive>
//
// With "frame_search --bytes <source>" it writes the source's bytes to
// stdout instead (to keep a case).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "busy_state.h"
#include "cases.h"

namespace {

using namespace ats;
using namespace ats::test;

void Replay(const std::string& source, const std::vector<uint8_t>& bytes, std::FILE* list) {
    ats::bench::CaseReplay replay(bytes);
    for (int32_t frame = 0; replay.NextFrame(); ++frame) {
        replay.RunFrame();
        std::fprintf(list, "%s %d\n", source.c_str(), frame);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--bytes") {
        const std::vector<uint8_t> bytes = ats::bench::SourceBytes(argv[2]);
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <list file> <corpus folder> <drives> <calls per drive>\n",
                     argv[0]);
        return 2;
    }
    std::FILE* list = std::fopen(argv[1], "w");
    if (list == nullptr) return 1;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(argv[2])) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        const std::string source = "corpus:" + f.filename().string();
        Replay(source,
               ats::bench::SourceBytes(std::string(argv[2]) + "/" + f.filename().string(), true),
               list);
    }
    const int drives = std::atoi(argv[3]);
    const int calls = std::atoi(argv[4]);
    for (int seed = 1; seed <= drives; ++seed) {
        const std::string source = "drive:" + std::to_string(seed) + ":" + std::to_string(calls);
        Replay(source, ats::bench::SourceBytes(source), list);
    }
    std::fclose(list);
    return 0;
}
