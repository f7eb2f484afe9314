#pragma once
// Date pickers show local time; the engine keeps FILETIMEs in UTC. These convert between the
// two, so that a bound picked at local midnight is local midnight. Window thread only.
#include <QDateTime>
#include <cstdint>

class QDateTimeEdit;

namespace vm::ui {

// The picker's local time as a UTC FILETIME.
std::uint64_t FileTimeOfPicker(const QDateTime& local);
// A UTC FILETIME as local time for a picker; now for 0, a time before 1970 or "no bound".
QDateTime PickerTimeOf(std::uint64_t fileTime);
// A date picker with a calendar drop-down, showing minutes.
QDateTimeEdit* NewDatePicker(const char* objectName);

}  // namespace vm::ui
