// Small route files written into a fresh folder, read back through the route reader.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "route/beacon_listing.h"
#include "route/route_reader.h"

namespace ats::route::test {

// Gives each test its own scratch folder under the googletest temporary folder, named
// "ats-route-<suite>-<test>", and writes and reads route files in it by relative name.
class RouteFiles {
  public:
    RouteFiles() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        // Parameterised suites and tests carry '/' in their names, as in "Prefix/Suite" and
        // "Name/0"; turning each into '-' keeps the folder name a single path component.
        for (char& c : name) {
            if (c == '/') c = '-';
        }
        dir_ = std::filesystem::path(testing::TempDir()) / ("ats-route-" + name);
        // Clears anything an earlier, interrupted run of the same test left behind, so each test
        // starts from an empty folder.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~RouteFiles() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }

    // `name` is UTF-8 and may hold folders.
    void Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = Path(name);
        // Creates the folders a name such as "sub/a.txt" holds before the stream opens the file.
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }

    Route Read(const std::string& name, const ReadOptions& options = {},
               const std::vector<std::string>& extraIncludes = {}) const {
        // The path's UTF-8 bytes are copied into a plain std::string, the form ReadRoute takes, so
        // non-ASCII names reach it byte for byte.
        const std::u8string u = Path(name).u8string();
        return ReadRoute(std::string(u.begin(), u.end()), options, extraIncludes);
    }

    std::filesystem::path Path(const std::string& name) const {
        // Building the path from char8_t makes the name's bytes read as UTF-8 whatever the locale.
        return dir_ / std::u8string(name.begin(), name.end());
    }

  private:
    std::filesystem::path dir_;
};

// "position type/data section ref file:line[, included from file:line...]", one string per
// beacon.
inline std::vector<std::string> Beacons(const Route& r) {
    std::vector<std::string> out;
    for (const Beacon& b : r.beacons) {
        char pos[32];
        // %g keeps six significant digits and drops trailing zeros: 12.5 prints "12.5" and 100.0
        // prints "100".
        std::snprintf(pos, sizeof pos, "%g", b.position);
        out.push_back(
            std::string(pos) + " " + std::to_string(b.type) + "/" + std::to_string(b.data) + " s" +
            (b.section == NextRedSection ? std::string("red") : std::to_string(b.section)) + " " +
            std::to_string(b.sectionReference) + " " + SourceText(b.source));
    }
    return out;
}

// "file:line: message", one string per warning.
inline std::vector<std::string> Warnings(const Route& r) {
    std::vector<std::string> out;
    for (const Warning& w : r.warnings) {
        out.push_back(w.source.file + ":" + std::to_string(w.source.line) + ": " + w.message);
    }
    return out;
}

// "file:line: message", one string per note.
inline std::vector<std::string> Notes(const Route& r) {
    std::vector<std::string> out;
    for (const Warning& n : r.notes) {
        out.push_back(n.source.file + ":" + std::to_string(n.source.line) + ": " + n.message);
    }
    return out;
}

// Whether some warning starts with `where` ("file:line") and holds `text`.
inline bool HasWarning(const Route& r, const std::string& where, const std::string& text) {
    for (const std::string& w : Warnings(r)) {
        // rfind at position 0 is a prefix test; the ": " appended to `where` keeps "a.txt:1" from
        // matching a warning at "a.txt:12".
        if (w.rfind(where + ": ", 0) == 0 && w.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace ats::route::test
