// The plug-in library the runner loads when --library is not given: the one beside the runner.
#pragma once

#include <filesystem>
#include <vector>

namespace ats::run {

// The places looked at, in order: the library of the runner's own kind in the runner's folder
// (ats.dll beside ats-run.exe in the package, libats.so beside ats-run), then the build tree's
// library ("../src/" from the runner's folder). Empty when the runner's own path cannot be had.
std::vector<std::filesystem::path> DefaultLibraryCandidates();

// The first candidate that exists, or empty.
std::filesystem::path FindDefaultLibrary(const std::vector<std::filesystem::path>& candidates);

}  // namespace ats::run
