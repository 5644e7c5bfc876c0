// The INI format of the settings file: reading a key and rewriting a file, on bytes in memory.
#include "settings/ini_format.h"

#include <cstring>

namespace ats::ini {
namespace {

constexpr unsigned char ByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

constexpr char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

constexpr bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Needs all three bytes, so a text shorter than three bytes never starts with the mark.
bool StartsWithByteOrderMark(std::string_view text) {
    return text.size() >= 3 && std::memcmp(text.data(), ByteOrderMark, 3) == 0;
}

// One line of a file held in memory, classified by the rules of the header.
struct Line {
    // Blank is the default and is returned for a line that holds only blanks or nothing.
    enum class Kind { Blank, Section, Entry } kind = Kind::Blank;
    std::size_t begin = 0;       // first byte of the line
    std::size_t end = 0;         // first byte after the line's text
    std::size_t next = 0;        // first byte of the following line
    std::string_view name;       // section name or key, trimmed
    bool hasEquals = false;      // entry: a '=' follows the key
    std::size_t keyEnd = 0;      // entry: first byte after the trimmed key
    std::size_t valueBegin = 0;  // entry with '=': trimmed value span, or
    std::size_t valueEnd = 0;    // the byte after '=' when the value is empty
};

// Scans to the first CR or LF, and counts a CRLF pair as one break: for "a\r\nb" at 0, end is 1
// and next is 3. On a last line without a line end, next equals end, which ApplyWrite uses to tell
// that a line break must be added first.
Line ReadLine(std::string_view file, std::size_t begin) {
    Line line;
    line.begin = begin;
    std::size_t end = begin;
    while (end < file.size() && !IsLineEnd(file[end])) ++end;
    line.end = end;
    line.next = end;
    if (end < file.size()) {
        line.next = end + 1;
        if (file[end] == '\r' && end + 1 < file.size() && file[end + 1] == '\n')
            line.next = end + 2;
    }
    std::size_t first = begin;
    while (first < end && IsBlank(file[first])) ++first;
    if (first == end) return line;

    const std::string_view text = file.substr(first, end - first);
    std::size_t split = std::string_view::npos;
    // A ']' must come before any '=' for a header, so "[a=b]" is an entry whose key is "[a", and
    // "[abc" without either is a key without '='.
    if (text[0] == '[') {
        split = text.find_first_of("]=", 1);
        if (split != std::string_view::npos && text[split] == ']') {
            line.kind = Line::Kind::Section;
            line.name = Trim(text.substr(1, split - 1));
            return line;
        }
    } else {
        split = text.find('=');
    }
    line.kind = Line::Kind::Entry;
    line.name = Trim(text.substr(0, split));
    // The line's text starts at its first non-blank byte, so only trailing blanks were trimmed;
    // keyEnd is where ApplyWrite inserts "=value" for a key without '='.
    line.keyEnd = first + line.name.size();
    if (split == std::string_view::npos) return line;
    line.hasEquals = true;
    const std::size_t equals = first + split;
    // Offsets are kept absolute in `file` through the pointer difference; an empty value sits
    // right after '=', so for "k = " the equals is at 2 and both value ends are 3, and a replace
    // there inserts after '='.
    const std::string_view value = Trim(file.substr(equals + 1, end - equals - 1));
    line.valueBegin =
        value.empty() ? equals + 1 : static_cast<std::size_t>(value.data() - file.data());
    line.valueEnd = line.valueBegin + value.size();
    return line;
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Only views are kept, so the texts passed in must outlive the lookup.
Lookup::Lookup(std::string_view section, std::string_view key)
    : section_(Trim(section)), key_(Trim(key)) {}

void Lookup::Feed(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !found_; ++i) {
        const char c = data[i];
        // The mark is matched byte by byte across chunk boundaries; bomMatched_ counts the bytes
        // matched so far.
        if (bomMatched_ >= 0) {
            if (static_cast<unsigned char>(c) == ByteOrderMark[bomMatched_]) {
                if (++bomMatched_ == 3) bomMatched_ = -1;
                continue;
            }
            // Not a byte-order mark after all: its bytes so far are text.
            const int matched = bomMatched_;
            bomMatched_ = -1;
            // For a file starting 0xEF then 'a', the 0xEF is replayed as text and then 'a'
            // follows.
            for (int k = 0; k < matched; ++k) Byte(static_cast<char>(ByteOrderMark[k]));
        }
        Byte(c);
    }
}

bool Lookup::KeyMatches() const {
    // A name longer than NameCap after trimming is incomplete and matches nothing.
    if (!inSection_ || !name_.Complete()) return false;
    if (!bracketKey_) return EqualsNoCase(name_.Kept(), key_);
    // A line that starts with '[' but is no section header: its key is the
    // '[', the blanks after it (when text follows them) and the text.
    const std::string_view gap =
        name_.raw > 0 ? std::string_view(gap_, gapKept_) : std::string_view();
    // A gap longer than NameCap was not fully stored and cannot be compared.
    if (name_.raw > 0 && gapRaw_ != gapKept_) return false;
    const std::string_view name = name_.Kept();
    // The '[' and the gap compare exactly, and only the rest ignores case: key "[ ab" matches gap
    // " " and name "AB", since 4 equals 1 + 1 + 2.
    return key_.size() == 1 + gap.size() + name.size() && key_[0] == '[' &&
           key_.substr(1, gap.size()) == gap && EqualsNoCase(key_.substr(1 + gap.size()), name);
}

void Lookup::Byte(char c) {
    if (found_) return;
    if (IsLineEnd(c)) {
        EndLine();
        return;
    }
    switch (phase_) {
        case Phase::LineStart:
            if (IsBlank(c)) return;
            name_.Clear();
            // A '[' line may still turn out to be an entry, so its text is collected in name_ as
            // for a key.
            bracketKey_ = c == '[';
            if (bracketKey_) {
                gapKept_ = 0;
                gapRaw_ = 0;
                phase_ = Phase::Header;
            } else {
                name_.Add(c);
                phase_ = Phase::Key;
            }
            return;
        case Phase::Header:
            if (c == ']') {
                phase_ = Phase::HeaderDone;
                return;
            }
            // Blanks right after '[' go to gap_ rather than name_, whose Add would drop them as
            // leading blanks.
            if (name_.raw == 0 && IsBlank(c)) {
                if (gapKept_ < NameCap) gap_[gapKept_++] = c;
                ++gapRaw_;
                return;
            }
            // Other header bytes act as key bytes, so a '=' before ']' makes the line an entry, as
            // in ReadLine.
            [[fallthrough]];
        case Phase::Key:
            if (c != '=') {
                name_.Add(c);
                return;
            }
            // Only the first '='; any later one lands in the value.
            if (KeyMatches()) {
                value_.Clear();
                phase_ = Phase::Value;
            } else {
                phase_ = Phase::Skip;
            }
            return;
        case Phase::Value:
            value_.Add(c);
            return;
        case Phase::HeaderDone:
        case Phase::Skip:
            return;
    }
}

void Lookup::EndLine() {
    switch (phase_) {
        case Phase::LineStart:
        case Phase::Skip:
            break;
        case Phase::HeaderDone: {
            // Only the first header of the wanted name opens the section; a later header of that
            // name, or of any other, closes it.
            const bool match =
                !sectionSeen_ && name_.Complete() && EqualsNoCase(name_.Kept(), section_);
            inSection_ = match;
            if (match) sectionSeen_ = true;
            break;
        }
        case Phase::Header:
        // A header cut off by the line end without ']' or '=' is also a key without '='.
        case Phase::Key:
            // A key without '=': present, with an empty value.
            if (KeyMatches()) {
                value_.Clear();
                found_ = true;
            }
            break;
        case Phase::Value:
            found_ = true;
            break;
    }
    phase_ = Phase::LineStart;
}

bool Lookup::Finish(char* out, std::size_t size) {
    // A file that ends partway through the mark keeps those bytes as text.
    if (bomMatched_ > 0) {
        const int matched = bomMatched_;
        bomMatched_ = -1;
        for (int k = 0; k < matched; ++k) Byte(static_cast<char>(ByteOrderMark[k]));
    }
    // Closes a last line that has no line end.
    if (!found_ && phase_ != Phase::LineStart) EndLine();
    if (!found_) return false;

    std::string_view value = value_.Kept();
    const char first = value.empty() ? '\0' : value[0];
    // The last non-blank byte must equal the opening quote, and at least two bytes are needed:
    // "\"5\"" gives 5, while a lone "\"" is kept.
    if (value_.trimmed >= 2 && (first == '"' || first == '\'') && value_.last == first) {
        // Drop the outer quotes; a value cut short has lost its closing one.
        value = value_.Complete() ? value.substr(1, value.size() - 2) : value.substr(1);
    }
    // With size 3 and value "abc", two bytes and a NUL are written; size must be at least 1.
    const std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return true;
}

bool LookupInText(std::string_view file, std::string_view section, std::string_view key, char* out,
                  std::size_t size) {
    Lookup lookup(section, key);
    lookup.Feed(file.data(), file.size());
    return lookup.Finish(out, size);
}

int32_t ParseInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;
    // Only a lowercase 'x' starts hexadecimal: "0X1" reads as decimal and stops at 'X', giving 0.
    if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'x') {
        for (i += 2; i < text.size(); ++i) {
            const char c = text[i];
            uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            // Unsigned arithmetic wraps, so overlong input keeps its low 32 bits.
            value = value * 16u + digit;
        }
    } else {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value = value * 10u + static_cast<uint32_t>(text[i] - '0');
        }
    }
    // Negation is modulo 2^32: "-1" gives 0xFFFFFFFF, which the cast turns into -1.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);  // modulo 2^32
}

