#include "platform/base/FileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"

CFileMapping::~CFileMapping() {
    Close();
}

BOOL CFileMapping::Open(const char* name, BOOL everyPage) {
    Close();
    int fd = ::open(cp1250::ToUtf8(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FALSE;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return FALSE;
    }
    void* p =
        mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_SHARED | (everyPage ? MAP_POPULATE : 0), fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return FALSE;
    // Read front to back, once.
    madvise(p, (size_t)st.st_size, MADV_SEQUENTIAL);
    m_data = (const BYTE*)p;
    m_length = (ULONGLONG)st.st_size;
    return TRUE;
}

void CFileMapping::Close() {
    if (m_data)
        munmap((void*)m_data, (size_t)m_length);
    m_data = nullptr;
    m_length = 0;
}
