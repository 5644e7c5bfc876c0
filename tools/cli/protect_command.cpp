// The `protect` command of ats-run: plans the beacons of a scenario's route, writes them as a
// file the route includes, prints the table, and checks the route with the file included.
#include "cli/protect_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "cli/inputs.h"
#include "loader/utf8_path.h"
#include "play/beacon_meaning.h"
#include "play/plugin_host.h"
#include "protect/protect_plan.h"
#include "protect/protect_report.h"
#include "route/beacon_file.h"
#include "route/beacon_listing.h"
#include "route/text/route_text.h"

namespace ats::run {

namespace {

namespace fs = std::filesystem;

// The file beside the route: its name with "-protect" before the extension.
fs::path DefaultOut(const fs::path& route) {
    // E.g. route/line.csv gives route/line-protect.csv; the name parts pass through UTF-8 so
    // non-ASCII names keep their form.
    fs::path out = route;
    out.replace_filename(
        Utf8Path(PathUtf8(route.stem()) + "-protect" + PathUtf8(route.extension())));
    return out;
}

// A path with '/' between its parts, as include lines write them.
std::string Generic(const fs::path& path) {
    std::string text = PathUtf8(path);
    // Backslashes become slashes, so "sub\x.csv" is written "sub/x.csv" on every platform.
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // The stream state after close covers both a failed open and a failed flush, each giving
    // false.
    return static_cast<bool>(out);
}

}  // namespace

ProtectCommand::ProtectCommand(CLI::App& app, const std::string& defaultLibrary)
    : command_(app.add_subcommand(
          "protect",
          "Protects a route: writes a file of this plug-in's beacons in the route's own format "
          "for every signal that can show stop (two stop stages, sets A and B between "
          "neighbours, the clear and Sn beacons), every lower speed limit (held over its "
          "stretch and lifted at its end) and every [[expect]] point, prints each point with "
          "its beacons, their lines and why, and the one line the route adds to include the "
          "file. Where the route leaves no room it says so for the point.")),
      outputs_{defaultLibrary, "", "", 0, false} {
    command_->add_option("scenario", scenario_, "scenario file (TOML) with a [route]")->required();
    command_->add_option("--out", out_,
                         "the file to write (default: beside the route, its name with "
                         "\"-protect\" before the extension)");
    command_->add_flag("--check", check_,
                       "then check the route with the file included (read in memory; the "
                       "route's own files are not changed) and exit as `check` does");
    command_
        ->add_option("--library", outputs_.library,
                     "plug-in library: says what the route's own beacons do, and --check "
                     "runs it")
        ->capture_default_str();
    command_->add_option("--jobs", outputs_.jobs, "worker threads for --check")
        ->check(CLI::Range(1u, 1024u));
    command_->add_flag("--allow-warnings", outputs_.allowWarnings,
                       "--check exits with 0, not 6, when the inputs were read with warnings");
    command_->footer(
        "Exit codes: 0 written (with --check: every point holds); 1 the file cannot be "
        "written; 2 bad command line or scenario, or no route; 3 the library or an entry point "
        "is missing; 5 a point fails or is over-restrictive (--check); 6 every point holds, but "
        "the inputs were read with warnings (--check).");
}

int ProtectCommand::Run() {
    // RouteNeed::Required makes ReadInputs give nullopt for a scenario without a route, so the
    // route is always there below.
    const std::optional<Inputs> in =
        ReadInputs(scenario_, ScenarioUse::Layout, RouteNeed::Required);
    if (!in) return ExitUsage;
    const Scenario& s = in->scenario;
    const route::Route& route = *in->route;
    const fs::path routePath = Utf8Path(s.route->path);
    const fs::path out = out_.empty() ? DefaultOut(routePath) : Utf8Path(out_);
    std::error_code ec;
    // The include line names the file relative to the route's folder; if that fails or is empty
    // the bare file name is used, e.g. "extra/p.csv" for route/extra/p.csv.
    fs::path relative = fs::relative(out, routePath.parent_path(), ec);
    if (ec || relative.empty()) relative = out.filename();
    std::string includeLine;
    try {
        // The route's format decides whether an include line can be made; if not, the command
        // stops before anything is written.
        includeLine = route::IncludeLine(route.format, Generic(relative));
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ats-run: %s: %s\n", PathUtf8(out).c_str(), e.what());
        return ExitUsage;
    }
    const ProtectPlan plan = PlanProtection(s, route);
    std::vector<BeaconMeaning> own;
    try {
        // Describing the route's own beacons loads the library; a missing library or entry point
        // ends the command before the file is written.
        own = DescribeBeacons(route, outputs_.library, s.settings);
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitLibrary;
    }
    route::BeaconFile file;
    try {
        // The header line names the route and the scenario the file was made from.
        file = route::WriteBeaconFile(
            route.format, PlacedBeacons(route, plan),
            "This plug-in's beacons for " + route.file + ", written by ats-run protect " + s.file,
            route.headerWord);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
    // The file is written only after planning, description and formatting all succeeded, so every
    // earlier failure leaves no file behind.
    if (!WriteText(out, file.text)) {
        std::fprintf(stderr, "ats-run: cannot write '%s'\n", PathUtf8(out).c_str());
        return ExitOutput;
    }
    const std::string table =
        ProtectReport(s, route, plan, file.lines, Generic(out), includeLine, own);
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
    // Without --check the command ends once the file is written and the table printed.
    if (!check_) return ExitDone;
    // The check reads the file in memory; a replay command reads the route
    // from disk, so it plays these runs once the author has added the line.
    std::printf(
        "\nthe check below reads the route with that line added; its replay commands "
        "play the route as it is on disk, so add the line before replaying\n\n");
    std::fflush(stdout);
    route::Route protectedRoute;
    try {
        // The route is read again in memory with the include added through the same relative path
        // the printed line uses.
        protectedRoute = ReadProtectedRoute(*s.route, Generic(relative));
    } catch (const route::RouteError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
    const std::string warnings = route::WarningLines(protectedRoute);
    std::fwrite(warnings.data(), 1, warnings.size(), stderr);
    // The warning count adds the scenario's warnings to the protected route's, and the check's
    // exit code becomes the command's.
    return CheckAndReport(s, &protectedRoute, s.warnings.size() + protectedRoute.warnings.size(),
                          outputs_);
}

}  // namespace ats::run
