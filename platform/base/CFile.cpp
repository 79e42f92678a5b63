/*
 * Wraps a POSIX descriptor in the framework's file interface, and adds line reading and folder
 * listing on top. A descriptor of -1 means closed, and the methods test for it before touching the
 * system. Failures become a CFileException that carries a cause, the errno value and the name,
 * while Open can report through a pointer instead of throwing. Names are converted to UTF-8 just
 * before each system call and back when a folder is read. CStdioFile works through Seek and Read,
 * so it needs a seekable file.
 */
#include "platform/base/CFile.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/base/Cp1250.h"

// Several errno values share one cause, so callers that need the exact reason must read
// m_lOsError. Values not listed end as genericException.
int CFileException::OsErrorToCause(int err) {
    switch (err) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return accessDenied;
    case EBADF:
        return invalidFile;
    case EBUSY:
        return sharingViolation;
    case ENOSPC:
    case EDQUOT:
        return diskFull;
    case EIO:
        return hardIO;
    case EINVAL:
    case ESPIPE:
        return badSeek;
    default:
        return genericException;
    }
}

CFile::CFile(const char* name, UINT flags) {
    CFileException e;
    if (!Open(name, flags, &e))
        throw e;
}

CFile::~CFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reopening an open object first drops the old descriptor without reporting close errors. On
// failure the object stays closed but keeps the new name, and error is filled only if given.
BOOL CFile::Open(const char* name, UINT flags, CFileException* error) {
    if (m_fd >= 0)
        Abort();
    m_name = name ? name : "";
    int oflags = O_CLOEXEC;
    // Only the two lowest bits select the access; the share and type flags have no effect here.
    // The value 3 falls to read-only.
    switch (flags & 3) {
    case modeWrite:
        oflags |= O_WRONLY;
        break;
    case modeReadWrite:
        oflags |= O_RDWR;
        break;
    default:
        oflags |= O_RDONLY;
        break;
    }
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // modeNoTruncate matters only together with modeCreate: the pair opens an existing file
        // with its content kept, or makes a new one.
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    std::string path = cp1250::ToUtf8(m_name.view());
    int fd = ::open(path.c_str(), oflags, 0600);
    if (fd < 0) {
        if (error)
            *error = CFileException(CFileException::OsErrorToCause(errno), errno, m_name);
        return FALSE;
    }
    // POSIX lets a folder be opened read-only, so this case has to be refused by hand. It is
    // reported as EISDIR, like the error a write open would give.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = CFileException(CFileException::accessDenied, EISDIR, m_name);
        return FALSE;
    }
    m_fd = fd;
    return TRUE;
}

void CFile::ThrowOsError(int err) const {
    throw CFileException(CFileException::OsErrorToCause(err), err, m_name);
}

LONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, EBADF, m_name);
    int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    off_t r = ::lseek(m_fd, (off_t)offset, whence);
    if (r < 0)
        throw CFileException(CFileException::badSeek, errno, m_name);
    return (LONGLONG)r;
}

// Loops over short reads, so a result below count means the end of the file was reached, and 0
// means nothing was left.
UINT CFile::Read(void* buffer, UINT count) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, EBADF, m_name);
    UINT done = 0;
    auto* p = (char*)buffer;
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowOsError(errno);
        }
        if (n == 0)
            break;
        done += (UINT)n;
    }
    return done;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, EBADF, m_name);
    const auto* p = (const char*)buffer;
    UINT done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowOsError(errno);
        }
        // A write that makes no progress would loop forever, so it is reported as a full disk.
        if (n == 0)
            throw CFileException(CFileException::diskFull, ENOSPC, m_name);
        done += (UINT)n;
    }
}

void CFile::Close() {
    if (m_fd < 0)
        return;
    int fd = m_fd;
    // The member is cleared before the close, so that if the error below throws, the destructor
    // does not close the same number again.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        ThrowOsError(errno);
}

void CFile::Abort() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CFile::Flush() {
    // EINVAL comes from descriptors that can't be synchronised, such as pipes, and is not treated
    // as a failure.
    if (m_fd >= 0 && ::fdatasync(m_fd) != 0 && errno != EINVAL)
        ThrowOsError(errno);
}

ULONGLONG CFile::GetPosition() const {
    off_t r = m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_CUR) : -1;
    if (r < 0)
        throw CFileException(CFileException::invalidFile, errno, m_name);
    return (ULONGLONG)r;
}

ULONGLONG CFile::GetLength() const {
    struct stat st;
    if (m_fd < 0 || fstat(m_fd, &st) != 0)
        throw CFileException(CFileException::invalidFile, errno, m_name);
    return (ULONGLONG)st.st_size;
}

void CFile::SetLength(ULONGLONG length) {
    if (m_fd < 0)
        throw CFileException(CFileException::invalidFile, EBADF, m_name);
    if (::ftruncate(m_fd, (off_t)length) != 0)
        ThrowOsError(errno);
}

