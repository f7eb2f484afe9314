/*
 * Builds the program's icons from bundled resource paths: command icons from a 16 and a 24 pixel
 * file, and drive and item icons from 16 pixel base images, some drawn over with a faded red cross
 * or an 8 pixel emblem. Drive and item icons are cached per id in function-local hashes, so each
 * distinct id is drawn once. LoadResources has to register the resources before any of these paths
 * is loaded, or the images come out null.
 */
#include "ui/Icons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "filesystem/ItemPresentation.h"
#include "ui/UiIds.h"

// The resources are linked in from a static library: they must be registered by hand.
static void RegisterUiResources() { Q_INIT_RESOURCE(ui); }

namespace vm::ui {

void LoadResources() {
    // The static local is initialized only on the first call, so calling LoadResources again does
    // not register the resources a second time.
    static const bool once = (RegisterUiResources(), true);
    (void)once;
}

namespace {

QIcon TwoSizes(const QString& name) {
    QIcon icon;
    // Both sizes are added, so Qt can pick the 16 or the 24 pixel file for the size asked for
    // instead of scaling one image.
    icon.addFile(":/icons/cmd-" + name + "-16.png", QSize(16, 16));
    icon.addFile(":/icons/cmd-" + name + "-24.png", QSize(24, 24));
    return icon;
}

QPixmap Base(const QString& name) { return QPixmap(":/icons/" + name + "-16.png"); }

// A faded base with a red cross: something deleted.
QPixmap Deleted(QPixmap pixmap) {
    // The faded copy is painted at 0.55 opacity onto a fresh transparent pixmap. The cross is then
    // drawn at full opacity from (9,9) to (15,15) and back across, in the lower right quarter.
    QPixmap out(pixmap.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(0.55);
    p.drawPixmap(0, 0, pixmap);
    p.setOpacity(1.0);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 0, 0), 2));
    p.drawLine(9, 9, 15, 15);
    p.drawLine(15, 9, 9, 15);
    return out;
}

// The base with an emblem in its lower right quarter.
QPixmap WithEmblem(QPixmap pixmap, const QString& emblem) {
    QPainter p(&pixmap);
    // The emblem is scaled into the 8 by 8 rectangle at (8,8). The pixmap parameter is a value, so
    // painting on it detaches it from the caller's pixmap.
    p.drawPixmap(8, 8, 8, 8, Base(emblem));
    return pixmap;
}

QPixmap ItemPixmap(int icon) {
    // The open folder base is used for the root folder and for ids 5, 7 and 9. Each of those ids
    // otherwise takes the same drawing as the named case it shares a label with.
    const bool open = icon == ICON_ROOT_FOLDER || icon == 5 || icon == 7 || icon == 9;
    const QPixmap folder = Base(open ? "folder-open" : "folder");
    switch (icon) {
        case ICON_FILE: return Base("text-x-generic");
        case ICON_FILE_DELETED: return Deleted(Base("text-x-generic"));
        case ICON_FOLDER:
        case ICON_ROOT_FOLDER: return folder;
        case ICON_FOLDER_HAS_DELETED:
        case 5: return WithEmblem(folder, "emblem-unreadable");
        case ICON_FOLDER_DELETED:
        case 7: return Deleted(folder);
        case ICON_FOLDER_LOST:
        case 9: return Base("folder-saved-search");
        case ICON_FILE_MATCHED: return WithEmblem(Base("text-x-generic"), "emblem-important");
        case ICON_FILE_DELETED_MATCHED: return WithEmblem(Deleted(Base("text-x-generic")), "emblem-important");
        // Any id without a case gets the plain file image.
        default: return Base("text-x-generic");
    }
}

}  // namespace

QIcon CommandIcon(int commandId) {
    switch (commandId) {
        case cmd::StartAnalyzing: return TwoSizes("media-playback-start");
        case cmd::StopAnalyzing: return TwoSizes("process-stop");
        case cmd::RescanDrives: return TwoSizes("view-refresh");
        case cmd::Recover: return TwoSizes("document-save");
        case cmd::Search: return TwoSizes("system-search");
        case cmd::Settings: return TwoSizes("preferences-system");
        case cmd::WebSite: return TwoSizes("internet-web-browser");
        case cmd::HelpContents: return TwoSizes("help-browser");
        case cmd::About: return TwoSizes("dialog-information");
        // A default-constructed QIcon is null, so callers can test it with isNull.
        default: return {};
    }
}

QIcon DriveIcon(int image) {
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(image); it != cache.end()) return *it;
    QPixmap pixmap;
    switch (image) {
        case 12: pixmap = Base("computer"); break;
        case 13: pixmap = Base("user-trash"); break;
        case 14: pixmap = Base("drive-harddisk"); break;
        case 15: pixmap = Base("gnome-dev-harddisk"); break;
        case 16: pixmap = Base("media-flash"); break;
        case 17: pixmap = Base("media-optical"); break;
        case 19: pixmap = Base("drive-removable-media"); break;
        case 20: pixmap = WithEmblem(Base("gnome-dev-harddisk"), "emblem-important"); break;
        // Unknown images fall back to the hard disk icon and are still cached under their own id.
        default: pixmap = Base("drive-harddisk"); break;
    }
    // insert returns an iterator to the stored entry, and dereferencing it returns the icon just
    // cached.
    return *cache.insert(image, QIcon(pixmap));
}

QIcon ItemIcon(int icon) {
    static QHash<int, QIcon> cache;
    if (auto it = cache.find(icon); it != cache.end()) return *it;
    return *cache.insert(icon, QIcon(ItemPixmap(icon)));
}

QIcon VolumeSheetIcon() { return QIcon(":/icons/page-driveaccess-48.png"); }

QIcon AppIcon() {
    QIcon icon(":/icons/app-32.png");
    // The SVG is added beside the 32 pixel file for sizes the PNG does not cover.
    icon.addFile(":/icons/app.svg");
    return icon;
}

}  // namespace vm::ui
