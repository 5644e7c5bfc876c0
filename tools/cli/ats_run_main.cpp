// ats-run: plays a scenario against the plug-in library and reports what it
// does; `ats-run inspect FILE` says whether a library will load in the host;
// `ats-run check SCENARIO` checks every stop point and limit of a layout.
// Exit codes: 0 done (inspect: looks loadable; check: every point holds), 1
// an output file could not be written, 2 bad command line or scenario file, 3
// the library or one of its entry points is missing (inspect: the library
// will not load as it is), 4 the run stopped at its time limit before
// reaching its end (the outputs are written), 5 check: a point fails or is
// over-restrictive, 130 and 143 stopped by SIGINT and SIGTERM.
#include <CLI/CLI.hpp>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/beacons_command.h"
#include "cli/check_command.h"
#include "cli/inspect_command.h"
#include "output/report.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"
#include "play/route_play.h"
#include "route/beacon_listing.h"
#include "route/text/route_text.h"
#include "scenario/scenario.h"

#ifndef ATS_VERSION
#define ATS_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int ExitDone = 0;
constexpr int ExitOutput = 1;
constexpr int ExitUsage = 2;
constexpr int ExitLibrary = 3;
constexpr int ExitTimeLimit = 4;

volatile std::sig_atomic_t Interrupt = 0;

extern "C" void OnSignal(int signal) { Interrupt = signal; }

// Whether two paths name one file: the same path once made absolute and
// normal, or, when both exist, the same file under two names.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec).lexically_normal();
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec).lexically_normal();
    if (!ca.empty() && ca == cb) return true;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

struct NamedPath {
    const char* role;
    std::string path;
};

// An output naming the scenario, the library or the other output: refused
// before anything is read or written.
bool OutputsClash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].path.empty()) continue;
        std::vector<NamedPath> others(inputs);
        others.insert(others.end(), outputs.begin() + static_cast<long>(i) + 1, outputs.end());
        for (const NamedPath& other : others) {
            if (other.path.empty() || !SameFile(outputs[i].path, other.path)) continue;
            std::fprintf(stderr, "ats-run: %s '%s' and %s '%s' name the same file; refused\n",
                         outputs[i].role, outputs[i].path.c_str(), other.role, other.path.c_str());
            return true;
        }
    }
    return false;
}

// An output file opened before the run, so a path that cannot be written is
// found before the run, and removed again if the run does not finish.
class OutputFile {
  public:
    bool Open(const std::string& path) {
        path_ = path;
        if (path.empty()) return true;
        out_.open(path, std::ios::binary | std::ios::trunc);
        if (!out_) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", path.c_str());
            return false;
        }
        return true;
    }
    bool given() const { return !path_.empty(); }
    std::ofstream& stream() { return out_; }
    bool Close() {
        if (path_.empty()) return true;
        out_.close();
        if (!out_) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", path_.c_str());
            return false;
        }
        return true;
    }
    void Remove() {
        if (path_.empty()) return;
        out_.close();
        std::error_code ec;
        fs::remove(path_, ec);
    }

  private:
    std::string path_;
    std::ofstream out_;
};

struct CommandLine {
    std::string scenario;
    std::string library = ATS_DEFAULT_LIBRARY;
    std::string trace;
    std::string plot;
    std::string plotX = "position";
    std::string from, to;
    bool quiet = false;
    bool pluginLog = false;
};

// A window bound: a clock ("hh:mm:ss[.mmm]") or metres.
bool ReadBound(const std::string& text, const char* option, std::optional<int32_t>& time,
               std::optional<double>& position) {
    if (text.empty()) return true;
    if (text.find(':') != std::string::npos) {
        time = ats::run::ParseClock(text);
        if (time) return true;
    } else {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && *end == '\0' && std::isfinite(v)) {
            position = v;
            return true;
        }
    }
    std::fprintf(stderr, "ats-run: %s '%s': expected metres or a clock hh:mm:ss\n", option,
                 text.c_str());
    return false;
}