void CFile::Remove(const char* name) {
    std::string path = cp1250::ToUtf8(name ? name : "");
    if (::unlink(path.c_str()) != 0)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, name);
}

void CFile::Rename(const char* oldName, const char* newName) {
    std::string a = cp1250::ToUtf8(oldName ? oldName : ""), b = cp1250::ToUtf8(newName ? newName : "");
    if (::rename(a.c_str(), b.c_str()) != 0)
        throw CFileException(CFileException::OsErrorToCause(errno), errno, oldName);
}

// Reads blocks of 512 bytes and seeks back to just after the line end. With start 100 and
// "ab\r\ncd" in the block, i is 3, the next read begins at 104 and the line becomes "ab". Longer
// lines gather over several rounds. A last line without a line end is still returned; FALSE means
// nothing was left to read.
BOOL CStdioFile::ReadString(CString& line) {
    line.Empty();
    char buf[512];
    bool any = false;
    for (;;) {
        LONGLONG start = Seek(0, current);
        UINT n = Read(buf, sizeof buf);
        if (n == 0)
            break;
        any = true;
        UINT i = 0;
        while (i < n && buf[i] != '\n')
            ++i;
        line.Append(buf, (int)i);
        if (i < n) {
            Seek(start + i + 1, begin);
            break;
        }
    }
    if (!any)
        return FALSE;
    // Tested after the loop because "\r" and "\n" may fall into different blocks.
    if (!line.IsEmpty() && line[line.GetLength() - 1] == '\r')
        line = line.Left(line.GetLength() - 1);
    return TRUE;
}

void CStdioFile::WriteString(const char* text) {
    Write(text, (UINT)strlen(text));
}

bool MatchWildcardNoCase(const char* p, const char* s) {
    // Iterative matcher with one backtrack point for the last "*".
    const char *star = nullptr, *resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' ||
                   (*p && cp1250::ToLower((unsigned char)*p) == cp1250::ToLower((unsigned char)*s))) {
            ++p;
            ++s;
        } else if (star) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. For "*ab" and "aab", the "b" fails at the second "a", resume moves to 1, and
            // "ab" then matches.
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

// The names are a snapshot taken by FindFile; the details in st are read later, one entry at a
// time.
struct CFileFind::Impl {
    CString dir; // with its trailing separator, or empty for the current folder
    std::vector<CString> names;
    size_t next = 0;
    CString current;
    struct stat st {};
};

CFileFind::CFileFind() : m_impl(new Impl) {}
CFileFind::~CFileFind() {
    delete m_impl;
}

void CFileFind::Close() {
    m_impl->names.clear();
    m_impl->next = 0;
    m_impl->current.Empty();
}

BOOL CFileFind::FindFile(const char* pattern) {
    Close();
    CString pat = pattern ? pattern : "*.*";
    int slash = pat.ReverseFind('/');
    CString dir = slash >= 0 ? pat.Left(slash + 1) : CString();
    CString mask = slash >= 0 ? pat.Mid(slash + 1) : pat;
    // Taken literally, "*.*" would miss names without a dot.
    if (mask == "*.*")
        mask = "*";
    m_impl->dir = dir;
    std::string udir = dir.IsEmpty() ? std::string(".") : cp1250::ToUtf8(dir.view());
    DIR* d = ::opendir(udir.c_str());
    if (!d)
        return FALSE;
    while (dirent* e = ::readdir(d)) {
        CString name(cp1250::FromUtf8(e->d_name));
        if (MatchWildcardNoCase(mask, name))
            m_impl->names.push_back(name);
    }
    ::closedir(d);
    return m_impl->names.empty() ? FALSE : TRUE;
}

// Must be called once after FindFile before the getters mean anything. With a single match the
// first call already answers FALSE, yet that entry is current and still has to be handled.
BOOL CFileFind::FindNextFile() {
    if (m_impl->next >= m_impl->names.size())
        return FALSE;
    m_impl->current = m_impl->names[m_impl->next++];
    std::string path = cp1250::ToUtf8((m_impl->dir + m_impl->current).view());
    // A symbolic link is described itself, so a link to a folder is not a directory here. If the
    // lookup fails, the zeroed details give length 0 and no directory.
    if (::lstat(path.c_str(), &m_impl->st) != 0)
        m_impl->st = {};
    return m_impl->next < m_impl->names.size() ? TRUE : FALSE;
}

CString CFileFind::GetFileName() const {
    return m_impl->current;
}
CString CFileFind::GetFilePath() const {
    return m_impl->dir + m_impl->current;
}
BOOL CFileFind::IsDirectory() const {
    return S_ISDIR(m_impl->st.st_mode) ? TRUE : FALSE;
}
BOOL CFileFind::IsDots() const {
    return m_impl->current == "." || m_impl->current == "..";
}
ULONGLONG CFileFind::GetLength() const {
    return (ULONGLONG)m_impl->st.st_size;
}
