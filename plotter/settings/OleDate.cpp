/*
 * Converts between calendar date and time parts, QDateTime and automation dates, which are doubles
 * counting days from 30 December 1899, and parses date text into such values. Everything passes
 * through one day count relative to 1970, shifted by kOleEpoch. CDateParser gathers month, day and
 * AM/PM words from a locale and from English when it is built. Parse then tries the strict ISO
 * reader first and turns to a tolerant token scan only when the text has another shape. The ISO
 * reader remembers the last valid date between calls, so consecutive lines of the same day need
 * only their time worked out.
 */
#include "OleDate.h"

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {
// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, so that the leap day is the last day of a year and the month
    // lengths before it follow one formula. January and February therefore belong to the year
    // before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is first lowered by 399 to get the floor;
    // yoe then stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras of 146097 days.
void CivilFromDays(long long z, int* y, int* m, int* d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // The corrections take out leap days before dividing by 365. For the last day of an era, doe
    // 146096, this gives (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month number from March = 0. Day 304 of such a year gives 1522 / 153 = 9, December, and 304
    // - 275 + 1 = 30 as the day.
    const unsigned mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

// Works out to -25569, the day count of 30 December 1899 relative to 1970.
constexpr long long kOleEpoch = DaysFromCivil(1899, 12, 30);

// The month indexes the table directly, so it must be 1 to 12; OleDateFromParts tests the month
// before it calls this.
int DaysInMonth(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The smallest and largest automation dates of the years 100 to 9999.
const double kOleMin = double(DaysFromCivil(100, 1, 1) - kOleEpoch) - 0.999988425925926;
// The fraction is 86399 / 86400, the time 23:59:59. For kOleMin it is subtracted, because before
// the epoch a later time of day makes the value smaller.
const double kOleMax = double(DaysFromCivil(9999, 12, 31) - kOleEpoch) + 0.999988425925926;

inline bool IsSep(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '/' || c == '-' || c == '.';
}
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name with accents stays one word.
inline bool IsWordChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

// Trailing dots go because the scan in Parse treats a dot as a separator: a locale's "jan." has to
// be stored as "jan" to match.
std::string Lower(const QString& s)
{
    QString t = s.trimmed().toLower();
    while (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t.toUtf8().toStdString();
}
} // namespace

// Leaves *ole untouched when a part is out of range. Parse relies on these checks for day, month
// and hour values it has not tested itself.
bool OleDateFromParts(const OleDateParts& p, double* ole)
{
    if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1
        || p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0
        || p.minute > 59 || p.second < 0 || p.second > 59)
        return false;
    long long days = DaysFromCivil(p.year, unsigned(p.month), unsigned(p.day)) - kOleEpoch;
    // The time is a fraction of a day that always adds to the magnitude. 06:00 on 29 December
    // 1899, day -1, becomes -1.25 and not -0.75.
    double frac = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    *ole = days >= 0 ? double(days) + frac : double(days) - frac;
    return true;
}

bool OleDateToParts(double ole, OleDateParts* p)
{
    if (!std::isfinite(ole) || ole < kOleMin || ole > kOleMax)
        return false;
    double whole = std::trunc(ole);
    long long days = (long long)whole;
    // Rounded to the nearest second, since most seconds have no exact binary fraction and
    // truncation could show the second before. The absolute value makes the fraction a time of day
    // on both sides of the epoch.
    long long secs = std::llround(std::fabs(ole - whole) * 86400.0);
    if (secs >= 86400) {  // rounds up to midnight: the next calendar day
        secs -= 86400;
        days += 1;
    }
    CivilFromDays(days + kOleEpoch, &p->year, &p->month, &p->day);
    p->hour = int(secs / 3600);
    p->minute = int(secs / 60 % 60);
    p->second = int(secs % 60);
    return true;
}

// Makes the value grow steadily with time, as differences and plotting need. Before the epoch the
// fraction is turned round: -1.25 (06:00) becomes -0.75 and -1.75 (18:00) becomes -0.25. Other
// values, NaN included, pass unchanged.
double OleDateLine(double ole)
{
    if (!(ole < 0))
        return ole;
    const double whole = std::trunc(ole);
    return whole - (ole - whole);
}

// A date that cannot be converted gives 0.0, which is also the value of midnight on 30 December
// 1899. Milliseconds are dropped.
double OleDateFromQDateTime(const QDateTime& dt)
{
    QDate d = dt.date();
    QTime t = dt.time();
    OleDateParts p{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
    double ole = 0;
    return OleDateFromParts(p, &ole) ? ole : 0.0;
}

QDateTime OleDateToQDateTime(double ole)
{
    OleDateParts p;
    if (!OleDateToParts(ole, &p))
        return {};
    return QDateTime(QDate(p.year, p.month, p.day), QTime(p.hour, p.minute, p.second));
}

CDateParser::CDateParser(const QLocale& locale)
{
    // The order of a numeric date, from the locale's short date form.
    QString fmt = locale.dateFormat(QLocale::ShortFormat);
    // Only the order of the first letters counts: "d/M/yy" has them at 0, 2 and 5, which gives
    // DMY.
    int d = fmt.indexOf(QLatin1Char('d')), m = fmt.indexOf(QLatin1Char('M')), y = fmt.indexOf(QLatin1Char('y'));
    if (d >= 0 && m >= 0 && y >= 0)
        m_order = y < m && y < d ? YMD : (m < d ? MDY : DMY);
    else
        m_order = MDY;

    // Values tell the kinds of word apart: 1 to 12 is a month, -1 AM, -2 PM, and 0 a day name,
    // which Parse accepts and ignores.
    auto add = [this](const QString& s, int value) {
        std::string t = Lower(s);
        if (t.empty())
            return;
        for (const Name& n : m_names)
            if (n.text == t)
                return;  // first meaning wins ("mar" stays March in a locale that reuses it)
        m_names.push_back({t, value});
    };
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The locale comes first so that its own meaning of a word wins over the English one.
    for (const QLocale* l : {&locale, &english}) {
        for (int i = 1; i <= 12; ++i) {
            add(l->monthName(i, QLocale::LongFormat), i);
            add(l->monthName(i, QLocale::ShortFormat), i);
            add(l->standaloneMonthName(i, QLocale::LongFormat), i);
            add(l->standaloneMonthName(i, QLocale::ShortFormat), i);
        }
        add(l->amText(), -1);
        add(l->pmText(), -2);
    }
    add(QStringLiteral("sept"), 9);
    add(QStringLiteral("am"), -1);
    add(QStringLiteral("pm"), -2);
    // Day names go in last, so a short form that is also a month name keeps the month.
    for (const QLocale* l : {&locale, &english})
        for (int i = 1; i <= 7; ++i) {
            add(l->dayName(i, QLocale::LongFormat), 0);
            add(l->dayName(i, QLocale::ShortFormat), 0);
        }
}

// Returns INT_MIN for an unknown word, because 0 and the small negative values are meanings. ASCII
// words are lowered in the stack buffer; only others pay for a QString conversion.
int CDateParser::MatchWord(const char* word, std::size_t len) const
{
    char buf[64];
    if (len >= sizeof buf)
        return INT_MIN;
    bool ascii = true;
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = (unsigned char)word[i];
        ascii &= c < 0x80;
        buf[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
    }
    std::string_view key(buf, len);
    // Declared outside the branch because key may point into it until the loop ends.
    std::string other;
    if (!ascii) {
        other = Lower(QString::fromUtf8(word, qsizetype(len)));
        key = other;
    }
    for (const Name& n : m_names)
        if (n.text == key)
            return n.value;
    return INT_MIN;
}

bool CDateParser::Parse(const QString& text, double* ole) const
{
    QByteArray b = text.toUtf8();
    return Parse(b.constData(), b.constData() + b.size(), ole);
}

// Returns 1 for a date read, 0 for text of ISO shape with an impossible date or time, and -1 for
// another shape, which Parse then scans itself. Although const, it updates the remembered date, so
// calls on one parser must not overlap.
int CDateParser::ParseIso(const char* text, const char* last, double* ole) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(last);
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto two = [&](int* v) {
        if (e - p < 2 || !IsDigit(p[0]) || !IsDigit(p[1]))
            return false;
        *v = (p[0] - '0') * 10 + (p[1] - '0');
        p += 2;
        return true;
    };
    while (p < e && blank(*p))
        ++p;
    if (m_lastIsoValid && e - p >= 18 && std::memcmp(p, m_lastIsoDate, sizeof m_lastIsoDate) == 0) {
        // The date of the previous line, and "HH:MM:SS" at the end of the text after blanks:
        // the shape of nearly every line of a data file.
        const unsigned char* t = p + 10;
        bool joined = *t == 'T';
        if (joined || blank(*t)) {
            ++t;
            while (!joined && t < e && blank(*t))
                ++t;
            // Exactly eight characters must remain. Trailing blanks or a time without seconds fall
            // through to the full reading below.
            if (e - t == 8 && t[2] == ':' && t[5] == ':' && IsDigit(t[0]) && IsDigit(t[1]) && IsDigit(t[3])
                && IsDigit(t[4]) && IsDigit(t[6]) && IsDigit(t[7])) {
                const int hour = (t[0] - '0') * 10 + (t[1] - '0');
                const int minute = (t[3] - '0') * 10 + (t[4] - '0');
                const int second = (t[6] - '0') * 10 + (t[7] - '0');
                if (hour > 23 || minute > 59 || second > 59)
                    return 0;
                const double frac = (hour * 3600 + minute * 60 + second) / 86400.0;
                *ole = m_lastIsoDays >= 0 ? double(m_lastIsoDays) + frac : double(m_lastIsoDays) - frac;
                return 1;
            }
        }
    }
    if (e - p < 10 || !IsDigit(p[0]) || !IsDigit(p[1]) || !IsDigit(p[2]) || !IsDigit(p[3]) || p[4] != '-')
        return -1;
    OleDateParts d;
    const unsigned char* dateText = p;
    d.year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
    p += 5;
    if (!two(&d.month) || p >= e || *p++ != '-' || !two(&d.day))
        return -1;
    const bool sameDate = std::memcmp(dateText, m_lastIsoDate, sizeof m_lastIsoDate) == 0;
    const unsigned char* afterDate = p;
    while (p < e && blank(*p))
        ++p;
    // A "T" counts only directly after the day and needs a time behind it.
    if (p == afterDate && p < e && *p == 'T') {
        if (++p == e)
            return -1;
    } else if (p == afterDate && p < e)
        return -1;
    if (p < e) {
        // H:MM or HH:MM, then optionally :SS
        if (e - p >= 2 && IsDigit(p[0]) && p[1] == ':') {
            d.hour = p[0] - '0';
            ++p;
        } else if (!two(&d.hour)) {
            return -1;
        }
        if (p >= e || *p++ != ':' || !two(&d.minute))
            return -1;
        if (p < e && *p == ':') {
            ++p;
            if (!two(&d.second))
                return -1;
        }
        while (p < e && blank(*p))
            ++p;
        // Anything left over, such as "PM", goes to the general scan, which knows words.
        if (p != e)
            return -1;
    }
    // Only a date that passed the calendar check is remembered, so a matching date needs no second
    // check. It is stored before the time is tested and stays valid even if that time is rejected.
    if (!sameDate) {
        OleDateParts midnight{d.year, d.month, d.day, 0, 0, 0};
        double days = 0;
        if (!OleDateFromParts(midnight, &days))
            return 0;
        std::memcpy(m_lastIsoDate, dateText, sizeof m_lastIsoDate);
        m_lastIsoDays = (long long)days;
        m_lastIsoValid = true;
    }
    if (d.hour > 23 || d.minute > 59 || d.second > 59)
        return 0;
    // As OleDateFromParts computes it.
    const double frac = (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
    *ole = m_lastIsoDays >= 0 ? double(m_lastIsoDays) + frac : double(m_lastIsoDays) - frac;
    return 1;
}

// On failure *ole keeps its value. A 0 from ParseIso is final: "2023-02-29" is not tried again
// under another order.
bool CDateParser::Parse(const char* text, const char* last, double* ole) const
{
    if (int iso = ParseIso(text, last, ole); iso >= 0)
        return iso == 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(last);
    // numPos and monthPos number the date tokens in order of appearance; times, day names and
    // AM/PM take no position.
    int num[3], digits[3], numPos[3], nNums = 0;
    int month = 0, monthPos = -1, tokens = 0;
    bool haveTime = false;
    int hour = 0, minute = 0, second = 0, ampm = 0;

    auto readNumber = [&](int* value) -> int {  // digits read, 0 if none, -1 if too many
        int n = 0, v = 0;
        while (p < e && IsDigit(*p)) {
            if (++n > 4)
                return -1;
            v = v * 10 + (*p++ - '0');
        }
        *value = v;
        return n;
    };

    while (p < e) {
        unsigned char c = *p;
        if (IsSep(c)) {
            ++p;
        } else if (IsDigit(c)) {
            int v = 0;
            int n = readNumber(&v);
            if (n < 0)
                return false;
            if (p < e && *p == ':') {
                if (haveTime || n > 2)
                    return false;
                haveTime = true;
                hour = v;
                ++p;
                if (readNumber(&minute) != 2)
                    return false;
                if (p < e && *p == ':') {
                    ++p;
                    if (readNumber(&second) != 2)
                        return false;
                }
            } else {
                if (nNums == 3)
                    return false;
                num[nNums] = v;
                digits[nNums] = n;
                numPos[nNums++] = tokens++;
                // Without this skip the "T" in "2024-1-5T10:30" would start a word that no name
                // matches.
                if (p + 1 < e && (*p == 'T' || *p == 't') && IsDigit(p[1]))
                    ++p;  // ISO date and time joined by "T"
            }
        } else if (IsWordChar(c)) {
            const unsigned char* w = p;
            while (p < e && IsWordChar(*p))
                ++p;
            int value = MatchWord(reinterpret_cast<const char*>(w), std::size_t(p - w));
            if (value == INT_MIN)
                return false;
            if (value > 0) {
                if (month)
                    return false;
                month = value;
                monthPos = tokens++;
            } else if (value < 0) {
                if (ampm)
                    return false;
                ampm = -value;
            }
        } else {
            return false;
        }
    }

    OleDateParts d;
    int yearDigits = 4;
    if (!month) {
        if (nNums != 3)
            return false;
        // A first number of three or four digits must be the year. Otherwise the locale decides:
        // "05/06/98" is 5 June under DMY and 6 May under MDY.
        Order order = digits[0] >= 3 ? YMD : m_order;
        int iy = order == YMD ? 0 : 2;
        int im = order == MDY ? 0 : 1;
        int id = order == DMY ? 0 : (order == MDY ? 1 : 2);
        d.year = num[iy];
        yearDigits = digits[iy];
        d.month = num[im];
        d.day = num[id];
    } else if (nNums == 1) {
        // A single number after the month is the year, with day 1: "Jan 25" is read as 1 January
        // 2025.
        if (numPos[0] < monthPos)
            return false;  // "25 January": no year
        d.month = month;
        d.day = 1;
        d.year = num[0];
        yearDigits = digits[0];
    } else if (nNums == 2) {
        int iy, id;
        if (digits[0] >= 3)
            iy = 0, id = 1;
        else if (digits[1] >= 3)
            iy = 1, id = 0;
        else if (numPos[0] > monthPos || numPos[1] > monthPos)
            iy = 1, id = 0;  // "25 Jan 98", "Jan 25 98"
        else
            iy = m_order == YMD ? 0 : 1, id = 1 - iy;
        d.month = month;
        d.day = num[id];
        d.year = num[iy];
        yearDigits = digits[iy];
    } else {
        return false;
    }
    // Two-digit years span 1930 to 2029: 29 becomes 2029 and 30 becomes 1930.
    if (yearDigits <= 2)
        d.year += d.year < 30 ? 2000 : 1900;

    if (ampm) {
        // AM or PM needs a time on the 12-hour clock. 12 AM becomes hour 0, 12 PM stays 12 and 1
        // PM becomes 13.
        if (!haveTime || hour < 1 || hour > 12)
            return false;
        hour = ampm == 1 ? (hour == 12 ? 0 : hour) : (hour == 12 ? 12 : hour + 12);
    }
    d.hour = hour;
    d.minute = minute;
    d.second = second;
    return OleDateFromParts(d, ole);
}