// The command line read; an exit code when the program ends here.
std::optional<int> ReadCommandLine(int argc, char** argv, CommandLine& c) {
    CLI::App app{
        "Plays a scenario (TOML) against the train-protection plug-in and reports every "
        "intervention."};
    // Only "-" and "--" start options, on Windows too, where a path may
    // start with "/".
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("ats-run ") + ATS_VERSION);
    app.add_option("scenario", c.scenario, "scenario file (TOML)");
    app.add_option("--library", c.library, "plug-in library to load")->capture_default_str();
    app.add_option("--trace", c.trace, "write one CSV row per frame to this file");
    app.add_option("--plot", c.plot, "write an SVG plot to this file");
    app.add_option("--plot-x", c.plotX, "across the plot: position or time")
        ->check(CLI::IsMember({"position", "time"}))
        ->capture_default_str();
    app.add_option("--from", c.from, "plot from this position (m) or clock (hh:mm:ss) on");
    app.add_option("--to", c.to, "plot up to this position (m) or clock (hh:mm:ss)");
    app.add_flag("-q,--quiet", c.quiet, "print the summary only, not the event log");
    app.add_flag("--plugin-log", c.pluginLog,
                 "switch the plug-in's diagnostics log on and show its lines in the event log");
    app.footer(
        "Exit codes: 0 done; 1 an output file cannot be written; 2 bad command line or "
        "scenario; 3 the library or an entry point is missing; 4 the run stopped at its "
        "limit_time before reaching its end; 5 check: a point fails or is over-restrictive; "
        "130/143 stopped by SIGINT/SIGTERM.");
    std::string routeScenario;
    CLI::App* beacons = app.add_subcommand("beacons", "list the beacons of the scenario's route");
    beacons->add_option("scenario", routeScenario, "scenario file (TOML) with a [route]")
        ->required();
    const ats::run::InspectCommand inspect(app);
    const ats::run::CheckCommand check(app, c.library);
    try {
        app.parse(argc, argv);
        if (!beacons->parsed() && !inspect.chosen() && !check.chosen() && c.scenario.empty()) {
            throw CLI::RequiredError("scenario");
        }
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? ExitDone : ExitUsage;
    }
    if (beacons->parsed()) return ats::run::ListBeacons(routeScenario);
    if (inspect.chosen()) return inspect.Run();
    if (check.chosen()) {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        return check.Run(&Interrupt);
    }
    if (OutputsClash({{"--trace", c.trace}, {"--plot", c.plot}},
                     {{"the scenario", c.scenario}, {"--library", c.library}})) {
        return ExitUsage;
    }
    return std::nullopt;
}

int Play(const CommandLine& c, const ats::run::Scenario& scenario, const ats::run::PlotView& view,
         const ats::route::Route* route) {
    using namespace ats::run;
    OutputFile trace;
    OutputFile plot;
    if (!trace.Open(c.trace) || !plot.Open(c.plot)) {
        trace.Remove();
        plot.Remove();
        return ExitOutput;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    RunResult result;
    try {
        RunOptions options;
        options.interrupt = &Interrupt;
        options.trace = trace.given() ? &trace.stream() : nullptr;
        options.keepFrames = false;
        options.plot = plot.given();
        options.plotView = view;
        options.route = route;
        options.pluginLog = c.pluginLog;
        result = RunScenario(scenario, c.library, options);
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        trace.Remove();
        plot.Remove();
        return ExitUsage;
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        trace.Remove();
        plot.Remove();
        return ExitLibrary;
    } catch (const RunInterrupted& e) {
        std::fprintf(stderr, "ats-run: stopped by signal %d; no outputs written\n", e.signal());
        trace.Remove();
        plot.Remove();
        return 128 + e.signal();
    }

    std::string out = c.quiet ? std::string() : EventLog(result) + "\n";
    out += Summary(scenario, result);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (plot.given()) plot.stream() << PlotSvg(scenario, result, view);
    const bool traceWritten = trace.Close();
    const bool plotWritten = plot.Close();
    if (!traceWritten || !plotWritten) return ExitOutput;
    if (result.timedOut) {
        std::fprintf(stderr,
                     "ats-run: the run stopped at its limit_time %s before reaching its end\n",
                     FormatClock(scenario.run.limitTime).c_str());
        return ExitTimeLimit;
    }
    return ExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine c;
    if (const auto rc = ReadCommandLine(argc, argv, c)) return *rc;
    ats::run::PlotView view;
    view.timeAxis = c.plotX == "time";
    if (!ReadBound(c.from, "--from", view.fromTime, view.fromPosition) ||
        !ReadBound(c.to, "--to", view.toTime, view.toPosition)) {
        return ExitUsage;
    }
    ats::run::Scenario scenario;
    try {
        scenario = ats::run::ParseScenario(c.scenario);
    } catch (const ats::run::ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
    for (const std::string& w : scenario.warnings) std::fprintf(stderr, "ats-run: %s\n", w.c_str());
    std::optional<ats::route::Route> route;
    try {
        if (scenario.route) {
            route = ats::run::LoadRoute(*scenario.route);
            const std::string warnings = ats::route::WarningLines(*route);
            std::fwrite(warnings.data(), 1, warnings.size(), stderr);
        }
    } catch (const ats::route::RouteError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    } catch (const ats::run::ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
    return Play(c, scenario, view, route ? &*route : nullptr);
}
