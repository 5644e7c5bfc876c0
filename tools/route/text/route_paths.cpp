// Resolves the paths route files and scenarios write, in one way for every reader.
#include "route/text/route_paths.h"

#include <algorithm>
#include <vector>

#include "route/text/ascii.h"

namespace ats::route {

namespace {

bool IsAbsolutePath(const std::string& path) {
    // Only '/' counts as a separator here, so callers replace '\' first. A letter followed by a
    // colon is absolute on every platform.
    return (!path.empty() && path[0] == '/') ||
           (path.size() >= 2 && path[1] == ':' &&
            ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')));
}

// Resolves "." and ".." of a path with '/' separators.
std::string NormalizePath(const std::string& p) {
    const bool absolute = IsAbsolutePath(p);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(start, end - start);
        // ".." removes the last real part. In a relative path with nothing to remove it stays; at
        // the root of an absolute path it is dropped. "a/../../b" goes [a], then [], then [..],
        // then [.., b], giving "../b"; "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    // Only a leading '/' is written back. A drive path keeps "C:" as its first part. Empty parts
    // from "//" are gone.
    std::string out = (!p.empty() && p[0] == '/') ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
    return out;
}

}  // namespace

std::filesystem::path PathOf(const std::string& utf8) {
    // The bytes pass through u8string, so they are taken as UTF-8 whatever the system's narrow
    // encoding.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    // generic_u8string gives '/' separators on Windows as well.
    const std::u8string u = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string FolderOf(const std::string& path) { return Utf8Of(PathOf(path).parent_path()); }

std::string FileNameOf(const std::string& path) { return Utf8Of(PathOf(path).filename()); }

std::string ResolvePath(const std::string& folder, const std::string& written) {
    std::string r = written;
    std::replace(r.begin(), r.end(), '\\', '/');
    if (IsAbsolutePath(r) || folder.empty()) return NormalizePath(r);
    return NormalizePath(folder + "/" + r);
}

std::string JoinPath(const std::string& folder, const std::string& label) {
    // JoinPath neither normalizes nor converts separators, unlike ResolvePath.
    if (IsAbsolutePath(label) || folder.empty()) return label;
    return folder + "/" + label;
}

std::string ResolveRoutePath(const std::string& scenarioFile, const std::string& file) {
    return ResolvePath(FolderOf(scenarioFile), file);
}

namespace {

// `parent` (a label, "" for `folder` itself) joined with one component.
std::string Child(const std::string& parent, const std::string& name) {
    if (parent.empty()) return name;
    // A root parent "/" already ends in '/', so no second one is added.
    return parent.back() == '/' ? parent + name : parent + "/" + name;
}

// The entries of the folder `parent` (a label) whose names equal `name` ignoring ASCII case.
void AddMatches(const std::string& folder, const std::string& parent, const std::string& name,
                std::vector<std::string>& out) {
    std::error_code ec;
    // The top level lists `folder`, or the current folder when it is empty. An error opening or
    // stepping through a folder ends its listing with whatever matched so far.
    const std::string onDisk =
        parent.empty() ? (folder.empty() ? "." : folder) : JoinPath(folder, parent);
    std::filesystem::directory_iterator it(PathOf(onDisk), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string entry = Utf8Of(it->path().filename());
        if (EqualsNoCase(entry, name)) out.push_back(Child(parent, entry));
    }
}

}  // namespace

std::vector<std::string> FindIgnoringCase(const std::string& folder, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(PathOf(JoinPath(folder, path)), ec)) return {path};
    // `found` holds every label matched so far: one start, "/" for an absolute path, else "". Each
    // component replaces it with the matching children of each entry, and an empty `found` ends
    // the loop. With entries "data/A.csv" and "DATA/a.csv", "Data/a.CSV" gives both, sorted.
    std::vector<std::string> found{path.rfind('/', 0) == 0 ? "/" : ""};
    bool first = true;
    size_t start = 0;
    while (start <= path.size() && !found.empty()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        const bool drive = first && part.size() == 2 && part[1] == ':';
        first = false;
        // The empty part before a leading '/', and parts from "//" or a trailing '/', add nothing.
        if (part.empty()) continue;
        std::vector<std::string> next;
        for (const std::string& parent : found) {
            // "..", "." and a drive ("C:") are taken as written.
            if (part == "." || part == ".." || drive) {
                next.push_back(Child(parent, part));
            } else {
                AddMatches(folder, parent, part, next);
            }
        }
        found = std::move(next);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string SameFileKey(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = PathOf(path);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    // On error the lexical form is used, so "a/./b" and "a/b" still give one key.
    return Utf8Of(ec ? p.lexically_normal() : canonical);
}

}  // namespace ats::route
