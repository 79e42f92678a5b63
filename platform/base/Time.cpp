/*
 * Reads the clocks and converts between seconds since 1970 and calendar fields. GetLocalTime and
 * GetSystemTime differ only in the time zone of the fields they pass to Fill, CTime breaks its
 * value down in local time, and GetTickCount uses a clock that setting the date does not move.
 */
#include "platform/base/Time.h"

#include <sys/time.h>

static void Fill(SYSTEMTIME* out, const struct tm& t, long usec) {
    out->wYear = (WORD)(t.tm_year + 1900);
    out->wMonth = (WORD)(t.tm_mon + 1);
    out->wDayOfWeek = (WORD)t.tm_wday;
    out->wDay = (WORD)t.tm_mday;
    out->wHour = (WORD)t.tm_hour;
    out->wMinute = (WORD)t.tm_min;
    out->wSecond = (WORD)t.tm_sec;
    out->wMilliseconds = (WORD)(usec / 1000);
}

void GetLocalTime(SYSTEMTIME* out) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm t;
    time_t s = tv.tv_sec;
    localtime_r(&s, &t);
    Fill(out, t, tv.tv_usec);
}

void GetSystemTime(SYSTEMTIME* out) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm t;
    time_t s = tv.tv_sec;
    gmtime_r(&s, &t);
    Fill(out, t, tv.tv_usec);
}

DWORD GetTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, then cut to 32 bits: the count wraps to 0 after about 49.7 days,
    // so intervals need unsigned subtraction.
    return (DWORD)((ULONGLONG)ts.tv_sec * 1000 + (ULONGLONG)ts.tv_nsec / 1000000);
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applied on that date.
    t.tm_isdst = -1;
    m_time = mktime(&t);
}

CTime CTime::GetCurrentTime() {
    return CTime(time(nullptr));
}

struct tm CTime::Local() const {
    struct tm t;
    localtime_r(&m_time, &t);
    return t;
}

CString CTime::Format(const char* fmt) const {
    struct tm t = Local();
    char buf[256];
    // strftime returns 0 when the text and its terminator do not fit in 256 bytes, so overlong
    // output is passed on with length 0.
    size_t n = strftime(buf, sizeof buf, fmt, &t);
    return CString(buf, (int)n);
}
