// Builds the route model for every route reader: files and includes, warnings, and the layout the
// formats share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_model.h"

namespace ats::route {

// How deep includes may nest in any format: a chain of distinct files that
// deep is a mistake, and each level costs the reader stack.
inline constexpr size_t MaxIncludeDepth = 32;

// A file an author names, looked up as the host's file system would find it:
// the label to open, and what to say about it. A label that is not there as
// written is looked for ignoring letter case (FindIgnoringCase): one match is
// used, with a note naming it; several are a warning, and the label stays (it
// cannot be opened); none leaves the label as it is for the reader to say so.
struct FileLookup {
    std::string label;
    std::string note;
    std::string warning;
};
FileLookup LookUpFile(const std::string& folder, const std::string& label);

// A reader names its route files by their labels: paths relative to the main
// file's folder with '/' separators, the main file by its own name (see
// SourceLocation). It reads them, warns, and puts what the statements mean
// through one builder, which makes what every format shares in one way: the
// implicit section 0, the section references of beacons, the include guard.
class RouteBuilder {
  public:
    // `path` is the main file as the system names it (UTF-8).
    RouteBuilder(const std::string& path, RouteFormat format);

    // ---- Files ----

    const std::string& MainLabel() const { return mainLabel_; }
    // `written` (an author's path) as a label: relative to the folder of the
    // file labelled `from`, or to the main file's folder when `from` is empty.
    std::string Label(const std::string& from, const std::string& written) const;
    // The label of the file `label` names (LookUpFile), its note or warning
    // given at `where`.
    std::string Find(const std::string& label, const SourceLocation& where);
    // The bytes of the file with that label; nothing when it cannot be read.
    std::optional<std::string> ReadFile(const std::string& label) const;

    // Whether the file labelled `label` may be opened from the innermost open
    // file: not one of the files open around it, not deeper than MaxIncludeDepth.
    enum class Inclusion : uint8_t { Allowed, IncludesItself, TooDeep };
    Inclusion CheckInclude(const std::string& label) const;
    // The files being read, outermost first: the main file, then each include.
    // `includeLine` is the line of the innermost open file that includes
    // `label` (0 for the main file).
    void OpenFile(const std::string& label, int includeLine = 0);
    void CloseFile();
    // Line `line` of the innermost open file, with the include lines that
    // brought that file in.
    SourceLocation Here(int line) const;

    // ---- Warnings ----

    // `subject`, when not empty, leads the message ("Track.Beacon: ...").
    void Warn(const SourceLocation& where, std::string message, std::string_view subject = {});
    // Something worth knowing that is no fault: never counted as a warning.
    void Note(const SourceLocation& where, std::string message);
    // Bytes the code page had no character for, as each format has always said it.
    void WarnReplacedBytes(const SourceLocation& where, int count, const std::string& codePage);

    // ---- Layout ----

    // The sections so far, [0] the implicit one from the route start.
    const std::vector<Section>& Sections() const { return route_.sections; }
    int32_t LastSection() const { return static_cast<int32_t>(route_.sections.size()) - 1; }
    int32_t AddSection(Section section);
    // The station's departure signal is the section's: it keeps the section red.
    void HoldSection(int32_t station, int32_t section);

    // A written section reference of a beacon: below -1 it is 1, with a warning.
    int32_t SectionReference(int32_t written, const SourceLocation& where,
                             std::string_view subject = {});
    // `beacon.sectionReference` counts from `current`; the section it names is
    // known once the last section is (Build). -1 is the next red section.
    void AddBeacon(Beacon beacon, int32_t current);
    // A head whose section may lie past the last one, which then shows the
    // next red section.
    void AddSignal(SignalHead head);
    int32_t AddStation(Station station);
    Station& StationAt(int32_t index) { return route_.stations[static_cast<size_t>(index)]; }
    void AddLimit(SpeedLimit limit);
    // Gradients arrive in any order; the route has them by position, equal positions in the
    // order they came.
    void AddGradient(Gradient gradient);
    // Where the route first adds other trains; later places are not kept.
    void OtherTrains(const SourceLocation& where);
    const std::optional<SourceLocation>& OtherTrains() const { return route_.otherTrains; }

    // The route, every section reference resolved.
    Route Build();

  private:
    std::string mainFolder_;
    std::string mainLabel_;
    std::vector<std::string> openFiles_;     // SameFileKey of each open file
    std::vector<SourceLocation> openSites_;  // each open file at line 0, with its includes
    Route route_;
    std::vector<int64_t> absolute_;  // per beacon: current section + reference, or -1
};

}  // namespace ats::route
