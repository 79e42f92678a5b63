#include "core/MailDate.h"

#include <cstdlib>

#include "platform/base/Cp1250.h"
#include "platform/base/Time.h"

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct ZoneName {
    const char* name;
    short hours;
};
const ZoneName kZones[] = {{"PST", -8}, {"PDT", -7}, {"MST", -7}, {"MDT", -6}, {"CST", -6}, {"CDT", -5},
                           {"EST", -5}, {"EDT", -4}, {"JST", 9},  {"GMT", 0},  {"UT", 0}};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsSeparator(char c) {
    return IsBlank(c) || c == ',' || c == '-';
}

// A run of digits; saturates instead of overflowing, so that a hostile run stays out of range.
long ReadNumber(const char*& p) {
    long v = 0;
    while (IsDigit(*p)) {
        if (v < 1000000)
            v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

void SkipBlanks(const char*& p) {
    while (IsBlank(*p))
        ++p;
}
void SkipSeparators(const char*& p) {
    while (IsSeparator(*p))
        ++p;
}

bool DigitsThenColon(const char* p) {
    if (!IsDigit(*p))
        return false;
    while (IsDigit(*p))
        ++p;
    return *p == ':';
}

// hh:mm[:ss]; each number must stand right behind its colon, so that the parse never wanders
// into later text. Seconds that are left out are 0, as mail headers mean them.
void ReadTime(const char*& p, MailDate& d) {
    long hour = ReadNumber(p), minute = -1, second = -1;
    if (*p == ':' && IsDigit(p[1])) {
        ++p;
        minute = ReadNumber(p);
        if (*p == ':' && IsDigit(p[1])) {
            ++p;
            second = ReadNumber(p);
        } else {
            second = 0;
        }
    }
    if (hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60) {
        d.m_hour = (short)hour;
        d.m_minute = (short)minute;
        d.m_second = (short)second;
    }
    while (*p && !IsBlank(*p))
        ++p;
    SkipBlanks(p);
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool HasDate(const MailDate& d) {
    return d.m_year > 0 && d.m_month >= 1 && d.m_month <= 12 && d.m_day >= 1 &&
           d.m_day <= DaysInMonth(d.m_month, d.m_year);
}
bool HasTime(const MailDate& d) {
    return d.m_hour >= 0 && d.m_hour <= 23 && d.m_minute >= 0 && d.m_minute <= 59;
}

// 0 Sunday .. 6 Saturday for a date of the Gregorian calendar.
int WeekdayOf(int year, int month, int day) {
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7;
}

// The weekday to print: the one the header named, else the one of the date, else Sunday.
int PrintedWeekday(const MailDate& d) {
    if (d.m_weekday >= 0 && d.m_weekday <= 6)
        return d.m_weekday;
    return HasDate(d) ? WeekdayOf(d.m_year, d.m_month, d.m_day) : 0;
}

} // namespace

const char* MonthName(int month) {
    return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "xxx";
}

const char* DayName(int weekday) {
    return weekday >= 0 && weekday <= 6 ? kDayNames[weekday] : kDayNames[0];
}

int DaysInMonth(int month, int year) {
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kMonthDays[month - 1];
}

int StrNICmp(const char* a, const char* b, int n) {
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    const auto* x = (const unsigned char*)a;
    const auto* y = (const unsigned char*)b;
    for (; n > 0; --n, ++x, ++y) {
        int cx = cp1250::ToUpper(*x), cy = cp1250::ToUpper(*y);
        if (cx != cy || cx == 0)
            return cx - cy;
    }
    return 0;
}

namespace {

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (unsigned char)c >= 0x80;
}

void SkipWord(const char*& p) {
    while (*p && !IsSeparator(*p))
        ++p;
    SkipSeparators(p);
}

bool TakeMonth(const char*& p, MailDate& d) {
    for (int i = 0; i < 12; ++i) {
        if (StrNICmp(p, kMonthNames[i], 3) == 0) {
            d.m_month = (short)(i + 1);
            SkipWord(p);
            return true;
        }
    }
    return false;
}

} // namespace

void ParseRfc822Date(const char* text, MailDate& d) {
    d.m_second = d.m_minute = d.m_hour = d.m_day = d.m_month = d.m_year = -1;
    d.m_weekday = -1;
    d.m_zoneHour = d.m_zoneMinute = 0;
    if (!text)
        return;
    const char* p = text;
    long day = -1, year = -1;
    SkipBlanks(p);
    for (int i = 0; i < 7; ++i) {
        if (StrNICmp(p, kDayNames[i], 3) == 0) {
            d.m_weekday = (short)i;
            while (*p && !IsBlank(*p) && *p != ',')
                ++p;
            while (IsBlank(*p) || *p == ',')
                ++p;
            break;
        }
    }
    if (IsDigit(*p)) {
        day = ReadNumber(p);
        SkipSeparators(p);
    }
    // A month name in another language is skipped as a word, so that the year and the time
    // behind it are still read; the month stays unknown.
    if (!TakeMonth(p, d) && IsLetter(*p))
        SkipWord(p);
    if (IsDigit(*p) && day == -1) {
        day = ReadNumber(p);
        SkipSeparators(p);
        // "Di, 10 Okt 2023": a day name in another language put the month behind the day.
        if (d.m_month == -1 && !TakeMonth(p, d) && IsLetter(*p))
            SkipWord(p);
    }
    if (DigitsThenColon(p))
        ReadTime(p, d);
    if (!IsDigit(*p)) {
        while (*p && !IsSeparator(*p))
            ++p;
        SkipSeparators(p);
    } else {
        year = ReadNumber(p);
        if (year < 50)
            year += 2000;
        else if (year <= 99)
            year += 1900;
        SkipSeparators(p);
    }
    if (d.m_hour == -1 && DigitsThenColon(p))
        ReadTime(p, d);
    SkipBlanks(p);
    if ((*p == '+' || *p == '-') && IsDigit(p[1]) && IsDigit(p[2]) && IsDigit(p[3]) && IsDigit(p[4]) &&
        !IsDigit(p[5])) {
        int sign = *p == '-' ? -1 : 1;
        int hours = (p[1] - '0') * 10 + (p[2] - '0');
        int minutes = (p[3] - '0') * 10 + (p[4] - '0');
        // An offset beyond a day is no zone at all.
        if (hours <= 23 && minutes <= 59) {
            d.m_zoneHour = (short)(sign * hours);
            d.m_zoneMinute = (short)(sign * minutes);
        }
    } else {
        for (const ZoneName& z : kZones) {
            int n = 0;
            while (z.name[n])
                ++n;
            if (StrNICmp(p, z.name, n) == 0) {
                d.m_zoneHour = z.hours;
                break;
            }
        }
    }
    if (year >= 1 && year <= 9999)
        d.m_year = (short)year;
    // A day the month cannot have is not taken; Normalize then leaves the date alone.
    if (day >= 1 && day <= 31 &&
        (d.m_month == -1 || day <= DaysInMonth(d.m_month, d.m_year > 0 ? d.m_year : 2000)))
        d.m_day = (short)day;
}

void MailDate::Parse(const char* text) {
    ParseRfc822Date(text, *this);
}

void MailDate::Normalize() {
    // The fields keep the sender's own time and zone: they are shown and stored again, and
    // converting them in place would shift the time once more on every copy or move.
    int second = m_second, minute = m_minute, hour = m_hour, day = m_day, month = m_month, year = m_year;
    if ((m_zoneHour != 0 || m_zoneMinute != 0) && HasDate(*this) && HasTime(*this)) {
        minute -= m_zoneMinute;
        hour -= m_zoneHour;
        if (minute < 0) {
            minute += 60;
            hour -= 1;
        } else if (minute > 59) {
            minute -= 60;
            hour += 1;
        }
        if (hour < 0) {
            hour += 24;
            day -= 1;
        } else if (hour > 23) {
            hour -= 24;
            day += 1;
        }
        if (day < 1) {
            month -= 1;
            if (month < 1) {
                month = 12;
                year -= 1;
            }
            day = DaysInMonth(month, year);
        } else if (day > DaysInMonth(month, year)) {
            day = 1;
            month += 1;
            if (month > 12) {
                month = 1;
                year += 1;
            }
        }
    }
    // Fields that were not found take part as -1, so that an undated mail sorts where it
    // always has: after the dated ones, and a mail without a time after its day's timed ones.
    m_daySeconds = (DWORD)((hour * 60 + minute) * 60 + second);
    m_packedDay = (DWORD)((year * 13 + month) * 32 + day);
}

void MailDate::SetNow() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    m_year = (short)t.wYear;
    m_month = (short)t.wMonth;
    m_day = (short)t.wDay;
    m_hour = (short)t.wHour;
    m_minute = (short)t.wMinute;
    m_second = (short)t.wSecond;
    m_weekday = (short)t.wDayOfWeek;
    m_zoneHour = 1;
    m_zoneMinute = 0;
}

