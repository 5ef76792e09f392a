// OLE automation dates (a double counting days since 30 December 1899 00:00, the fraction
// being the time of day; before that day the integer part is negative and the fraction still
// counts forward from midnight) and the plotter's date and time parser.
#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <string>
#include <vector>

struct OleDateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// Years 100 to 9999, like the automation date type. False for an impossible date or time.
bool OleDateFromParts(const OleDateParts& parts, double* ole);
// Rounded to the nearest second (so 0.99999999 is midnight of the next day). False outside
// the range of OleDateFromParts or for a value that is not finite.
bool OleDateToParts(double ole, OleDateParts* parts);

// The automation date as a point on a time line, for comparing and subtracting: before
// 30 December 1899 the fraction counts forward while the day number counts back, so
// -1.75 (29 December 1899 18:00) is later than -1.25 (the same day 6:00).
double OleDateLine(double ole);

// A local date and time to and from the automation form (milliseconds are dropped).
double OleDateFromQDateTime(const QDateTime& dt);
QDateTime OleDateToQDateTime(double ole);

// Reads the date and time texts of data files and of the fixed X range, following the
// user's locale (month and weekday names, AM/PM texts, the order of a numeric date).
//
// Accepted forms: a date, optionally preceded or followed by a time; blanks, commas and the
// date separators "/", "-" and "." separate the parts, and case does not matter.
//   date:  D MONTH Y        "25 January 1998", "25 Jan 1998", "25-Jan-98", "25. Januar 1998"
//          MONTH D Y        "January 25 1998", "January 25, 1998"
//          MONTH Y          "January 1998" (the first of the month)
//          Y-M-D            "1998-01-25", "1998/1/25" (a first number of 3 or 4 digits)
//          numeric          three numbers in the order of the locale's short date form:
//                           "25/01/1998" (en_GB, C), "1/25/1998" (en_US), "25.01.98" (de_DE)
//   MONTH is the locale's full or abbreviated month name or the English one (a trailing "."
//   is allowed); a weekday name ("Sunday, 25 January 1998") is ignored.
//   time:  H:MM or H:MM:SS, 24-hour, or 12-hour with the locale's or the English AM/PM text
//          ("8:30 PM", "8:30pm"); "T" may join an ISO date and its time ("1998-01-25T08:30").
// A year of one or two digits means 2000 to 2029 (0 to 29) or 1930 to 1999 (30 to 99).
// A time alone, a day and month without a year, a number with more than four digits and
// any word that is no month, weekday or AM/PM text are refused.
class CDateParser {
public:
    explicit CDateParser(const QLocale& locale = QLocale::system());

    // text up to last (exclusive); false when it is not a date of the forms above.
    bool Parse(const char* text, const char* last, double* ole) const;
    bool Parse(const QString& text, double* ole) const;

private:
    enum Order { DMY, MDY, YMD };
    struct Name {
        std::string text;  // lower case, UTF-8
        int value;         // month 1..12; 0 weekday; -1 AM, -2 PM
    };
    int MatchWord(const char* word, std::size_t len) const;  // value, or INT_MIN
    // "YYYY-MM-DD[ T]H:MM[:SS]", the common form of data files; -1 when the text has
    // another form (the general path decides), else 1 or 0 as Parse.
    int ParseIso(const char* text, const char* last, double* ole) const;

    Order m_order = DMY;
    std::vector<Name> m_names;
    // The last ISO date text and its day number: the lines of a data file share their date
    // for hours at a time. (So one parser serves one thread.)
    mutable char m_lastIsoDate[10] = {};
    mutable long long m_lastIsoDays = 0;
    mutable bool m_lastIsoValid = false;
};
