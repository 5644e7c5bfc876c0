// Fuzz target for the INI reader and writer of the settings file.
//
// Input: one byte choosing the chunk size and the key, then the file. Checks
// that the streaming reader gives the same result however the file is cut
// into chunks, that a value our writer puts into the file is what the reader
// then finds, and that the number parsers take any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "settings/ini_format.h"
#include "settings/settings_file.h"

namespace {

constexpr const char* Keys[] = {"K", "SnEnabled        ", "Psdecelerate", "[x", ";K", "a b"};

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Result {
    bool found;
    std::string text;
};

Result LookupChunked(std::string_view file, const char* key, std::size_t chunk, std::size_t size) {
    ats::ini::Lookup lookup("DATA", key);
    for (std::size_t pos = 0; pos < file.size(); pos += chunk) {
        const std::size_t n = file.size() - pos < chunk ? file.size() - pos : chunk;
        lookup.Feed(file.data() + pos, n);
    }
    std::string out(size, '\x7f');
    const bool found = lookup.Finish(out.data(), size);
    if (!found) return {false, {}};
    Check(std::memchr(out.data(), '\0', size) != nullptr);
    return {true, std::string(out.c_str())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* key = Keys[(control >> 4) % (sizeof Keys / sizeof Keys[0])];
    const std::size_t chunk = (control & 0x0F) + 1;
    const std::size_t buffer = 1 + (control & 0x0F) * 17;

    const Result whole = LookupChunked(file, key, file.size() + 1, buffer);
    const Result chunked = LookupChunked(file, key, chunk, buffer);
    Check(whole.found == chunked.found && whole.text == chunked.text);
    Check(whole.text.size() < buffer);

    if (whole.found) {
        (void)ats::ini::ParseInteger(whole.text);
        (void)ats::ParseFloating(whole.text.c_str());
    }
    (void)ats::ini::ParseInteger(file);
    const std::string text(file);
    (void)ats::ParseFloating(text.c_str());

    // What our writer writes, our reader reads back.
    std::string written(file);
    ats::ini::ApplyWrite(written, "DATA", key, "v1");
    const Result back = LookupChunked(written, key, chunk, 256);
    Check(back.found && back.text == "v1");
    return 0;
}
