#include "ui/PickerTime.h"

#include <QDateTimeEdit>

#include "platform/FileTime.h"

namespace vm::ui {
namespace {
constexpr std::uint64_t kTicksPerMs = 10000;
constexpr std::uint64_t kNoBound = ~std::uint64_t(0);
}  // namespace

std::uint64_t FileTimeOfPicker(const QDateTime& local) { return UnixToFileTime(local.toMSecsSinceEpoch() * 1000000); }

QDateTime PickerTimeOf(std::uint64_t ft) {
    if (ft < kFileTimeUnixEpoch || ft == kNoBound) return QDateTime::currentDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64((ft - kFileTimeUnixEpoch) / kTicksPerMs)).toLocalTime();
}

QDateTimeEdit* NewDatePicker(const char* objectName) {
    auto* p = new QDateTimeEdit;
    p->setObjectName(objectName);
    p->setCalendarPopup(true);
    p->setDisplayFormat("yyyy-MM-dd HH:mm");
    p->setMinimumWidth(170);
    // Filters and find test when a file was created; the lists show when it was last written.
    p->setToolTip("The time a file was created, in your local time.");
    return p;
}

}  // namespace vm::ui
