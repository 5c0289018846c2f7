#pragma once

// A full disk for the files a test chooses, as root or not and without a
// mount: the test's own definition of the C library's write stands in for it
// (a program's own definition comes first, for the libraries too). Once
// FullDisk::fillFor() has chosen files, the first write to one of them takes
// half of its bytes and every later one none, failing with ENOSPC, as a disk
// that fills does; writes to other files pass on.
//
// Defines write: include it in one source file of a test only.

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <unistd.h>

namespace FullDisk {

inline std::mutex mutex;
inline std::atomic<bool> active{false};
inline std::function<bool(const QByteArray &path)> chosen;
inline int writesLeft = 0; // writes to chosen files that still pass
inline bool full = false;  // a write was cut short already

using Write = ssize_t (*)(int, const void *, size_t);

inline Write nextWrite()
{
    static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    return next;
}

// The file the descriptor writes to, as the system names it.
inline QByteArray pathOf(int fd)
{
    char path[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = readlink(link.constData(), path, sizeof path);
    return length > 0 ? QByteArray(path, int(length)) : QByteArray();
}

// Files for which path holds fill the disk after passing writes to them.
inline void fillFor(std::function<bool(const QByteArray &path)> files, int passing = 0)
{
    const std::lock_guard<std::mutex> lock(mutex);
    chosen = std::move(files);
    writesLeft = passing;
    full = false;
    active = true;
}

inline void clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    active = false;
    chosen = {};
}

// Empties the disk again when it goes.
struct Scope
{
    Scope(std::function<bool(const QByteArray &path)> files, int passing = 0) { fillFor(std::move(files), passing); }
    ~Scope() { clear(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

} // namespace FullDisk

extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (FullDisk::active.load() && fd > STDERR_FILENO) {
        const QByteArray path = FullDisk::pathOf(fd);
        const std::lock_guard<std::mutex> lock(FullDisk::mutex);
        if (FullDisk::chosen && FullDisk::chosen(path)) {
            if (FullDisk::writesLeft > 0) {
                --FullDisk::writesLeft;
            } else if (!FullDisk::full && count > 1) {
                FullDisk::full = true;
                return FullDisk::nextWrite()(fd, buffer, count / 2);
            } else {
                FullDisk::full = true;
                errno = ENOSPC;
                return -1;
            }
        }
    }
    return FullDisk::nextWrite()(fd, buffer, count);
}
