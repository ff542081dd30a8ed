// Calendar arithmetic for the RTC's years 2000 to 2099: every fourth year
// a leap year (the RTC's own rule, right for the whole range, 2000 being
// one), dates as days since 2000-01-01 and back.
#pragma once

#include <cstdint>

namespace boardsim::calendar {

struct Date {
  int year;  // 0..99: 2000 + year
  int month, day;
};

constexpr bool leap(int year) { return year % 4 == 0; }
constexpr int daysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[(month - 1) % 12];
}
constexpr int daysInYear(int year) { return leap(year) ? 366 : 365; }

/// Days from 2000-01-01 to the date.
constexpr int64_t daysOf(const Date &d) {
  int64_t days = 0;
  for (int y = 0; y < d.year; ++y) days += daysInYear(y);
  for (int m = 1; m < d.month; ++m) days += daysInMonth(d.year, m);
  return days + d.day - 1;
}
/// The date `days` after 2000-01-01 (its year counted on past 99, modulo
/// the century the RTC knows).
constexpr Date dateOf(int64_t days) {
  int year = 0;
  while (days >= daysInYear(year)) days -= daysInYear(year++);
  int month = 1;
  while (days >= daysInMonth(year, month)) days -= daysInMonth(year, month++);
  return Date{year % 100, month, static_cast<int>(days) + 1};
}
/// The day of the week, 1 Monday … 7 Sunday: 2000-01-01 was a Saturday.
constexpr int weekdayOf(int64_t days) { return static_cast<int>((days + 5) % 7) + 1; }

static_assert(weekdayOf(daysOf(Date{27, 1, 3})) == 7, "2027-01-03 is a Sunday");
static_assert(dateOf(daysOf(Date{24, 2, 29})).day == 29);

}  // namespace boardsim::calendar