bool ApplyWrite(std::string& file, std::string_view section, std::string_view key,
                std::string_view value) {
    while (!key.empty() && IsBlank(key.front())) key.remove_prefix(1);
    const std::string_view wanted = Trim(key);
    const std::string_view sectionName = Trim(section);
    value = Trim(value);

    const std::string_view text(file);
    const std::size_t start = StartsWithByteOrderMark(text) ? 3 : 0;
    bool inSection = false;
    bool sectionFound = false;
    std::size_t insertAt = 0;       // after the last non-blank line of the section
    bool insertNeedsBreak = false;  // that line ends the file without a line end
    for (std::size_t pos = start; pos < text.size();) {
        const Line line = ReadLine(text, pos);
        pos = line.next;
        if (line.kind == Line::Kind::Section) {
            // The next header ends the section, so later sections of the same name are never
            // searched.
            if (inSection) break;
            if (!sectionFound && EqualsNoCase(line.name, sectionName)) {
                inSection = sectionFound = true;
                insertAt = line.next;
                // When the header is the file's last line without a line end, an added key needs a
                // CRLF before it.
                insertNeedsBreak = line.next == line.end;
            }
            continue;
        }
        // Blank lines are skipped without moving insertAt, so blank lines after the last entry
        // stay after an added key.
        if (!inSection || line.kind != Line::Kind::Entry) continue;
        if (EqualsNoCase(line.name, wanted)) {
            std::string replacement;
            if (line.hasEquals) {
                // The stored value is compared byte for byte, so a value differing only in letter
                // case is still written.
                if (text.substr(line.valueBegin, line.valueEnd - line.valueBegin) == value) {
                    return false;
                }
                file.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
            } else {
                // A key without '=' already reads as empty, so an empty value leaves the text
                // unchanged.
                if (value.empty()) return false;
                replacement.append("=").append(value);
                // "=value" goes right after the trimmed key, before any blanks that follow it.
                file.insert(line.keyEnd, replacement);
            }
            return true;
        }
        insertAt = line.next;
        insertNeedsBreak = line.next == line.end;
    }

    std::string added;
    if (sectionFound) {
        if (insertNeedsBreak) added.append("\r\n");
        added.append(key).append("=").append(value).append("\r\n");
        file.insert(insertAt, added);
        return true;
    }
    // A file with text after the mark but no final line end gets a CRLF first, so the new header
    // starts its own line.
    if (file.size() > start && !IsLineEnd(file.back())) added.append("\r\n");
    // The section is written as passed, blanks included; reading trims them, so it is still found.
    added.append("[").append(section).append("]\r\n");
    added.append(key).append("=").append(value).append("\r\n");
    file.append(added);
    return true;
}

}  // namespace ats::ini
