// The `check` command of ats-run: reads the scenario and its route, runs the check, prints the
// report and writes the plots.
#include "cli/check_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "check/check_causes.h"
#include "check/check_page.h"
#include "check/check_report.h"
#include "check/layout_check.h"
#include "cli/inputs.h"
#include "loader/utf8_path.h"
#include "output/report_html.h"
#include "play/host_loop.h"
#include "play/plugin_host.h"

namespace ats::run {

namespace {

// Writes one SVG per row into `folder`; false when one cannot be written.
bool WritePlots(const std::string& folder, const Scenario& s, const route::Route* route,
                const std::vector<PointResult>& results) {
    // One SVG per row, named by CheckPlotName from its index; the first failure returns at once,
    // leaving the plots already written in place.
    for (size_t i = 0; i < results.size(); ++i) {
        const std::filesystem::path path =
            Utf8Path(folder) / Utf8Path(CheckPlotName(s, results, i));
        // An existing plot of the same name is overwritten; the stream is closed before it is
        // tested so that a failure while flushing the last bytes is caught too.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << CheckPlotSvg(s, route, results[i]);
        out.close();
        if (!out) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", path.string().c_str());
            return false;
        }
    }
    return true;
}

// The plot folder, made when missing, before any run.
bool PlotFolderReady(const std::string& folder) {
    // An empty folder means no plots were asked for, so there is nothing to prepare.
    if (folder.empty()) return true;
    std::error_code ec;
    // Errors from create_directories are deliberately not acted on; the is_directory test decides
    // instead, so a path naming an existing file fails here, before any costly run.
    std::filesystem::create_directories(Utf8Path(folder), ec);
    if (!std::filesystem::is_directory(Utf8Path(folder), ec)) {
        std::fprintf(stderr, "ats-run: cannot write plots into '%s': not a folder\n",
                     folder.c_str());
        return false;
    }
    return true;
}

}  // namespace

// outputs_ starts with the default library, no plot folder, no report page, jobs 0 (the machine's
// cores) and warnings not allowed.
CheckCommand::CheckCommand(CLI::App& app, const std::string& defaultLibrary)
    : command_(app.add_subcommand(
          "check",
          "Checks a layout: for every [[expect]] point of the scenario, and for a route every "
          "signal that can show stop and every lower speed limit, runs a careless driver "
          "(holds its entry speed, heeds no warning) and a careful driver (the automatic "
          "driver, careful) from every entry speed, and reports whether the plug-in stops "
          "the careless train before each stop point and under each limit without ever "
          "braking the careful one. Exit code 0 when every point holds, 5 when a point "
          "fails or is over-restrictive, 6 when every point holds but the inputs were read "
          "with warnings.")),
      outputs_{defaultLibrary, "", "", 0, false} {
    command_->add_option("scenario", scenario_, "scenario file (TOML)")->required();
    command_->add_option("--library", outputs_.library, "plug-in library to load")
        ->capture_default_str();
    // The range keeps an explicit --jobs above 0, so a 0 can only mean that the option was absent.
    command_->add_option("--jobs", outputs_.jobs, "worker threads (default: the machine's cores)")
        ->check(CLI::Range(1u, 1024u));
    command_->add_option("--plot", outputs_.plot,
                         "write one SVG per point into this folder: the runs of every speed "
                         "against position, the point marked");
    command_->add_flag("--allow-warnings", outputs_.allowWarnings,
                       "exit with 0, not 6, when every point holds although the scenario or its "
                       "route was read with warnings");
    command_->add_option("--report", outputs_.report,
                         "write an interactive report page (one HTML file): the table, and "
                         "each point's runs when its row is clicked");
    command_->footer(
        "A run starts [check] entry_distance (1500 m) before the first beacon within that "
        "distance before its point (without a route, not before the stop point before it), "
        "already at its entry speed: every speed_step (5 km/h) from lowest_speed (10 km/h) to "
        "highest_speed, by default the line's limit just before the point, the vehicle's top "
        "speed or the Ps maximum speed, whichever is lowest. For a signal point the signal is "
        "forced to stop and the others show what the route gives them with no other train. "
        "Exit codes: 0 every point holds; 1 a plot cannot be written; 2 bad command line or "
        "scenario; 3 the library or an entry point is missing; 5 a point fails or is "
        "over-restrictive; 6 every point holds, but the scenario or its route was read with "
        "warnings (0 with --allow-warnings); 130/143 stopped by SIGINT/SIGTERM.");
}

