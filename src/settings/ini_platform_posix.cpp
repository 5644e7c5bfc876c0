// The settings file's platform services on POSIX systems: our own INI reader
// and writer (ini_format.h) over plain file descriptors, and the library's
// path from the dynamic loader.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "settings/ini_format.h"
#include "settings/ini_platform.h"

namespace ats::platform {
namespace {

constexpr int OpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens an existing regular file; -1 for anything else.
int OpenRegular(const char* path, int mode) {
    const int fd = ::open(path, mode | OpenFlags);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Streams the file through a lookup. A file that cannot be opened or read
// reads as one without the key.
bool LookupInFile(const char* path, const char* section, const char* key, char* out,
                  std::size_t size) {
    const int fd = OpenRegular(path, O_RDONLY);
    if (fd < 0) return false;
    ini::Lookup lookup(section, key);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lookup.Feed(chunk, static_cast<std::size_t>(n));
        if (lookup.found()) break;
    }
    ::close(fd);
    return lookup.Finish(out, size);
}

bool WriteAll(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAll(int fd, std::string& text) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// Closes `fd` keeping errno, which tells why an operation before failed.
void CloseKeepingReason(int fd) {
    const int reason = errno;
    ::close(fd);
    errno = reason;
}

bool CreateFile(const char* path, const std::string& text) {
    // O_EXCL: never follows a link and never takes over a file that appeared
    // meanwhile.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | OpenFlags, 0666);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, text.data(), text.size(), 0);
    CloseKeepingReason(fd);
    return ok;
}

bool UpdateFile(int fd, const char* section, const char* key, const char* value) {
    std::string text;
    if (!ReadAll(fd, text)) return false;
    const std::string before = text;
    if (!ini::ApplyWrite(text, section, key, value)) return true;
    // A key added at the end only appends; anything else rewrites in place.
    if (text.compare(0, before.size(), before) == 0) {
        return WriteAll(fd, text.data() + before.size(), text.size() - before.size(),
                        static_cast<off_t>(before.size()));
    }
    if (!WriteAll(fd, text.data(), text.size(), 0)) return false;
    return text.size() >= before.size() || ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
}

}  // namespace

bool SettingsFileExists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int32_t ReadIniInteger(const char* path, const char* section, const char* key, int32_t fallback) {
    char text[256];
    if (!LookupInFile(path, section, key, text, sizeof text) || text[0] == '\0') return fallback;
    return ini::ParseInteger(text);
}

void ReadIniText(const char* path, const char* section, const char* key, const char* fallback,
                 char* out, std::size_t size) {
    if (LookupInFile(path, section, key, out, size)) return;
    const std::size_t n = std::min(std::strlen(fallback), size - 1);
    std::memmove(out, fallback, n);
    out[n] = '\0';
}

bool WriteIniText(const char* path, const char* section, const char* key, const char* value) {
    try {
        const int fd = OpenRegular(path, O_RDWR);
        if (fd < 0) {
            if (errno != ENOENT) return false;
            std::string text;
            ini::ApplyWrite(text, section, key, value);
            return CreateFile(path, text);
        }
        const bool ok = UpdateFile(fd, section, key, value);
        CloseKeepingReason(fd);
        return ok;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

std::size_t LibraryFilePath(char* out, std::size_t size) {
    static const char anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return 0;
    const std::size_t n = std::strlen(info.dli_fname);
    if (n == 0 || n >= size) return 0;
    std::memcpy(out, info.dli_fname, n + 1);
    return n;
}

int LastSystemError() { return errno; }

}  // namespace ats::platform
