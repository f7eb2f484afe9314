/*
 * Opens a URL through the desktop. A process that is not root uses QDesktopServices. A root
 * process starts xdg-open detached as the user that invoked it, through runuser, and fails when no
 * such user is known.
 */
#include "ui/DesktopOpen.h"

#include <QDesktopServices>
#include <QProcess>
#include <unistd.h>

#include "platform/InvokingUser.h"

namespace vm::ui {

QString DesktopUser() {
    const InvokingUser user = InvokingUserOf();
    return user.ServedByRoot ? QString::fromStdString(user.Name) : QString();
}

bool OpenWithDesktop(const QUrl& url) {
    if (::geteuid() != 0) return QDesktopServices::openUrl(url);
    const QString user = DesktopUser();
    if (user.isEmpty()) return false;
    return QProcess::startDetached("runuser", {"-u", user, "--", "xdg-open", url.toString()});
}

}  // namespace vm::ui
