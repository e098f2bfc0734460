// DATE printing and reading (see date_text.h for the forms).
#include "automation/date_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "automation/automation_errors.h"
#include "automation/number_text.h"

namespace platform::automation {
namespace {

// Splits a DATE's fraction into whole seconds when printing, and turns parsed seconds back into a
// fraction when reading.
constexpr int64_t kSecondsPerDay = 86400;
// Day number of 1899-12-30 (DATE 0) counted from 1970-01-01.
constexpr int64_t kDateEpochFromUnixEpoch = -25569;

// The year is 64-bit so the date converters below work in 64 bits throughout.
struct CivilDate {
    int64_t year;
    int month;  // 1-12
    int day;    // 1-31
};

// Days from 1970-01-01 to a proleptic Gregorian date (era-based, exact for every year).
int64_t DaysFromCivil(CivilDate date)
{
    // Years are counted from March, so February and its leap day fall last in the shifted year:
    // month 3 becomes shifted month 0 and month 1 becomes 10, with the year reduced by one.
    // Tracing 1970-01-01 gives year 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    const int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division round down for negative years instead of toward
    // zero.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(int64_t days)
{
    // This inverts DaysFromCivil using the same March-based years. Day 0 traces to era 4, dayOfEra
    // 135080, yearOfEra 369, dayOfYear 306 and shiftedMonth 10, which gives month 1, day 1 and
    // year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Subtracting 146096 first makes the division round down for negative day counts.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Shifted months 10 and 11 are January and February, which belong to the following calendar
    // year; that is the reason for the +1 on the year below.
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int DaysInMonth(int64_t year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A small cursor over the text being read.
class Reader {
public:
    explicit Reader(std::u16string_view text) : text_(text) {}

    bool AtEnd() const { return position_ == text_.size(); }
    char16_t Peek() const { return AtEnd() ? u'\0' : text_[position_]; }
    size_t Position() const { return position_; }
    void Rewind(size_t position) { position_ = position; }

    bool Take(char16_t c)
    {
        if (Peek() != c)
            return false;
        ++position_;
        return true;
    }
    // Returns whether any blank was skipped, which ParseDate uses to require a separator between
    // the date and the time.
    bool SkipBlanks()
    {
        const size_t start = position_;
        while (!AtEnd() && IsBlank(text_[position_]))
            ++position_;
        return position_ != start;
    }
    // Up to `maxDigits` decimal digits; false when there are none or more.
    bool Number(int maxDigits, int& value, int& digits)
    {
        value = 0;
        digits = 0;
        while (!AtEnd() && text_[position_] >= u'0' && text_[position_] <= u'9') {
            // When there are too many digits, the cursor is left after the digits already taken,
            // so a caller that tries another form must Rewind first.
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (text_[position_++] - u'0');
        }
        return digits > 0;
    }

private:
    std::u16string_view text_;
    size_t position_ = 0;
};

bool ReadDate(Reader& reader, CivilDate& date)
{
    int first, second, third, firstDigits, secondDigits, thirdDigits;
    // The first field may have up to four digits so that both the year-first and the month-first
    // forms can start here. The separator found after it must appear again as the second
    // separator, so 1/2-2000 is refused.
    if (!reader.Number(4, first, firstDigits))
        return false;
    const char16_t separator = reader.Peek();
    if (separator != u'/' && separator != u'-')
        return false;
    reader.Take(separator);
    if (!reader.Number(2, second, secondDigits) || !reader.Take(separator) || !reader.Number(4, third, thirdDigits))
        return false;
    int year, yearDigits;
    // Four leading digits mean year, month, day, and the day may then have at most two digits.
    // Otherwise the first field must be a month of one or two digits, so a three-digit first field
    // is refused.
    if (firstDigits == 4) {
        if (thirdDigits > 2)
            return false;
        year = first;
        yearDigits = 4;
        date.month = second;
        date.day = third;
    } else {
        if (firstDigits > 2)
            return false;
        year = third;
        yearDigits = thirdDigits;
        date.month = first;
        date.day = second;
    }
    // Only one- or two-digit years pivot: 29 becomes 2029 and 30 becomes 1930. A three-digit year
    // such as 099 stays 99 and fails the year check below.
    if (yearDigits <= 2)
        year += year < 30 ? 2000 : 1900;
    date.year = year;
    // The month range is tested before DaysInMonth is called, because DaysInMonth indexes its
    // table by month - 1.
    return year >= 100 && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month);
}

char16_t Upper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool ReadTime(Reader& reader, int64_t& seconds)
{
    int hour, minute, second = 0, digits;
    // Minutes and seconds need exactly two digits and hours need one or two, so 9:05 is read but
    // 9:5 is not.
    if (!reader.Number(2, hour, digits) || !reader.Take(u':') || !reader.Number(2, minute, digits) || digits != 2)
        return false;
    if (reader.Take(u':') && (!reader.Number(2, second, digits) || digits != 2))
        return false;
    // When there is no AM or PM marker, the cursor goes back to before any blanks. The caller then
    // sees text that is not at its end and refuses it.
    const size_t beforeMarker = reader.Position();
    reader.SkipBlanks();
    const char16_t marker = Upper(reader.Peek());
    if (marker == u'A' || marker == u'P') {
        reader.Take(reader.Peek());
        if (Upper(reader.Peek()) == u'M')
            reader.Take(reader.Peek());
        if (hour < 1 || hour > 12)
            return false;
        // 12 AM maps to hour 0 and 12 PM maps to 12; 1 PM gives 1 + 12 = 13.
        hour = hour % 12 + (marker == u'P' ? 12 : 0);
    } else {
        reader.Rewind(beforeMarker);
    }
    if (hour > 23 || minute > 59 || second > 59)
        return false;
    seconds = hour * 3600 + minute * 60 + second;
    return true;
}

}  // namespace

HRESULT FormatDate(DATE value, std::string& text)
{
    if (!IsValidDate(value))
        return E_INVALIDARG;
    // The integer part is truncated toward zero and the fraction is taken as an absolute value,
    // because below zero the fraction runs forward through the day. For example, -1.25 gives day
    // -1 and 21600 seconds, printed as 12/29/1899 6:00:00 AM.
    int64_t day = static_cast<int64_t>(std::trunc(value));
    int64_t seconds = std::llround(std::fabs(value - static_cast<double>(day)) * kSecondsPerDay);
    // Rounding can reach a full day: 0.9999999 gives 86400 seconds and becomes day 1 at midnight.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;  // the next calendar day, for negative dates too
    }
    // Day zero shows only its time, midnight included; other days show the time unless it is
    // midnight.
    const bool showDate = day != 0;
    const bool showTime = day == 0 || seconds != 0;
    char buffer[48];
    text.clear();
    if (showDate) {
        // Adding kDateEpochFromUnixEpoch turns a DATE day number into the day count that
        // CivilFromDays takes. Years below 1000 print zero-padded, such as 1/1/0100.
        const CivilDate date = CivilFromDays(day + kDateEpochFromUnixEpoch);
        std::snprintf(buffer, sizeof(buffer), "%d/%d/%04lld", date.month, date.day, static_cast<long long>(date.year));
        text = buffer;
    }
    if (showTime) {
        // Hours 0 and 12 both print as 12, so midnight is 12:00:00 AM and noon is 12:00:00 PM.
        const int64_t hour = seconds / 3600;
        std::snprintf(buffer, sizeof(buffer), "%s%lld:%02lld:%02lld %s", showDate ? " " : "",
                      static_cast<long long>(hour % 12 == 0 ? 12 : hour % 12),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                      hour < 12 ? "AM" : "PM");
        text += buffer;
    }
    return S_OK;
}

HRESULT ParseDate(std::u16string_view text, DATE& value)
{
    Reader reader(TrimBlanks(text));
    // The default date is day zero, so text that holds only a time yields a value from 0 up to,
    // but not including, 1.
    CivilDate date {1899, 12, 30};
    int64_t seconds = 0;
    const size_t start = reader.Position();
    // After a date, anything further must be at least one blank followed by a time, so 1/2/2000x
    // is refused.
    if (ReadDate(reader, date)) {
        if (!reader.AtEnd() && (!reader.SkipBlanks() || !ReadTime(reader, seconds)))
            return DISP_E_TYPEMISMATCH;
    } else {
        // ReadDate may have consumed digits and written fields before failing; for example, with
        // 10:30 it reads 10 and then meets a colon. For that reason both the cursor and the date
        // are reset before a bare time is tried.
        reader.Rewind(start);
        date = CivilDate {1899, 12, 30};
        if (!ReadTime(reader, seconds))
            return DISP_E_TYPEMISMATCH;
    }
    if (!reader.AtEnd())
        return DISP_E_TYPEMISMATCH;
    // Subtracting the negative epoch offset counts days from 1899-12-30; 1970-01-01 gives 0 +
    // 25569.
    const int64_t day = DaysFromCivil(date) - kDateEpochFromUnixEpoch;
    const double fraction = static_cast<double>(seconds) / kSecondsPerDay;
    // Below day zero the fraction is subtracted, because the integer part counts backward while
    // the time runs forward: 1899-12-29 06:00 is day -1 with fraction 0.25, giving -1.25.
    value = static_cast<double>(day) + (day < 0 ? -fraction : fraction);
    return S_OK;
}

}  // namespace platform::automation
