// Library files as `ats-run inspect` reads them: any bytes are read or refused
// with a BinaryError, and what is read goes through the entry-point matching
// and the system-DLL list.
#include <cstddef>
#include <cstdint>

#include "inspect/binary_headers.h"
#include "inspect/library_inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ats::run;
    try {
        const BinaryInfo info = ReadBinary(data, size);
        MatchEntryPoints(info.exports);
        for (const std::string& name : info.imports) IsWindowsSystemDll(name);
    } catch (const BinaryError&) {
    }
    return 0;
}
