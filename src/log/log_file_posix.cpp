// The diagnostics log's file services on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/log_file.h"

namespace ats::platform {

// Opens write-only for appending. O_NONBLOCK keeps the open from waiting on a FIFO, and the fstat
// test then turns away anything but a regular file, closing the descriptor so it is not leaked.
intptr_t OpenLogFile(const char* path) {
    // No O_CREAT: the file's presence is the switch.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A write may store fewer bytes than asked, so this loops until all are written. EINTR retries;
// any other error or a zero-byte write returns false, possibly after part was already appended.
bool AppendLogFile(intptr_t file, const char* data, std::size_t size) {
    const int fd = static_cast<int>(file);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void CloseLogFile(intptr_t file) { ::close(static_cast<int>(file)); }

// Gives 0 both for an empty file and when fstat fails.
uint64_t LogFileSize(intptr_t file) {
    struct stat st {};
    if (::fstat(static_cast<int>(file), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

int ReadableError(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

// Under glibc with _GNU_SOURCE, strerror_r returns a pointer that may be a static string rather
// than `out`. That text is copied in, cut to size-1 bytes and terminated. The other form returns
// nonzero on failure, and `out` is then blanked.
void SystemErrorText(int code, char* out, std::size_t size) {
    if (size == 0) return;
        // strerror_r comes in two forms; strerror_l-free and thread-safe either way.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    const char* text = ::strerror_r(code, out, size);
    if (text != out) {
        std::strncpy(out, text, size - 1);
        out[size - 1] = '\0';
    }
#else
    if (::strerror_r(code, out, size) != 0) out[0] = '\0';
#endif
}

}  // namespace ats::platform
