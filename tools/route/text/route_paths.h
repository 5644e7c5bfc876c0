// Paths of route files: as the system names them, as authors write them, and as listings show them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ats::route {

// A UTF-8 path (every platform) as a filesystem path, and back with '/' separators.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

// The folder and the name of a file the system names (a path given to the runner);
// the folder is empty for a bare name.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// A path as authors write it ('\' or '/'; "C:\..." counts as absolute on every
// platform) relative to `folder` unless absolute, with "." and ".." resolved
// and '/' separators. Leading ".." of a relative result stay.
std::string ResolvePath(const std::string& folder, const std::string& written);

// The path to open for `label` (a resolved author's path) in the system's
// `folder`: the label itself when it is absolute or the folder is empty.
std::string JoinPath(const std::string& folder, const std::string& label);

// `file` (UTF-8, '/' or '\' separators) relative to the folder of the
// scenario file `scenarioFile`; an absolute `file` stays as it is.
std::string ResolveRoutePath(const std::string& scenarioFile, const std::string& file);

// The files or folders that `path` (a label: '/' separators, relative to
// `folder` unless absolute) names when letter case is ignored, component by
// component, as labels of the same kind: only `path` itself when it exists as
// written; else every match, sorted (routes written on Windows mix letter
// case freely, and its file system ignores it). Case is compared for ASCII
// letters only. Empty when nothing matches.
std::vector<std::string> FindIgnoringCase(const std::string& folder, const std::string& path);

// The same file whatever the path that names it (links and ".." resolved), to
// know a file again; the path itself where it cannot be resolved.
std::string SameFileKey(const std::string& path);

}  // namespace ats::route
