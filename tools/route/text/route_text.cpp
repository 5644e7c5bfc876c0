// Reads route files and converts their text to UTF-8 with the platform's code-page services.
#include "route/text/route_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "route/text/ascii.h"
#include "route/text/route_paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace ats::route {

void AppendUtf8(std::string& out, char32_t c) {
    // For U+00E9: 0xC0|(0xE9>>6) is 0xC3, and 0x80|(0xE9&0x3F) is 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

constexpr char32_t Replacement = 0xFFFD;

std::string FromUtf16(const std::string& bytes, size_t start, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        // Little-endian units put the second byte high.
        return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
    };
    size_t i = start;
    while (i + 1 < bytes.size()) {
        const char32_t u = unit(i);
        i += 2;
        // A high surrogate followed by a low one joins into one character. D83D DE00 gives
        // 0x10000+(0x3D<<10)+0x200 = U+1F600. A high surrogate without a low one becomes U+FFFD,
        // and the unit after it is read again on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < bytes.size()) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? Replacement : u);
    }
    if (i < bytes.size()) AppendUtf8(out, Replacement);  // an odd last byte
    return out;
}

#ifdef _WIN32

DecodedText FromCodePage(const std::string& bytes, const LegacyEncoding& legacy) {
    DecodedText d;
    d.legacy = true;
    if (bytes.empty()) return d;
    // The Windows conversion calls take int lengths, so the byte count is clamped to that range.
    const int n = static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    // Strict first, to count the bytes the code page has no character for.
    int wide =
        MultiByteToWideChar(legacy.codePage, MB_ERR_INVALID_CHARS, bytes.data(), n, nullptr, 0);
    // A zero size from the strict pass means some byte has no character, and the size is counted
    // again without the flag. `replaced` is then 1 however many bytes were bad, unlike the iconv
    // branch, which counts each one.
    const bool strict = wide > 0;
    if (!strict) wide = MultiByteToWideChar(legacy.codePage, 0, bytes.data(), n, nullptr, 0);
    std::wstring w(static_cast<size_t>(std::max(wide, 0)), L'\0');
    if (wide > 0) MultiByteToWideChar(legacy.codePage, 0, bytes.data(), n, w.data(), wide);
    if (!strict) d.replaced = 1;
    // The code page goes to UTF-16 first, then UTF-16 to UTF-8, both sized by a counting call
    // first.
    const int u8 = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                       nullptr, nullptr);
    d.utf8.assign(static_cast<size_t>(std::max(u8, 0)), '\0');
    if (u8 > 0) {
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), d.utf8.data(), u8,
                            nullptr, nullptr);
    }
    return d;
}

#else

DecodedText FromCodePage(const std::string& bytes, const LegacyEncoding& legacy) {
    DecodedText d;
    d.legacy = true;
    iconv_t cd = iconv_open("UTF-8", legacy.name.c_str());
    // ReadRoute turns this invalid_argument into a RouteError for the main file.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw std::invalid_argument("this system cannot convert from " + legacy.name);
    }
    std::string in = bytes;
    char* src = in.data();
    size_t srcLeft = in.size();
    // Room starts at three output bytes per input byte plus 16, and doubles on each E2BIG.
    std::string out(in.size() * 3 + 16, '\0');
    size_t used = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        // A result other than -1 means all input was converted.
        if (rc != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A byte the code page has no character for, or a sequence cut off
        // at the end of the file: one replacement character, then go on.
        out.resize(std::max(out.size(), used + 8));
        std::string r;
        AppendUtf8(r, Replacement);
        out.replace(used, r.size(), r);
        used += r.size();
        ++d.replaced;
        // Exactly one input byte is skipped, so a bad multi-byte sequence may cost one replacement
        // per byte as each following byte is tried again.
        ++src;
        --srcLeft;
        // Resets the converter's shift state so the next bytes start fresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(used);
    d.utf8 = std::move(out);
    return d;
}

#endif

}  // namespace

namespace {

std::string Located(const std::string& file, int line, const std::string& message) {
    std::string s = file;
    // A line of 0 or less is left out: "a.csv: text" rather than "a.csv:12: text".
    if (line > 0) s.append(":").append(std::to_string(line));
    return s.append(": ").append(message);
}

}  // namespace

