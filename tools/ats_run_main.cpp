// ats-run: plays a scenario against the plug-in library and reports what it
// does. Exit codes: 0 done, 1 an output file could not be written, 2 bad
// command line or scenario file, 3 the library or one of its entry points is
// missing, 4 the run stopped at its time limit before reaching its end (the
// outputs are written), 130 and 143 stopped by SIGINT and SIGTERM.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host_loop.h"
#include "plugin_host.h"
#include "report.h"
#include "scenario.h"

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

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Plays a scenario (TOML) against the train-protection plug-in and reports every "
        "intervention."};
    // Only "-" and "--" start options, on Windows too, where a path may
    // start with "/".
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("ats-run ") + ATS_VERSION);
    std::string scenarioPath;
    std::string library = ATS_DEFAULT_LIBRARY;
    std::string tracePath;
    std::string plotPath;
    bool quiet = false;
    app.add_option("scenario", scenarioPath, "scenario file (TOML)")->required();
    app.add_option("--library", library, "plug-in library to load")->capture_default_str();
    app.add_option("--trace", tracePath, "write one CSV row per frame to this file");
    app.add_option("--plot", plotPath, "write an SVG plot to this file");
    app.add_flag("-q,--quiet", quiet, "print the summary only, not the event log");
    app.footer(
        "Exit codes: 0 done; 1 an output file cannot be written; 2 bad command line or "
        "scenario; 3 the library or an entry point is missing; 4 the run stopped at its "
        "limit_time before reaching its end; 130/143 stopped by SIGINT/SIGTERM.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? ExitDone : ExitUsage;
    }
    if (OutputsClash({{"--trace", tracePath}, {"--plot", plotPath}},
                     {{"the scenario", scenarioPath}, {"--library", library}})) {
        return ExitUsage;
    }

    using namespace ats::run;
    Scenario scenario;
    try {
        scenario = ParseScenario(scenarioPath);
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        return ExitUsage;
    }
    for (const std::string& w : scenario.warnings) std::fprintf(stderr, "ats-run: %s\n", w.c_str());

    OutputFile trace;
    OutputFile plot;
    if (!trace.Open(tracePath) || !plot.Open(plotPath)) {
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
        result = RunScenario(scenario, library, options);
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

    std::string out = quiet ? std::string() : EventLog(result) + "\n";
    out += Summary(scenario, result);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    if (plot.given()) plot.stream() << PlotSvg(scenario, result);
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