int MailDate::Compare(const MailDate& o) const {
    if (m_packedDay != o.m_packedDay)
        return m_packedDay < o.m_packedDay ? -1 : 1;
    if (m_daySeconds != o.m_daySeconds)
        return m_daySeconds < o.m_daySeconds ? -1 : 1;
    return 0;
}

CString MailDate::Format() const {
    CString s;
    s.Format("%ld.%02ld.%02ld. %02ld:%02ld:%02ld", (long)m_year, (long)m_month, (long)m_day, (long)m_hour,
             (long)m_minute, (long)m_second);
    if (m_zoneHour == 0 && m_zoneMinute == 0)
        return s;
    s += m_zoneHour * 100 + m_zoneMinute < 0 ? " -" : " +";
    if (m_zoneHour != 0)
        s.AppendFormat("%ldh", labs(m_zoneHour));
    if (m_zoneMinute != 0)
        s.AppendFormat("%02ldm", labs(m_zoneMinute));
    return s;
}

CString MailDate::FormatShort(BOOL dateOnly) const {
    CString s;
    if (dateOnly)
        s.Format("  %ld.%02ld.%02ld.", (long)m_year, (long)m_month, (long)m_day);
    else
        s.Format("  %ld.%02ld.%02ld. %02ld:%02ld", (long)m_year, (long)m_month, (long)m_day, (long)m_hour,
                 (long)m_minute);
    return s;
}

CString MailDate::FormatRfc822() const {
    bool negative = m_zoneHour < 0 || (m_zoneHour == 0 && m_zoneMinute < 0);
    CString s;
    s.Format("%s, %ld %s %ld %02ld:%02ld:%02ld %c%02ld%02ld", DayName(PrintedWeekday(*this)), (long)m_day,
             MonthName(m_month), (long)m_year, (long)m_hour, (long)m_minute, (long)m_second,
             negative ? '-' : '+', labs(m_zoneHour), labs(m_zoneMinute));
    return s;
}

CString MailDate::FormatCompact() const {
    CString s;
    s.Format("%02ld%02ld%02ld%02ld%02ld%02ld", (long)(m_year % 100), (long)m_month, (long)m_day, (long)m_hour,
             (long)m_minute, (long)m_second);
    return s;
}

CString MailDate::FormatFromLine() const {
    CString s;
    s.Format("%s %s %2ld %02ld:%02ld:%02ld %ld", DayName(PrintedWeekday(*this)), MonthName(m_month),
             (long)m_day, (long)m_hour, (long)m_minute, (long)m_second, (long)m_year);
    return s;
}
