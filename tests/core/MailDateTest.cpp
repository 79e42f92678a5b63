/*
 * Checks that date texts from mail headers become broken-down fields and UTC sort values, and that
 * the fields print in the expected text forms. A parsed date goes through Parse and then
 * Normalize: the broken-down fields keep the sender's own clock and zone, while m_packedDay and
 * m_daySeconds hold the UTC moment used for sorting. The formatting tests skip that path and fill
 * the fields by hand. One test changes the time zone of the whole process for its duration, and
 * another runs python3 as a second reader of the same texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/MailDate.h"

namespace {

struct Utc {
    int year, month, day, hour, minute, second;
};

// Undoes the packing (year * 13 + month) * 32 + day. The factor 13 leaves room for months 1 to 12
// and 32 for days 1 to 31, so division and remainder separate them: 3 May 2000 packs to 832163,
// which gives 832163 % 32 = 3, then 26005 % 13 = 5 and 26005 / 13 = 2000. Use it only on dates
// with all fields known, because a -1 borrows from its neighbours and the parts no longer come
// apart.
Utc Unpack(const MailDate& d) {
    Utc u;
    u.day = (int)(d.m_packedDay % 32);
    u.month = (int)(d.m_packedDay / 32 % 13);
    u.year = (int)(d.m_packedDay / 32 / 13);
    u.hour = (int)(d.m_daySeconds / 3600);
    u.minute = (int)(d.m_daySeconds / 60 % 60);
    u.second = (int)(d.m_daySeconds % 60);
    return u;
}

// Runs both steps in their required order, so callers can read the header's fields and the packed
// UTC values from one object. For "04 May 2000 00:30:00 +0100" m_hour stays 0 and m_day stays 4,
// while the packed values say 3 May, 23:30.
MailDate Parsed(const char* text) {
    MailDate d;
    d.Parse(text);
    d.Normalize();
    return d;
}

// The broken-down fields as the header gave them, then the UTC values the date sorts by.
struct ParseCase {
    const char* text;
    // Weekdays count from 0 for Sunday, and -1 marks a field not found. A zone that is absent or
    // refused is 0, not -1. Both zone parts carry the sign, so -0530 is -5 and -30.
    int weekday, day, month, year, hour, minute, second, zoneHour, zoneMinute;
    Utc utc;
};

// Each case gives the fields as written and the expected UTC values. The zone is subtracted only
// when date and time are complete: "10 Okt 2023 14:33:12 +0100" has no known month, so its time
// stays 14:33:12. Two-digit years split between the centuries, 99 giving 1999 and 49 giving 2049.
// A malformed or out-of-range zone such as +01, +01000, +2400 or +9999 counts as 0, and a day the
// month lacks, as in 31 Feb, loses only the day.
TEST(MailDate, ParseAndNormalise) {
    const ParseCase cases[] = {
        {"Thu, 04 May 2000 00:30:00 +0100", 4, 4, 5, 2000, 0, 30, 0, 1, 0, {2000, 5, 3, 23, 30, 0}},
        {"1 Jan 2001 00:10:00 +0100", -1, 1, 1, 2001, 0, 10, 0, 1, 0, {2000, 12, 31, 23, 10, 0}},
        {"31 Dec 99 23:30:00 -0100", -1, 31, 12, 1999, 23, 30, 0, -1, 0, {2000, 1, 1, 0, 30, 0}},
        {"1 Jan 49 12:00:00 GMT", -1, 1, 1, 2049, 12, 0, 0, 0, 0, {2049, 1, 1, 12, 0, 0}},
        {"Thu May  4 10:20:30 2000", 4, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
        {"Sun, 7 May 2000 12:00:00 EDT", 0, 7, 5, 2000, 12, 0, 0, -4, 0, {2000, 5, 7, 16, 0, 0}},
        {"Sun, 7 May 2000 12:00:00 +01000", 0, 7, 5, 2000, 12, 0, 0, 0, 0, {2000, 5, 7, 12, 0, 0}},
        {"Mon, 29 Feb 2016 23:45:00 -0530", 1, 29, 2, 2016, 23, 45, 0, -5, -30, {2016, 3, 1, 5, 15, 0}},
        {"Wed, 1 Mar 2000 00:15:00 +0030", 3, 1, 3, 2000, 0, 15, 0, 0, 30, {2000, 2, 29, 23, 45, 0}},
        {"Sat, 1 Mar 1900 00:00:00 +0100", 6, 1, 3, 1900, 0, 0, 0, 1, 0, {1900, 2, 28, 23, 0, 0}},
        // What real clients send: names in any case, no seconds, comments, single-digit days.
        {"tue, 3 JUN 2008 11:05 +0200 (CEST)", 2, 3, 6, 2008, 11, 5, 0, 2, 0, {2008, 6, 3, 9, 5, 0}},
        {"Fri, 7 Dec 2012 09:01:02 +0100 (CET)", 5, 7, 12, 2012, 9, 1, 2, 1, 0, {2012, 12, 7, 8, 1, 2}},
        {"Thursday, 4-May-00 10:20:30 PST", 4, 4, 5, 2000, 10, 20, 30, -8, 0, {2000, 5, 4, 18, 20, 30}},
        {"4 May 2000 10:20:30 ut", -1, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
        {"  Thu,4 May 2000 10:20:30 JST", 4, 4, 5, 2000, 10, 20, 30, 9, 0, {2000, 5, 4, 1, 20, 30}},
        {"Thu, 4 September 2000 10:20:30 -0000", 4, 4, 9, 2000, 10, 20, 30, 0, 0, {2000, 9, 4, 10, 20, 30}},
        {"Thu, 4 May 2000 10:20:30 CET", 4, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
        // Without a time the fields stay unknown and count as -1 in the packed values, so that
        // the mail sorts after the day's timed ones.
        {"Thu, 4 May 2000 +0100", 4, 4, 5, 2000, -1, -1, -1, 1, 0, {2000, 5, 4, -1, -1, -1}},
        // Month names in other languages lose only the month.
        {"Tue, 10 Okt 2023 14:33:12 +0100", 2, 10, -1, 2023, 14, 33, 12, 1, 0, {2023, -1, 10, 14, 33, 12}},
        {"Di, 10 Okt 2023 14:33:12 +0200", -1, 10, -1, 2023, 14, 33, 12, 2, 0, {2023, -1, 10, 14, 33, 12}},
        {"szo, 3 máj. 2014 8:05:00 +0200", -1, 3, -1, 2014, 8, 5, 0, 2, 0, {2014, -1, 3, 8, 5, 0}},
        {"Thu Okt  4 10:20:30 2000", 4, 4, -1, 2000, 10, 20, 30, 0, 0, {2000, -1, 4, 10, 20, 30}},
        // Hostile texts: nothing out of range reaches the fields, nothing wraps.
        {"", -1, -1, -1, -1, -1, -1, -1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"EST", -1, -1, -1, -1, -1, -1, -1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"4 2000 10:00 +0100", -1, 4, -1, 2000, 10, 0, 0, 1, 0, {2000, -1, 4, 10, 0, 0}},
        {"Thu, 4 May 2000 10:20:30 +9999", 4, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
        {"Thu, 4 May 2000 10:20:30 +2400", 4, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
        {"Thu, 4 May 1234567 10:20:30 +0100", 4, 4, 5, -1, 10, 20, 30, 1, 0, {-1, 5, 4, 10, 20, 30}},
        {"Thu, 99999999999 May 2000 99:99:99 +0100",
         4,
         -1,
         5,
         2000,
         -1,
         -1,
         -1,
         1,
         0,
         {2000, 5, -1, -1, -1, -1}},
        {"Thu, 31 Feb 2000 10:00:00 +0100", 4, -1, 2, 2000, 10, 0, 0, 1, 0, {2000, 2, -1, 10, 0, 0}},
        // The time is read from its own token only: the colon of later text is not taken.
        {"Thu, 4 May 2000 10: x:30 +0100", 4, 4, 5, 2000, -1, -1, -1, 0, 0, {2000, 5, 4, -1, -1, -1}},
        {"4 May 2000 10:20 Re: 33", -1, 4, 5, 2000, 10, 20, 0, 0, 0, {2000, 5, 4, 10, 20, 0}},
        {"Thu,,,,", 4, -1, -1, -1, -1, -1, -1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"-", -1, -1, -1, -1, -1, -1, -1, 0, 0, {-1, -1, -1, -1, -1, -1}},
        {"Thu, 4 May 2000 10:20:30 +01", 4, 4, 5, 2000, 10, 20, 30, 0, 0, {2000, 5, 4, 10, 20, 30}},
    };
    for (const ParseCase& c : cases) {
        // Names the date text in each failure, since all cases share the same checks.
        SCOPED_TRACE(c.text);
        MailDate d = Parsed(c.text);
        EXPECT_EQ(d.m_weekday, c.weekday);
        EXPECT_EQ(d.m_day, c.day);
        EXPECT_EQ(d.m_month, c.month);
        EXPECT_EQ(d.m_year, c.year);
        EXPECT_EQ(d.m_hour, c.hour);
        EXPECT_EQ(d.m_minute, c.minute);
        EXPECT_EQ(d.m_second, c.second);
        EXPECT_EQ(d.m_zoneHour, c.zoneHour);
        EXPECT_EQ(d.m_zoneMinute, c.zoneMinute);
        // Packed from the UTC fields as they are, -1 for what was not found.
        const Utc& u = c.utc;
        // A negative result wraps on the cast to an unsigned DWORD. With nothing known it is (-1 *
        // 13 - 1) * 32 - 1 = -449, which becomes 4294966847 in 32 bits and so lies above the
        // packed day of real dates.
        EXPECT_EQ(d.m_packedDay, (DWORD)((u.year * 13 + u.month) * 32 + u.day));
        // An unknown time gives (-60 - 1) * 60 - 1 = -3661, which wraps far above 86399, the last
        // second of a day.
        EXPECT_EQ(d.m_daySeconds, (DWORD)((u.hour * 60 + u.minute) * 60 + u.second));
    }
}

TEST(MailDate, NullTextLeavesTheDateUnknown) {
    MailDate d;
    // A value set beforehand shows that a null text still resets the fields; without it the test
    // could pass on the constructor's defaults alone.
    d.m_day = 5;
    ParseRfc822Date(nullptr, d);
    EXPECT_EQ(d.m_day, -1);
    EXPECT_EQ(d.m_year, -1);
    EXPECT_EQ(d.m_hour, -1);
}

TEST(MailDate, PackedValuesOrderDatesAcrossZones) {
    // 00:30 in +0100 is earlier than 23:45 of the day before in -0100.
    MailDate a = Parsed("Thu, 04 May 2000 00:30:00 +0100");
    // In UTC this is 4 May 00:45 and the other is 3 May 23:30, so the order is the reverse of what
    // the written days suggest.
    MailDate b = Parsed("Wed, 03 May 2000 23:45:00 -0100");
    EXPECT_EQ(a.m_packedDay, (DWORD)((2000 * 13 + 5) * 32 + 3));
    EXPECT_LT(a.Compare(b), 0);
    EXPECT_GT(b.Compare(a), 0);
    EXPECT_EQ(a.Compare(a), 0);
    // Undated mail sorts after every dated one, and a day without a time after its timed mails.
    EXPECT_GT(Parsed("").Compare(Parsed("Fri, 31 Dec 9998 23:59:59 +0000")), 0);
    EXPECT_GT(Parsed("Thu, 4 May 2000").Compare(Parsed("Thu, 4 May 2000 23:59:59")), 0);
    EXPECT_LT(Parsed("Thu, 4 May 2000").Compare(Parsed("Fri, 5 May 2000 00:00:00")), 0);
    // Normalising again, as every reread of a stored date does, moves nothing.
    MailDate again = a;
    again.Normalize();
    again.Normalize();
    // The sender's hour must survive repeated calls. If Normalize wrote the UTC hour 23 back here,
    // the next call would subtract the zone a second time.
    EXPECT_EQ(again.m_hour, 0);
    EXPECT_EQ(again.m_packedDay, a.m_packedDay);
    EXPECT_EQ(again.m_daySeconds, a.m_daySeconds);
}

// Fills the fields directly, without Parse or Normalize, so impossible values such as month 13 can
// reach the formatters. The order is date, time, zone hours, zone minutes and last the weekday,
// all plain ints that the compiler won't tell apart.
MailDate Make(int y, int mo, int d, int h, int mi, int s, int zh, int zm, int wd) {
    MailDate r;
    r.m_year = (short)y;
    r.m_month = (short)mo;
    r.m_day = (short)d;
    r.m_hour = (short)h;
    r.m_minute = (short)mi;
    r.m_second = (short)s;
    r.m_zoneHour = (short)zh;
    r.m_zoneMinute = (short)zm;
    r.m_weekday = (short)wd;
    return r;
}

// One date is printed in five forms. Format leaves out a zero zone and shows only the parts that
// are not zero, so 0 and -30 print as "-30m", while the RFC 822 form needs four digits and prints
// "-0030". The compact form keeps two digits of the year, 2000 becoming "00". The from line pads
// the day to two places and has no zone. Month 13 prints as "xxx" where a name is wanted but as 13
// in the numeric forms.
TEST(MailDate, TextForms) {
    struct Case {
        MailDate date;
        const char *format, *shortDate, *shortTime, *rfc822, *compact, *fromLine;
    } cases[] = {
        {Make(2000, 5, 4, 10, 20, 30, 1, 0, 4), "2000.05.04. 10:20:30 +1h", "  2000.05.04.",
         "  2000.05.04. 10:20", "Thu, 4 May 2000 10:20:30 +0100", "000504102030", "Thu May  4 10:20:30 2000"},
        {Make(2000, 5, 4, 10, 20, 30, -5, -30, 4), "2000.05.04. 10:20:30 -5h30m", "  2000.05.04.",
         "  2000.05.04. 10:20", "Thu, 4 May 2000 10:20:30 -0530", "000504102030", "Thu May  4 10:20:30 2000"},
        {Make(1999, 12, 31, 23, 5, 9, 0, 0, 5), "1999.12.31. 23:05:09", "  1999.12.31.",
         "  1999.12.31. 23:05", "Fri, 31 Dec 1999 23:05:09 +0000", "991231230509",
         "Fri Dec 31 23:05:09 1999"},
        {Make(2001, 1, 2, 3, 4, 5, 0, -30, 2), "2001.01.02. 03:04:05 -30m", "  2001.01.02.",
         "  2001.01.02. 03:04", "Tue, 2 Jan 2001 03:04:05 -0030", "010102030405", "Tue Jan  2 03:04:05 2001"},
        {Make(2001, 1, 22, 3, 4, 5, 9, 30, 1), "2001.01.22. 03:04:05 +9h30m", "  2001.01.22.",
         "  2001.01.22. 03:04", "Mon, 22 Jan 2001 03:04:05 +0930", "010122030405",
         "Mon Jan 22 03:04:05 2001"},
        // An unknown weekday is taken from the date, never printed wrong.
        {Make(2000, 5, 4, 10, 20, 30, 0, 0, -1), "2000.05.04. 10:20:30", "  2000.05.04.",
         "  2000.05.04. 10:20", "Thu, 4 May 2000 10:20:30 +0000", "000504102030", "Thu May  4 10:20:30 2000"},
        {Make(2000, 13, 4, 10, 20, 30, 0, 0, 9), "2000.13.04. 10:20:30", "  2000.13.04.",
         "  2000.13.04. 10:20", "Sun, 4 xxx 2000 10:20:30 +0000", "001304102030", "Sun xxx  4 10:20:30 2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(c.date.Format(), c.format);
        EXPECT_STREQ(c.date.FormatShort(TRUE), c.shortDate);
        EXPECT_STREQ(c.date.FormatShort(FALSE), c.shortTime);
        EXPECT_STREQ(c.date.FormatRfc822(), c.rfc822);
        EXPECT_STREQ(c.date.FormatCompact(), c.compact);
        EXPECT_STREQ(c.date.FormatFromLine(), c.fromLine);
    }
}

// Output must be readable by the parser again. The RFC 822 form keeps the negative half-hour zone
// through the round trip; the from line carries no zone, so its date comes back with zone 0 and
// Format adds no suffix.
TEST(MailDate, WrittenFormsParseBack) {
    MailDate d = Make(2024, 2, 29, 7, 8, 9, -3, -30, 4);
    MailDate back = Parsed(d.FormatRfc822());
    EXPECT_EQ(back.FormatRfc822(), d.FormatRfc822());
    MailDate from = Parsed(Make(2024, 2, 29, 7, 8, 9, 0, 0, 4).FormatFromLine());
    EXPECT_STREQ(from.Format(), "2024.02.29. 07:08:09");
}

// Months outside 1 to 12 must not index past the tables: they yield "xxx" and 0 days. The February
// rows cover the century rule, with 29 days in 2000 but 28 in 1900.
TEST(MailDate, Tables) {
    EXPECT_STREQ(MonthName(1), "Jan");
    EXPECT_STREQ(MonthName(12), "Dec");
    EXPECT_STREQ(MonthName(0), "xxx");
    EXPECT_STREQ(MonthName(13), "xxx");
    EXPECT_STREQ(MonthName(-1), "xxx");
    struct {
        int month, year, days;
    } days[] = {{2, 2000, 29}, {2, 1900, 28}, {2, 2004, 29}, {2, 2001, 28}, {1, 2001, 31},
                {4, 2001, 30}, {12, 1, 31},   {0, 2000, 0},  {13, 2000, 0}, {-1, 2000, 0}};
    for (auto& c : days)
        EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

// The count limits the comparison, so "Mayday" equals "MAY" over 3 characters, but a string that
// ends sooner, like "Ma", differs. Null sorts below a real string and equals another null, and a
// count of 0 compares nothing. The accented bytes are Windows-1250.
TEST(MailDate, StrNICmpFoldsToUpperCase) {
    EXPECT_EQ(StrNICmp("mAy", "MAY", 3), 0);
    EXPECT_EQ(StrNICmp("Mayday", "MAY", 3), 0);
    EXPECT_NE(StrNICmp("Ma", "MAY", 3), 0);
    EXPECT_EQ(StrNICmp("\xE1rv\xEDz", "\xC1RV\xCDZ", 5), 0); // árvíz against ÁRVÍZ
    // Folding to upper case puts '_' (0x5F) above the letters.
    EXPECT_GT(StrNICmp("_", "a", 1), 0);
    EXPECT_LT(StrNICmp(nullptr, "a", 1), 0);
    EXPECT_GT(StrNICmp("a", nullptr, 1), 0);
    EXPECT_EQ(StrNICmp(nullptr, nullptr, 1), 0);
    EXPECT_EQ(StrNICmp("abc", "xyz", 0), 0);
}

// Switches the process time zone for the lifetime of the object and puts the former state back on
// destruction, also when a failed ASSERT leaves the test early. m_had tells an unset TZ from an
// empty one, which the library treats differently.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = getenv("TZ");
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the changed TZ; localtime_r is not obliged to look at the
        // environment by itself.
        tzset();
    }
    ~ScopedTz() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    std::string m_old;
};

// In a POSIX TZ string the sign is reversed, so XST-2 is two hours ahead of UTC. The offset
// differs from the fixed +1, which shows that m_zoneHour is not taken from the system.
TEST(MailDate, SetNowIsLocalTimeInTheFixedZone) {
    // A summer zone two hours ahead: the time is the local one, the zone still +1.
    ScopedTz tz("XST-2");
    // Readings before and after SetNow bracket its moment, so the test holds even when the second
    // changes in between.
    time_t before = time(nullptr);
    MailDate d;
    d.SetNow();
    time_t after = time(nullptr);
    EXPECT_EQ(d.m_zoneHour, 1);
    EXPECT_EQ(d.m_zoneMinute, 0);
    // time() reads a coarser clock than the one behind the local time, so it may lag a second.
    bool matched = false;
    // Looks for one second in the bracket whose local fields all agree, since comparing field by
    // field with a single reading could fail at a minute or hour change.
    for (time_t t = before; t <= after + 1 && !matched; ++t) {
        struct tm lt;
        localtime_r(&t, &lt);
        matched = lt.tm_year + 1900 == d.m_year && lt.tm_mon + 1 == d.m_month && lt.tm_mday == d.m_day &&
                  lt.tm_hour == d.m_hour && lt.tm_min == d.m_minute && lt.tm_sec == d.m_second &&
                  lt.tm_wday == d.m_weekday;
    }
    EXPECT_TRUE(matched) << d.Format();
    struct tm gm;
    gmtime_r(&before, &gm);
    EXPECT_NE(gm.tm_hour, d.m_hour); // local, not UTC
}

// Python's email.utils as an independent reader of well-formed dates.
TEST(MailDate, AgreesWithPythonOnWellFormedDates) {
    const std::vector<std::string> dates = {
        "Thu, 04 May 2000 00:30:00 +0100", "1 Jan 2001 00:10:00 +0100",
        "Fri, 31 Dec 1999 23:30:00 -0100", "Sun, 7 May 2000 12:00:00 EDT",
        "Mon, 7 May 2001 12:00:00 PST",    "Tue, 15 Nov 1994 08:12:31 GMT",
        "Wed, 1 Mar 2000 00:15:00 +0030",  "Mon, 29 Feb 2016 23:45:00 -0530",
        "Sat, 31 Dec 2005 23:59:59 -1200", "Sun, 1 Jan 2006 00:00:00 +1400",
        "Thu, 4 May 2000 10:20 +0100",     "Thu May  4 10:20:30 2000",
        "3 Jun 2008 11:05:00 CDT",         "Fri, 7 Dec 2012 09:01:02 MDT",
        "Tue, 28 Feb 2023 22:30:00 -0300", "Wed, 1 Mar 2023 01:30:00 +0300",
        "Thu, 1 Jan 1970 00:00:00 UT",     "Tue, 19 Jan 2038 03:14:08 +0000",
    };
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/maildateXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string in = std::string(dir) + "/dates.txt", script = std::string(dir) + "/oracle.py";
    {
        // Both streams close at the end of this block, which flushes the files before python3
        // opens them.
        std::ofstream f(in);
        for (auto& d : dates)
            f << d << "\n";
        std::ofstream s(script);
        // Prints 13 integers for each date: six fields as written, the offset in seconds, then six
        // UTC fields. A missing zone counts as 0, as in the parser under test. "Mon, 29 Feb 2016
        // 23:45:00 -0530" gives 2016 2 29 23 45 0 -19800 2016 3 1 5 15 0.
        s << "import sys, time, email.utils\n"
             "for line in open(sys.argv[1]):\n"
             "    t = email.utils.parsedate_tz(line.strip())\n"
             "    off = t[9] or 0\n"
             "    u = time.gmtime(email.utils.mktime_tz(t[:9] + (off,)))\n"
             "    print(t[0], t[1], t[2], t[3], t[4], t[5], off, u.tm_year, u.tm_mon, u.tm_mday, u.tm_hour, "
             "u.tm_min, u.tm_sec)\n";
    }
    std::string cmd = "python3 " + script + " " + in;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::vector<int>> rows;
    int v[13];
    // Stops at the first row without 13 numbers; the exit status and the row count checked below
    // then reveal output that was cut short.
    while (fscanf(p, "%d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12]) == 13)
        rows.emplace_back(v, v + 13);
    int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 with email.utils is needed";
    ASSERT_EQ(rows.size(), dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
        SCOPED_TRACE(dates[i]);
        MailDate d = Parsed(dates[i].c_str());
        const auto& r = rows[i];
        EXPECT_EQ(d.m_year, r[0]);
        EXPECT_EQ(d.m_month, r[1]);
        EXPECT_EQ(d.m_day, r[2]);
        EXPECT_EQ(d.m_hour, r[3]);
        EXPECT_EQ(d.m_minute, r[4]);
        EXPECT_EQ(d.m_second, r[5]);
        // Adding works because both parts have the same sign: -5 * 3600 + -30 * 60 = -19800.
        EXPECT_EQ(d.m_zoneHour * 3600 + d.m_zoneMinute * 60, r[6]);
        Utc u = Unpack(d);
        EXPECT_EQ(u.year, r[7]);
        EXPECT_EQ(u.month, r[8]);
        EXPECT_EQ(u.day, r[9]);
        EXPECT_EQ(u.hour, r[10]);
        EXPECT_EQ(u.minute, r[11]);
        EXPECT_EQ(u.second, r[12]);
    }
}

} // namespace
