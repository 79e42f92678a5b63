/*
 * Maps a whole file shared and read-only, and holds the address and length that describe the
 * mapping until Close or the destructor unmaps it. Prefault and Release take byte ranges, turn
 * them into page ranges and pass them to madvise as hints, whose failure is ignored.
 */
#include "platform/base/FileMapping.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14; older kernels refuse it and the reader faults the pages in
#endif

CFileMapping::~CFileMapping() {
    Close();
}

BOOL CFileMapping::Open(const char* name, BOOL everyPage) {
    // The earlier mapping goes first, so a failed Open leaves the object empty.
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
    // The mapping does not need its descriptor, which is closed by now on either outcome.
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

namespace {

ULONGLONG PageSize() {
    static const ULONGLONG size = (ULONGLONG)sysconf(_SC_PAGESIZE);
    return size;
}

} // namespace

void CFileMapping::Prefault(ULONGLONG offset, ULONGLONG length) const {
    if (!m_data || offset >= m_length)
        return;
    // madvise wants a page-aligned start, so it is rounded down: with pages of 4096, offset 5000
    // starts at 4096.
    ULONGLONG from = offset & ~(PageSize() - 1), to = std::min(m_length, offset + length);
    madvise((void*)(m_data + from), (size_t)(to - from), MADV_POPULATE_READ);
}

void CFileMapping::Release(ULONGLONG offset, ULONGLONG length) const {
    if (!m_data || offset >= m_length)
        return;
    // Only the pages wholly inside: a reader of the next range may be on a page shared with it.
    ULONGLONG page = PageSize();
    ULONGLONG from = (offset + page - 1) & ~(page - 1), end = std::min(m_length, offset + length);
    // With pages of 4096, offset 5000 and length 10000 release 8192 to 12288. At the end of the
    // file the last partial page goes too, as no later range shares it.
    ULONGLONG to = end == m_length ? end : end & ~(page - 1);
    if (to > from)
        madvise((void*)(m_data + from), (size_t)(to - from), MADV_DONTNEED);
}