int CheckAndReport(const Scenario& s, const route::Route* route, size_t warnings,
                   const CheckOutputs& outputs) {
    // The returned flag is what the runs poll; when it is set, RunCheck or ExplainRows throw
    // RunInterrupted.
    const volatile std::sig_atomic_t* interrupt = CatchStopSignals();
    const std::string& plots = outputs.plot;
    const std::string& page = outputs.report;
    const unsigned jobs = outputs.jobs;
    // Both outputs are prepared before the runs, so an unwritable folder or page fails within
    // moments instead of after the whole check.
    if (!PlotFolderReady(plots)) return ExitOutput;
    std::ofstream report;
    if (!page.empty()) {
        report.open(Utf8Path(page), std::ios::binary | std::ios::trunc);
        if (!report) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", page.c_str());
            return ExitOutput;
        }
    }
    // A report opened for nothing is removed again.
    const auto dropReport = [&]() {
        if (page.empty()) return;
        report.close();
        std::error_code ec;
        std::filesystem::remove(Utf8Path(page), ec);
    };
    std::vector<PointResult> results;
    try {
        // The plan is made here only to detect an empty check with the scenario's own vehicle;
        // RunCheck does its own planning.
        if (PlanCheck(s, route, s.vehicle).empty()) {
            std::fprintf(stderr,
                         "ats-run: %s: nothing to check: give [[expect]] points (stop_before, or "
                         "at with max_speed) or a [route] with signals or limits ahead of the "
                         "start\n",
                         s.file.c_str());
            dropReport();
            return ExitUsage;
        }
        CheckRunOptions options;
        options.jobs = jobs;
        options.interrupt = interrupt;
        // Traces are kept only when a plot or the page will draw them.
        options.trace = !plots.empty() || !page.empty();
        results = RunCheck(s, route, outputs.library, options);
        // ExplainRows fills each failing or over-restrictive row's causes; it needs an explicit
        // count, so jobs 0 becomes hardware_concurrency here, while RunCheck resolves 0 itself.
        ExplainRows(s, route, results, outputs.library,
                    jobs != 0 ? jobs : std::thread::hardware_concurrency(), interrupt);
    } catch (const ScenarioError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        dropReport();
        return ExitUsage;
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "ats-run: %s\n", e.what());
        dropReport();
        return ExitLibrary;
    } catch (const RunInterrupted& e) {
        std::fprintf(stderr, "ats-run: stopped by signal %d; no report\n", e.signal());
        dropReport();
        return ExitOnSignal(e.signal());
    }
    // The text report goes out before the plots are written, so a plot failure still leaves the
    // report on stdout but returns ExitOutput instead of the verdict.
    const CheckSummary summary = CheckReport(s, results, warnings);
    std::fwrite(summary.text.data(), 1, summary.text.size(), stdout);
    std::fflush(stdout);
    if (!plots.empty() && !WritePlots(plots, s, route, results)) return ExitOutput;
    if (!page.empty()) {
        report << ReportPage("layout check of " + (s.name.empty() ? s.file : s.name),
                             CheckPageData(s, route, results, summary.text));
        report.close();
        if (!report) {
            std::fprintf(stderr, "ats-run: cannot write '%s'\n", page.c_str());
            return ExitOutput;
        }
    }
    // A failing verdict outranks warnings. For example, every point holding with 2 warnings gives
    // 6, or 0 with --allow-warnings.
    if (!summary.allHold) return ExitCheckFails;
    return warnings > 0 && !outputs.allowWarnings ? ExitCheckWarnings : ExitDone;
}

int CheckCommand::Run() {
    // Called before the inputs are read and again inside CheckAndReport, which can also be called
    // without Run and takes the flag from its own call.
    CatchStopSignals();
    const std::optional<Inputs> in = ReadInputs(scenario_, ScenarioUse::Layout);
    if (!in) return ExitUsage;
    // Route() may be null for a scenario without a route; the check then works from the [[expect]]
    // points alone.
    return CheckAndReport(in->scenario, in->Route(), in->WarningCount(), outputs_);
}

}  // namespace ats::run
