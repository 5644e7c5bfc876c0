// The play command of ats-run: its command line, its outputs and its run.
#include "cli/play_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "check/layout_check.h"
#include "cli/inputs.h"
#include "loader/utf8_path.h"
#include "output/report.h"
#include "output/report_html.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"
#include "play/settings_source.h"

namespace ats::run {

namespace {

namespace fs = std::filesystem;

// Whether two paths name one file: the same path once made absolute and
// normal, or, when both exist, the same file under two names.
bool SameFile(const std::string& a, const std::string& b) {
    // One error_code serves every call; a failing call yields an empty or partial path instead of
    // throwing.
    std::error_code ec;
    const fs::path pa = Utf8Path(a), pb = Utf8Path(b);
    // Making the path absolute, resolving the existing part and normalising it lets "out/../a.csv"
    // and "a.csv" compare equal.
    const fs::path ca = fs::weakly_canonical(fs::absolute(pa, ec), ec).lexically_normal();
    const fs::path cb = fs::weakly_canonical(fs::absolute(pb, ec), ec).lexically_normal();
    // Two empty results are not a match, so paths that both failed to resolve do not clash.
    if (!ca.empty() && ca == cb) return true;
    // When both files exist, equivalent also catches one file reached under two names, such as a
    // link.
    return fs::exists(pa, ec) && fs::exists(pb, ec) && fs::equivalent(pa, pb, ec);
}

// role is the option's name as the clash message shows it.
struct NamedPath {
    const char* role;
    std::string path;
};

// An output naming the scenario, the library or the other output: refused
// before anything is read or written.
bool OutputsClash(const std::vector<NamedPath>& outputs, const std::vector<NamedPath>& inputs) {
    // Each output is compared with every input and only with the outputs after it, so each pair of
    // outputs is tested once: trace–plot, trace–report, plot–report.
    for (size_t i = 0; i < outputs.size(); ++i) {
        // An empty path is an option not given and never clashes.
        if (outputs[i].path.empty()) continue;
        std::vector<NamedPath> others(inputs);
        others.insert(others.end(), outputs.begin() + static_cast<long>(i) + 1, outputs.end());
        for (const NamedPath& other : others) {
            if (other.path.empty() || !SameFile(outputs[i].path, other.path)) continue;
            std::fprintf(stderr, "ats-run: %s '%s' and %s '%s' name the same file; refused\n",
                         outputs[i].role, outputs[i].path.c_str(), other.role, other.path.c_str());
            // Only the first clash is reported.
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
        // path_ is set before opening, so given() reflects the request even when the open fails.
        path_ = path;
        if (path.empty()) return true;
        // Truncating at open empties an existing file at once, before the run; binary mode keeps
        // line endings untranslated.
        out_.open(Utf8Path(path), std::ios::binary | std::ios::trunc);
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
        // Checking the stream after close also catches buffered writes that failed on flush.
        if (!out_) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", path_.c_str());
            return false;
        }
        return true;
    }
    // The stream is closed before deleting; a file that cannot be removed just stays, since the
    // error_code keeps this from throwing.
    void Remove() {
        if (path_.empty()) return;
        out_.close();
        std::error_code ec;
        fs::remove(Utf8Path(path_), ec);
    }

  private:
    std::string path_;
    std::ofstream out_;
};

// A window bound: a clock ("hh:mm:ss[.mmm]") or metres.
bool ReadBound(const std::string& text, const char* option, std::optional<int32_t>& time,
               std::optional<double>& position) {
    // An empty bound means the option was not given; neither optional is set.
    if (text.empty()) return true;
    // A colon picks a clock, anything else metres: "12:30:00" goes to ParseClock, "1200.5" becomes
    // position 1200.5; a clock ParseClock rejects falls through to the error.
    if (text.find(':') != std::string::npos) {
        time = ParseClock(text);
        if (time) return true;
    } else {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The whole text must be a finite number: "12m" stops early and "inf" is not finite, so
        // both are refused.
        if (end != text.c_str() && *end == '\0' && std::isfinite(v)) {
            position = v;
            return true;
        }
    }
    std::fprintf(stderr, "ats-run: %s '%s': expected metres or a clock hh:mm:ss\n", option,
                 text.c_str());
    return false;
}

// The outputs of a run, opened before it.
struct Outputs {
    OutputFile trace;
    OutputFile plot;
    OutputFile report;
    bool Open(const std::string& tracePath, const std::string& plotPath,
              const std::string& reportPath) {
        // Opening stops at the first failure; RemoveAll then deletes the files already opened and
        // truncated, while outputs never reached have an empty path and are skipped.
        if (trace.Open(tracePath) && plot.Open(plotPath) && report.Open(reportPath)) return true;
        RemoveAll();
        return false;
    }
    void RemoveAll() {
        trace.Remove();
        plot.Remove();
        report.Remove();
    }
};

// The run with its outputs open; the exit code of a run that did not finish.
struct Played {
    // result is only meaningful when exitCode is ExitDone.
    RunResult result;
    int exitCode = ExitDone;
};

// The run with the settings the plug-in reads as installed: the settings file
// given or beside the library, the scenario's [settings] over it; the
// scenario's settings become those.
Played PlayInto(Inputs& in, const std::string& library, const std::string& settingsFile,
                const CheckRunChoice* checkRun, RunOptions options, Outputs& outputs,
                ReportRecorder& frames) {
    Played played;
    try {
        // Composing the settings sits inside the try, so the handlers below cover it as well as
        // the run.
        const PluginSettings settings =
            ComposeSettings(in.scenario, Utf8Path(library), Utf8Path(settingsFile));
        // options holds a pointer to this local, so the settings must outlive the run, which ends
        // before this function returns.
        options.settings = &settings;
        // The stop signals are caught just before the run; the run polls the flag and a stop
        // surfaces as RunInterrupted.
        options.interrupt = CatchStopSignals();
        options.trace = outputs.trace.given() ? &outputs.trace.stream() : nullptr;
        options.keepFrames = false;
        options.plot = outputs.plot.given();
        // The recorder only gets frames when a report page was asked for.
        options.report = outputs.report.given() ? &frames : nullptr;
        options.route = in.Route();
        // With a check choice one run of `check` is replayed on the scenario's route; otherwise
        // the scenario's own run plays.
        played.result = checkRun != nullptr
                            ? ReplayCheckRun(in.scenario, in.Route(), *checkRun, library, options)
                            : RunScenario(in.scenario, library, options);
        // The success path returns without RemoveAll, leaving the outputs open for the caller to
        // fill and close.
        return played;
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        played.exitCode = ExitUsage;
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        played.exitCode = ExitLibrary;
    } catch (const RunInterrupted& e) {
        std::fprintf(stderr, "ats-run: stopped by signal %d; no outputs written\n", e.signal());
        played.exitCode = ExitOnSignal(e.signal());
    }
    // Every caught failure deletes the already truncated outputs, so no empty or partial files
    // remain.
    outputs.RemoveAll();
    return played;
}

}  // namespace

PlayCommand::PlayCommand(CLI::App& app, const DefaultLibrary& defaultLibrary)
    : defaultLibrary_(defaultLibrary), library_(defaultLibrary.path) {
    // These options go on `app` itself rather than a subcommand; Chosen is true once a scenario
    // path was parsed.
    app.add_option("scenario", scenario_, "scenario file (TOML)");
    libraryOption_ = app.add_option("--library", library_,
                                    "plug-in library to load (default: the one beside "
                                    "the runner)");
    app.add_option("--settings", settings_,
                   "settings file the plug-in reads (default: the one beside --library, if any); "
                   "the scenario's [settings] override single keys");
    app.add_option("--trace", trace_, "write one CSV row per frame to this file");
    app.add_option("--plot", plot_, "write an SVG plot to this file");
    app.add_option("--report", report_,
                   "write an interactive report page (one HTML file) to this file");
    // The default "position" is shown in help; any value but "time" means a position axis.
    app.add_option("--plot-x", plotX_, "across the plot: position or time")
        ->check(CLI::IsMember({"position", "time"}))
        ->capture_default_str();
    app.add_option("--from", from_, "plot from this position (m) or clock (hh:mm:ss) on");
    app.add_option("--to", to_, "plot up to this position (m) or clock (hh:mm:ss)");
    app.add_flag("-q,--quiet", quiet_, "print the summary only, not the event log");
    app.add_flag("--plugin-log", pluginLog_,
                 "switch the plug-in's diagnostics log on and show its lines in the event log");
    AddStrictFlag(app, strict_);
    // An unset checkPoint_ means the scenario's own run; the other check options only matter when
    // it is set.
    app.add_option("--check-point", checkPoint_,
                   "play one run of `ats-run check` instead of the scenario's own: the point at "
                   "this position (m), as the check's report and replay commands give it");
    app.add_option("--entry-speed", entrySpeed_, "with --check-point: the entry speed (km/h)");
    app.add_option("--check-driver", checkDriver_, "with --check-point: careless or careful")
        ->check(CLI::IsMember({"careless", "careful"}))
        ->capture_default_str();
    app.add_option("--check-vehicle", checkVehicle_,
                   "with --check-point: a [[check.vehicle]] by name (default the scenario's)");
}

int PlayCommand::Run() {
    // Clashes are refused before anything opens, so an output naming an input, e.g. --trace with
    // the scenario's own path, is never truncated.
    if (OutputsClash(
            {{"--trace", trace_}, {"--plot", plot_}, {"--report", report_}},
            {{"the scenario", scenario_}, {"--library", library_}, {"--settings", settings_}})) {
        return ExitUsage;
    }
    std::error_code ec;
    // An explicit settings file must exist; an empty one means the file beside the library, if
    // any.
    if (!settings_.empty() && !fs::is_regular_file(Utf8Path(settings_), ec)) {
        std::fprintf(stderr, "ats-run: --settings '%s': no such file\n", settings_.c_str());
        return ExitUsage;
    }
    // Only a missing default library is refused here; a bad explicit --library surfaces from the
    // run as ExitLibrary.
    if (libraryOption_->count() == 0 && !defaultLibrary_.found) {
        std::fprintf(stderr, "ats-run: %s\n", defaultLibrary_.Missing().c_str());
        return ExitLibrary;
    }
    RunOptions options;
    options.plotView.timeAxis = plotX_ == "time";
    options.pluginLog = pluginLog_;
    PlotView& view = options.plotView;
    // The bounds are read in order; a bad --from stops before --to is looked at.
    if (!ReadBound(from_, "--from", view.fromTime, view.fromPosition) ||
        !ReadBound(to_, "--to", view.toTime, view.toPosition)) {
        return ExitUsage;
    }
    // A check's run needs only the layout, as the check itself does.
    std::optional<Inputs> in =
        ReadInputs(scenario_, checkPoint_ ? ScenarioUse::Layout : ScenarioUse::Run);
    if (!in) return ExitUsage;
    std::optional<CheckRunChoice> checkRun;
    if (checkPoint_) {
        // The driver option becomes a flag that is true only for "careful".
        checkRun =
            CheckRunChoice{*checkPoint_, checkVehicle_, entrySpeed_, checkDriver_ == "careful"};
    }

    Outputs outputs;
    // Outputs are opened after the inputs are read and before the run, so an unwritable path fails
    // at once with ExitOutput.
    if (!outputs.Open(trace_, plot_, report_)) return ExitOutput;
    ReportRecorder frames;
    // frames must outlive PlayInto, because the run records into it and the report page reads it
    // afterwards.
    const Played played = PlayInto(*in, library_, settings_, checkRun ? &*checkRun : nullptr,
                                   options, outputs, frames);
    // On a failed run PlayInto has already removed the outputs, so its code is returned as is.
    if (played.exitCode != ExitDone) return played.exitCode;
    const RunResult& result = played.result;
    // --quiet drops the event log and keeps the summary.
    std::string out = quiet_ ? std::string() : EventLog(result) + "\n";
    out += Summary(in->scenario, result);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    const Scenario& s = in->scenario;
    // The plot and report page are written after the run; the trace stream was filled during it.
    if (outputs.plot.given()) outputs.plot.stream() << PlotSvg(s, result, view);
    if (outputs.report.given()) {
        outputs.report.stream() << ReportPage(s.name.empty() ? s.file : s.name,
                                              RunPageData(s, result, frames));
    }
    // All three are closed before testing, so each unwritable file gets its own message.
    const bool traceWritten = outputs.trace.Close();
    const bool plotWritten = outputs.plot.Close();
    const bool reportWritten = outputs.report.Close();
    // An output error outranks both the time limit and --strict.
    if (!traceWritten || !plotWritten || !reportWritten) return ExitOutput;
    // A timed-out run still keeps its written outputs; only the exit code marks it.
    if (result.timedOut) {
        std::fprintf(stderr,
                     "ats-run: the run stopped at its limit_time %s before reaching its end\n",
                     FormatClock(in->scenario.run.limitTime).c_str());
        return ExitTimeLimit;
    }
    // --strict is weighed last, only for a run that would otherwise end with ExitDone.
    return StrictExit(strict_, *in);
}

}  // namespace ats::run
