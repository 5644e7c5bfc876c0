// The plug-in library the runner loads when --library is not given: the one beside the runner.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ats::run {

struct DefaultLibrary {
    // The places looked at, in order: the library of the runner's own kind in the runner's folder
    // (ats.dll beside ats-run.exe in the package, libats.so beside ats-run), then the build
    // tree's library ("../src/" from the runner's folder). Empty when the runner's own path
    // cannot be had.
    std::vector<std::filesystem::path> looked;
    // The first of them that exists, else the first looked at, as UTF-8; "" when none.
    std::string path;
    bool found = false;

    // What to say when none was found: where the runner looked.
    std::string Missing() const;
};

DefaultLibrary FindDefaultLibrary();

}  // namespace ats::run
