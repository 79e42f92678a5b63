#pragma once
// The date of a mail: the sender's broken-down date and time with its zone, as read from the
// "Date:" header, and two packed values in UTC by which folders and lists order mails.
#include "platform/base/CString.h"

struct MailDate {
    // The nine 16-bit fields, in the order in which folder files store them; -1 = not found.
    short m_second = -1;
    short m_minute = -1;
    short m_hour = -1;
    short m_day = -1;
    short m_month = -1;
    short m_year = -1;
    // Both carry the sign of the offset: -0530 is -5 and -30.
    short m_zoneHour = 0;
    short m_zoneMinute = 0;
    short m_weekday = -1; // 0 Sunday .. 6 Saturday
    // In UTC: ((year x 13) + month) x 32 + day, and (hour x 60 + minute) x 60 + second.
    DWORD m_packedDay = 0;
    DWORD m_daySeconds = 0;

    void Parse(const char* text);
    void Normalize();
    // The computer's local time, in the program's fixed zone +1 hour (also in summer).
    void SetNow();

    CString Format() const;
    CString FormatShort(BOOL dateOnly) const;
    CString FormatRfc822() const;
    CString FormatCompact() const;
    CString FormatFromLine() const;

    // Orders by the packed values: negative, 0 or positive.
    int Compare(const MailDate& other) const;
};

void ParseRfc822Date(const char* text, MailDate& date);

// Compares at most n characters, lower-case letters folded to upper case; a null text
// compares below any other.
int StrNICmp(const char* a, const char* b, int n);
const char* MonthName(int month);     // "Jan" .. "Dec", "xxx" for any other number
const char* DayName(int weekday);     // "Sun" .. "Sat", "Sun" for any other number
int DaysInMonth(int month, int year); // 0 for a month outside 1..12
