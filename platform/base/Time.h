#pragma once
// Times: seconds since 1970 with local broken-down fields, the broken-down system time, and a
// millisecond tick count.
#include <ctime>

#include "platform/base/CString.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);
DWORD GetTickCount();

class CTime {
public:
    CTime() = default;
    CTime(time_t t) : m_time(t) {}
    // Local time; fields out of range are normalised as mktime does.
    CTime(int year, int month, int day, int hour, int minute, int second);
    static CTime GetCurrentTime();
    time_t GetTime() const { return m_time; }
    int GetYear() const { return Local().tm_year + 1900; }
    int GetMonth() const { return Local().tm_mon + 1; }
    int GetDay() const { return Local().tm_mday; }
    int GetHour() const { return Local().tm_hour; }
    int GetMinute() const { return Local().tm_min; }
    int GetSecond() const { return Local().tm_sec; }
    int GetDayOfWeek() const { return Local().tm_wday + 1; } // 1 = Sunday
    CString Format(const char* fmt) const;
    friend bool operator==(CTime a, CTime b) { return a.m_time == b.m_time; }
    friend bool operator<(CTime a, CTime b) { return a.m_time < b.m_time; }

private:
    struct tm Local() const;
    time_t m_time = 0;
};
