// Resolves the paths route files and scenarios write, in one way for every reader.
#include "route/text/route_paths.h"

#include <algorithm>
#include <vector>

namespace ats::route {

namespace {

bool IsAbsolutePath(const std::string& path) {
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
    std::string out = (!p.empty() && p[0] == '/') ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "/" : "") + parts[i];
    return out;
}

}  // namespace

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const std::filesystem::path& path) {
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
    if (IsAbsolutePath(label) || folder.empty()) return label;
    return folder + "/" + label;
}

std::string ResolveRoutePath(const std::string& scenarioFile, const std::string& file) {
    return ResolvePath(FolderOf(scenarioFile), file);
}

std::string SameFileKey(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = PathOf(path);
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
    return Utf8Of(ec ? p.lexically_normal() : canonical);
}

}  // namespace ats::route
