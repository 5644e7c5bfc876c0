// The diagnostics log's sink: fixed-buffer line building and the capped,
// appending file.
#include "log/diag_log.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "log/log_file.h"

namespace ats {

namespace {

constexpr char StoppedLine[] =
    "log stopped: the file has reached its size limit of 10 MB; empty or delete it to log "
    "again\n";

// Room kept free for the line that says lines were dropped.
constexpr std::size_t DroppedLineBytes = 80;

}  // namespace

void DiagLog::Open(const char* path) {
    Close();
    file_ = platform::OpenLogFile(path);
    used_ = 0;
    dropped_ = 0;
    if (file_ < 0) return;
    // The cap counts what earlier loads wrote: a file within a frame's
    // writing of it has stopped (its closing line is there) or is as good as
    // full, and stays as it is.
    const uint64_t size = platform::LogFileSize(file_);
    written_.store(size, std::memory_order_relaxed);
    on = size + BufferBytes + DroppedLineBytes + sizeof StoppedLine <= CapBytes;
}

void DiagLog::Close() {
    if (file_ < 0) return;
    Flush();
    if (file_ >= 0) platform::CloseLogFile(file_);
    file_ = -1;
    on = false;
}

bool DiagLog::Reserve(std::size_t size) { return used_ + size + DroppedLineBytes <= BufferBytes; }

void DiagLog::Put(const char* data, std::size_t size) {
    if (!lineFits_) return;
    if (!Reserve(size)) {
        lineFits_ = false;
        return;
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
}

DiagLog& DiagLog::Begin(int64_t clockMs, double speedKmh) {
    lineStart_ = used_;
    lineFits_ = true;
    if (clockMs == NoClock) {
        Text("--:--:--.---             ");
        return *this;
    }
    Clock(clockMs);
    Text(" ");
    char field[400];
    std::size_t n = 0;
    const auto r =
        std::to_chars(field, field + sizeof field, speedKmh, std::chars_format::fixed, 1);
    if (r.ec == std::errc()) n = static_cast<std::size_t>(r.ptr - field);
    for (std::size_t pad = n; pad < 6; ++pad) Text(" ");
    Put(field, n);
    return Text(" km/h  ");
}

DiagLog& DiagLog::Text(const char* text) {
    Put(text, std::strlen(text));
    return *this;
}

DiagLog& DiagLog::Int(int64_t value) {
    char field[24];
    const auto r = std::to_chars(field, field + sizeof field, value);
    Put(field, static_cast<std::size_t>(r.ptr - field));
    return *this;
}

DiagLog& DiagLog::Fixed(double value, int decimals) {
    if (std::isnan(value)) return Text("nan");
    if (std::isinf(value)) return Text(value < 0 ? "-inf" : "inf");
    char field[400];
    const auto r = std::to_chars(field, field + sizeof field, value, std::chars_format::fixed,
                                 decimals < 0 ? 0 : (decimals > 6 ? 6 : decimals));
    if (r.ec == std::errc()) Put(field, static_cast<std::size_t>(r.ptr - field));
    return *this;
}

DiagLog& DiagLog::Clock(int64_t clockMs) {
    uint64_t ms = clockMs < 0 ? 0 - static_cast<uint64_t>(clockMs) : static_cast<uint64_t>(clockMs);
    if (clockMs < 0) Text("-");
    const uint64_t hours = ms / 3600000;
    ms %= 3600000;
    const uint64_t parts[3] = {ms / 60000, (ms / 1000) % 60, ms % 1000};
    if (hours < 10) Text("0");
    Int(static_cast<int64_t>(hours));
    Text(parts[0] < 10 ? ":0" : ":");
    Int(static_cast<int64_t>(parts[0]));
    Text(parts[1] < 10 ? ":0" : ":");
    Int(static_cast<int64_t>(parts[1]));
    Text(parts[2] < 10 ? ".00" : (parts[2] < 100 ? ".0" : "."));
    Int(static_cast<int64_t>(parts[2]));
    return *this;
}

void DiagLog::End() {
    Put("\n", 1);
    if (!lineFits_) {
        used_ = lineStart_;
        ++dropped_;
    }
    lineStart_ = used_;
    lineFits_ = true;
}

bool DiagLog::Append(const char* data, std::size_t size) {
    // Room for the closing line is kept under the cap; the first append
    // that would take it writes the closing line instead.
    const uint64_t before = written_.fetch_add(size, std::memory_order_relaxed);
    if (before + size + sizeof StoppedLine > CapBytes) {
        written_.store(CapBytes, std::memory_order_relaxed);
        if (before + sizeof StoppedLine <= CapBytes) {
            platform::AppendLogFile(file_, StoppedLine, sizeof StoppedLine - 1);
        }
        return false;
    }
    return platform::AppendLogFile(file_, data, size);
}

void DiagLog::Flush() {
    if (file_ < 0 || !pending()) return;
    if (dropped_ > 0) {
        // Fits: Reserve always leaves DroppedLineBytes free.
        char line[DroppedLineBytes];
        constexpr char Tail[] = " more lines not logged: too many events between two frames)\n";
        line[0] = '(';
        const auto r = std::to_chars(line + 1, line + 12, dropped_);
        std::memcpy(r.ptr, Tail, sizeof Tail - 1);
        const std::size_t n = static_cast<std::size_t>(r.ptr - line) + sizeof Tail - 1;
        std::memcpy(buffer_ + used_, line, n);
        used_ += n;
        dropped_ = 0;
    }
    const std::size_t size = used_;
    used_ = 0;
    lineStart_ = 0;
    if (on && !Append(buffer_, size)) on = false;
}

void DiagLog::WriteAside(const char* data, std::size_t size) {
    // Another thread: it never switches the log off itself; the next Flush
    // finds the cap reached.
    if (file_ >= 0) Append(data, size);
}

}  // namespace ats