RouteError::RouteError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(Located(file, line, message)) {}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::error_code ec;
    // A folder or a missing path gives nothing, the same as a read failure.
    if (!std::filesystem::is_regular_file(PathOf(path), ec)) return std::nullopt;
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives an empty string, not nothing.
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(PathOf(path), ec);
}

LegacyEncoding FindLegacyEncoding(const std::string& name) {
    struct Alias {
        const char* name;
        unsigned codePage;
    };
    // Common names of the code pages route authors use; "cpNNN" and
    // "windows-NNN" name any other.
    static constexpr Alias Aliases[] = {
        {"shift_jis", 932},   {"shift-jis", 932},      {"sjis", 932},    {"ms932", 932},
        {"windows-31j", 932}, {"big5", 950},           {"gbk", 936},     {"gb2312", 936},
        {"euc-kr", 949},      {"ks_c_5601-1987", 949}, {"latin1", 1252},
    };
    // Names match in any ASCII case: "Shift_JIS" finds 932.
    const std::string key = LowerAscii(name);
    unsigned codePage = 0;
    for (const Alias& a : Aliases) {
        if (key == a.name) codePage = a.codePage;
    }
    for (const char* prefix : {"cp", "windows-"}) {
        const std::string p = prefix;
        // "cp" or "windows-" followed by one to five digits; five digits keep stoul within range.
        // "Windows-1252" gives 1252, and "cp" alone or "cp12a" gives none.
        if (codePage == 0 && key.size() > p.size() && key.compare(0, p.size(), p) == 0 &&
            key.size() - p.size() <= 5 &&
            std::all_of(key.begin() + static_cast<long>(p.size()), key.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            codePage = static_cast<unsigned>(std::stoul(key.substr(p.size())));
        }
    }
    // 65001, the Windows code page for UTF-8, is refused like an unknown name or code page 0.
    if (codePage == 0 || codePage == 65001) {
        throw std::invalid_argument("unknown encoding '" + name +
                                    "' (give a code page such as CP932 or windows-1252)");
    }
    // The name is rebuilt as "CP"+number for iconv, and the number is kept for the Windows calls.
    return LegacyEncoding{"CP" + std::to_string(codePage), codePage};
}

namespace {

// The length of the UTF-8 sequence at bytes[i], or 0 when no valid one starts there.
size_t Utf8SequenceAt(const std::string& bytes, size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // The caller keeps i within the bytes.
    const unsigned char b = p[i];
    if (b < 0x80) return 1;
    size_t len;
    char32_t c;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, c = b & 0x07, min = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte of 0xF8 and above never starts a sequence.
        return 0;
    }
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, values above U+10FFFF and surrogates are refused. C0 80 decodes to 0, below
    // 0x80, so it gives 0.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

bool IsValidUtf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

size_t InvalidUtf8Bytes(const std::string& bytes) {
    size_t invalid = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceAt(bytes, i);
        invalid += len == 0 ? 1 : 0;
        // Steps one byte past each bad byte. A cut-off "E3 81" at the end counts 2: E3 lacks room,
        // then 81 is a continuation byte.
        i += len == 0 ? 1 : len;
    }
    return invalid;
}

DecodedText DecodeText(const std::string& bytes, const LegacyEncoding& legacy) {
    const auto starts = [&](std::initializer_list<unsigned char> bom) {
        if (bytes.size() < bom.size()) return false;
        // Bytes are compared as unsigned values, since `char` may be signed.
        return std::equal(bom.begin(), bom.end(), bytes.begin(), [](unsigned char a, char b) {
            return a == static_cast<unsigned char>(b);
        });
    };
    DecodedText d;
    // A byte-order mark wins over the UTF-8 check. Only text with no mark that is not valid UTF-8
    // reaches the code page, and only then is `legacy` set.
    if (starts({0xEF, 0xBB, 0xBF})) {
        d.utf8 = bytes.substr(3);
    } else if (starts({0xFF, 0xFE})) {
        d.utf8 = FromUtf16(bytes, 2, false);
    } else if (starts({0xFE, 0xFF})) {
        d.utf8 = FromUtf16(bytes, 2, true);
    } else if (IsValidUtf8(bytes)) {
        d.utf8 = bytes;
    } else {
        d = FromCodePage(bytes, legacy);
    }
    return d;
}

}  // namespace ats::route
