// The INI text format of the settings file, as the POSIX layer reads and
// writes it. The rules follow the platform's own INI services, so a file
// behaves the same whichever build reads it:
//
// - A file may start with a UTF-8 byte-order mark, which is skipped.
// - Lines end at CR, LF or CRLF. Blanks are spaces and tabs.
// - A line whose first non-blank character is '[' and that holds a ']'
//   before any '=' is a section header; the name is the text between the
//   brackets without surrounding blanks, and text after ']' is ignored.
// - Any other non-blank line is an entry: the key is the text before the
//   first '=', the value the text after it, both without surrounding blanks.
//   A line without '=' is a key with an empty value. There are no comment
//   lines: ";Key=8" is the key ";Key".
// - Section names and keys match without regard to ASCII letter case. Only
//   the first section of a name is searched, and in it the first entry of a
//   key wins.
// - A value read back loses one pair of matching outer quotes ("5" or '6')
//   and is cut to fit the caller's buffer.
//
// The reader streams: it holds only a bounded part of a line, so a line of
// any length is read safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ats::ini {

inline constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Compares two texts without regard to ASCII letter case. Locale-free.
bool EqualsNoCase(std::string_view a, std::string_view b);

// Removes leading and trailing blanks.
std::string_view Trim(std::string_view text);

// Looks up one key in one section while the file's bytes are fed in chunks
// of any size. `section` and `key` are matched without surrounding blanks.
class Lookup {
  public:
    static constexpr std::size_t NameCap = 64;
    static constexpr std::size_t ValueCap = 1024;

    Lookup(std::string_view section, std::string_view key);

    // Feeds the next bytes of the file. Once the key is found, further bytes
    // are ignored.
    void Feed(const char* data, std::size_t size);

    // Ends the file. Returns true when the key was found; then its value,
    // quotes removed, cut to `size` - 1 bytes (and to at most ValueCap
    // bytes) and NUL-terminated, is in `out`, which holds at least one byte.
    // A section name or key of NameCap bytes or more is never found.
    bool Finish(char* out, std::size_t size);

    bool found() const { return found_; }

  private:
    // One field of a line without its leading and trailing blanks. It keeps
    // at most `Cap` bytes after the leading blanks and counts the rest, so it
    // knows the trimmed length of a field of any size.
    template <std::size_t Cap>
    struct Field {
        char text[Cap];
        std::size_t kept = 0;       // bytes stored in text
        std::uint64_t raw = 0;      // bytes after the leading blanks
        std::uint64_t trimmed = 0;  // length without the trailing blanks
        char last = 0;              // last non-blank byte
        void Clear() { kept = 0, raw = 0, trimmed = 0, last = 0; }
        void Add(char c) {
            if (raw == 0 && IsBlank(c)) return;
            if (kept < Cap) text[kept++] = c;
            ++raw;
            if (!IsBlank(c)) trimmed = raw, last = c;
        }
        // The stored part of the trimmed field.
        std::string_view Kept() const {
            return {text, trimmed < kept ? static_cast<std::size_t>(trimmed) : kept};
        }
        bool Complete() const { return trimmed <= kept; }
    };

    enum class Phase { LineStart, Header, HeaderDone, Key, Value, Skip };

    void Byte(char c);
    void EndLine();
    bool KeyMatches() const;

    std::string_view section_;
    std::string_view key_;
    Phase phase_ = Phase::LineStart;
    int bomMatched_ = 0;  // bytes of the byte-order mark seen; -1 when past it
    bool inSection_ = false;
    bool sectionSeen_ = false;
    bool found_ = false;
    Field<NameCap> name_;      // section name or key of the current line
    bool bracketKey_ = false;  // the line starts with '['
    char gap_[NameCap];        // blanks right after that '['
    std::size_t gapKept_ = 0;
    std::uint64_t gapRaw_ = 0;
    Field<ValueCap> value_;  // value of a matching entry
};

// Finds `key` in `section` of a whole file held in memory.
bool LookupInText(std::string_view file, std::string_view section, std::string_view key, char* out,
                  std::size_t size);

// The integer read of the platform's INI service: an optional sign, then
// "0x" and hexadecimal digits or decimal digits, up to the first other
// character, wrapping modulo 2^32. A text without digits gives 0.
int32_t ParseInteger(std::string_view text);

// Applies one write of the platform's INI service to the text of a file:
// the value of the first `key` in the first `section` is replaced, or the
// key is added at the end of the section, or the section with the key is
// added at the end of the file. Leading blanks of the key and blanks around
// the value are dropped; trailing blanks of the key are kept. Added lines end
// in CRLF; every other byte of the file stays as it was. Returns false when
// the text is left unchanged because the key already holds that value.
bool ApplyWrite(std::string& file, std::string_view section, std::string_view key,
                std::string_view value);

}  // namespace ats::ini
