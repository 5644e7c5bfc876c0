// The route builder: what every route format shares, made in one way.
#include "route/route_builder.h"

#include <algorithm>

#include "route/text/route_paths.h"
#include "route/text/route_text.h"

namespace ats::route {

RouteBuilder::RouteBuilder(const std::string& path, RouteFormat format)
    : mainFolder_(FolderOf(path)), mainLabel_(FileNameOf(path)) {
    route_.file = path;
    route_.format = format;
    // The host's section 0 from the route start: index-based, red or clear.
    Section zero;
    // Under the Index rule this shows aspect 0 when no section ahead is clear and 4 when one or
    // more are; with it at index 0, AddSection's indices start at 1.
    zero.aspects = {0, 4};
    zero.source = SourceLocation{mainLabel_, 0};
    route_.sections.push_back(std::move(zero));
}

FileLookup LookUpFile(const std::string& folder, const std::string& label) {
    const std::vector<std::string> found = FindIgnoringCase(folder, label);
    FileLookup lookup{label, {}, {}};
    // A single match equal to the label needs no note; no match leaves the label as written with
    // no message.
    if (found.size() == 1 && found[0] != label) {
        lookup.label = found[0];
        lookup.note = "'" + label + "' is not there as written; '" + found[0] +
                      "', its name in other letter case, is used";
    } else if (found.size() > 1) {
        lookup.warning = "'" + label + "' is not there as written, and " +
                         std::to_string(found.size()) + " files match it in other letter case (";
        // The matches are listed as 'a', 'b', 'c'.
        for (size_t i = 0; i < found.size(); ++i) {
            lookup.warning += (i > 0 ? ", '" : "'") + found[i] + "'";
        }
        lookup.warning += "); none is used";
    }
    return lookup;
}

std::string RouteBuilder::Label(const std::string& from, const std::string& written) const {
    // An empty `from` gives an empty folder, so the path resolves against the main file's folder
    // that labels are relative to.
    return ResolvePath(from.empty() ? std::string() : FolderOf(from), written);
}

std::string RouteBuilder::Find(const std::string& label, const SourceLocation& where) {
    // Labels are relative to the main folder, so the lookup is made there whichever file names the
    // label.
    FileLookup lookup = LookUpFile(mainFolder_, label);
    if (!lookup.note.empty()) Note(where, std::move(lookup.note));
    if (!lookup.warning.empty()) Warn(where, std::move(lookup.warning));
    return lookup.label;
}

std::optional<std::string> RouteBuilder::ReadFile(const std::string& label) const {
    return ReadFileBytes(JoinPath(mainFolder_, label));
}

RouteBuilder::Inclusion RouteBuilder::CheckInclude(const std::string& label) const {
    // SameFileKey gives two spellings of one file the same key; a match with any open file, not
    // only the innermost, is a cycle.
    const std::string key = SameFileKey(JoinPath(mainFolder_, label));
    if (std::find(openFiles_.begin(), openFiles_.end(), key) != openFiles_.end()) {
        return Inclusion::IncludesItself;
    }
    // The main file is among the open files: at 32 open one more is allowed, at 33 the next is
    // refused, so the deepest chain is the main file plus 32 includes.
    return openFiles_.size() > MaxIncludeDepth ? Inclusion::TooDeep : Inclusion::Allowed;
}

void RouteBuilder::OpenFile(const std::string& label, int includeLine) {
    // Pairs with CloseFile, which pops both stacks together.
    openFiles_.push_back(SameFileKey(JoinPath(mainFolder_, label)));
    SourceLocation site(label, 0);
    if (!openSites_.empty()) {
        const SourceLocation& outer = openSites_.back();
        site.includedFrom.emplace_back(outer.file, includeLine);
        site.includedFrom.insert(site.includedFrom.end(), outer.includedFrom.begin(),
                                 outer.includedFrom.end());
    }
    openSites_.push_back(std::move(site));
}

void RouteBuilder::CloseFile() {
    openFiles_.pop_back();
    openSites_.pop_back();
}

SourceLocation RouteBuilder::Here(int line) const {
    // Needs an open file; the copy keeps the include chain and only the line changes.
    SourceLocation where = openSites_.back();
    where.line = line;
    return where;
}

void RouteBuilder::Warn(const SourceLocation& where, std::string message,
                        std::string_view subject) {
    if (!subject.empty()) message = std::string(subject) + ": " + message;
    route_.warnings.push_back(Warning{where, std::move(message)});
}

void RouteBuilder::Note(const SourceLocation& where, std::string message) {
    route_.notes.push_back(Warning{where, std::move(message)});
}

void RouteBuilder::WarnReplacedBytes(const SourceLocation& where, int count,
                                     const std::string& codePage) {
    const std::string bytes = std::to_string(count) + " byte(s) ";
    // Map files and the other formats word this warning differently.
    Warn(where, route_.format == RouteFormat::Map
                    ? bytes + "have no character in " + codePage + "; shown as U+FFFD"
                    : bytes + "not valid in " + codePage + " replaced by U+FFFD");
}

int32_t RouteBuilder::AddSection(Section section) {
    route_.sections.push_back(std::move(section));
    return LastSection();
}

void RouteBuilder::HoldSection(int32_t station, int32_t section) {
    // Links section and station both ways; both indices must already exist.
    route_.sections[static_cast<size_t>(section)].heldByStation = station;
    route_.stations[static_cast<size_t>(station)].heldSection = section;
}

int32_t RouteBuilder::SectionReference(int32_t written, const SourceLocation& where,
                                       std::string_view subject) {
    // -1 (next red) and every reference from 0 up pass unchanged; -3 becomes 1 with a warning.
    if (written >= -1) return written;
    Warn(where,
         "section " + std::to_string(written) + " is below -1; 1 " +
             (route_.format == RouteFormat::Map ? "taken" : "used"),
         subject);
    return 1;
}

void RouteBuilder::AddBeacon(Beacon beacon, int32_t current) {
    const int32_t reference = beacon.sectionReference;
    // absolute_ stays parallel to route_.beacons, summed in int64 so it cannot overflow; current 3
    // and reference 2 give 5, checked only in Build since later sections may still come.
    absolute_.push_back(reference == NextRedSection ? -1 : int64_t{current} + reference);
    route_.beacons.push_back(std::move(beacon));
}

void RouteBuilder::AddSignal(SignalHead head) { route_.signals.push_back(std::move(head)); }

int32_t RouteBuilder::AddStation(Station station) {
    route_.stations.push_back(std::move(station));
    return static_cast<int32_t>(route_.stations.size()) - 1;
}

void RouteBuilder::AddLimit(SpeedLimit limit) { route_.limits.push_back(std::move(limit)); }

void RouteBuilder::AddGradient(Gradient gradient) {
    route_.gradients.push_back(std::move(gradient));
}

void RouteBuilder::OtherTrains(const SourceLocation& where) {
    // Only the first place is kept.
    if (!route_.otherTrains) route_.otherTrains = where;
}

// A reference past the last section the route starts is the next red section.
Route RouteBuilder::Build() {
    // stable_sort keeps file order among gradients at one position; GradientAt then takes the last
    // of them.
    std::stable_sort(route_.gradients.begin(), route_.gradients.end(),
                     [](const Gradient& a, const Gradient& b) { return a.position < b.position; });
    const int64_t last = LastSection();
    for (size_t i = 0; i < route_.beacons.size(); ++i) {
        const int64_t a = absolute_[i];
        // A value below 0 (the -1 from AddBeacon) also maps to NextRedSection; with sections 0 to
        // 4, an absolute 5 becomes -1 too.
        route_.beacons[i].section = (a < 0 || a > last) ? NextRedSection : static_cast<int32_t>(a);
    }
    for (SignalHead& head : route_.signals) {
        // Heads carry absolute section indices already, so only those past the end change.
        if (head.section > last) head.section = NextRedSection;
    }
    // route_ is moved out, so the builder's route is spent after Build.
    return std::move(route_);
}

}  // namespace ats::route
