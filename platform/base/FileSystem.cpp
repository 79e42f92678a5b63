/*
 * Runs POSIX file calls on names turned from Windows-1250 into UTF-8. The simple operations and
 * WriteFileAtomically store the errno of a failure per thread for GetLastError, while the queries
 * and CreateNewFile report through their results alone. Both writers flush before they report
 * success.
 */
#include "platform/base/FileSystem.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"

static thread_local int t_lastError = 0;

static BOOL Result(int r) {
    if (r == 0)
        return TRUE;
    // A success does not clear the stored value, so it has meaning only right after a FALSE.
    t_lastError = errno;
    return FALSE;
}

int GetLastError() {
    return t_lastError == ENOENT ? ERROR_FILE_NOT_FOUND : t_lastError;
}

static std::string Path(const char* name) {
    // A null name becomes the empty path, which the system calls refuse.
    return cp1250::ToUtf8(name ? name : "");
}

BOOL DeleteFile(const char* name) {
    return Result(::unlink(Path(name).c_str()));
}
BOOL CreateDirectory(const char* name) {
    return Result(::mkdir(Path(name).c_str(), 0700));
}
BOOL RemoveDirectory(const char* name) {
    return Result(::rmdir(Path(name).c_str()));
}
BOOL SetCurrentDirectory(const char* name) {
    return Result(::chdir(Path(name).c_str()));
}

CString GetCurrentDirectory() {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return CString();
    return CString(cp1250::FromUtf8(buf));
}

BOOL FileExists(const char* name) {
    // stat follows links, so a link whose target is gone counts as absent.
    struct stat st;
    return ::stat(Path(name).c_str(), &st) == 0 ? TRUE : FALSE;
}

BOOL IsDirectoryPath(const char* name) {
    struct stat st;
    return ::stat(Path(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? TRUE : FALSE;
}

BOOL WriteFileAtomically(const char* name, const void* data, size_t length) {
    std::string path = Path(name);
    std::string tmp = path + ".tmpXXXXXX";
    // mkstemp overwrites the six X in place, and creates the file readable and writable by the
    // user alone. Lying beside the target, it can be renamed without crossing file systems.
    int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return Result(-1);
    const char* p = (const char*)data;
    size_t done = 0;
    while (done < length) {
        // write may take fewer bytes than asked, so the loop goes on from done; an interrupted
        // call is simply repeated.
        ssize_t n = ::write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so a full disk is reported in its place.
            t_lastError = n < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(tmp.c_str());
            return FALSE;
        }
        done += (size_t)n;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the name on
    // incomplete data.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        t_lastError = errno;
        ::unlink(tmp.c_str());
        return FALSE;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        t_lastError = errno;
        ::unlink(tmp.c_str());
        return FALSE;
    }
    return TRUE;
}

int CreateNewFile(const char* name, const void* data, size_t length) {
    std::string path = cp1250::ToUtf8(name ? name : "");
    // O_EXCL makes the test for an existing name and the creation one step.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST || errno == ELOOP ? 1 : -1;
    const char* p = static_cast<const char*>(data);
    // With null data the file is created empty, whatever the length.
    size_t left = data ? length : 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return -1;
        }
        p += n;
        left -= (size_t)n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(path.c_str());
        return -1;
    }
    return 0;
}
