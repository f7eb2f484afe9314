/*
 * Shows a drive's facts as a two-column Name/Value list. ShowVolume gathers the facts, turns them
 * into rows and hands them to ShowRows, which replaces every item; ValueOf and Names read the
 * shown items back by their first column.
 */
#include "ui/VolumeInfoView.h"

#include <QHeaderView>

#include "ui/DialogSupport.h"
#include "ui/Translation.h"
#include "ui/UiIds.h"

namespace vm::ui {
namespace {
constexpr int kNameWidth = 150;
constexpr int kValueWidth = 250;
}  // namespace

CVolumeInfoView::CVolumeInfoView(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("volumeInfo");
    setColumnCount(2);
    setHeaderLabels({" Name ", " Value "});
    setColumnWidth(0, kNameWidth);
    setColumnWidth(1, kValueWidth);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    // Holds the ids of the two columns, consecutive from ctl::FirstVolumeInfoColumn.
    setProperty("columnIds", QVariantList{ctl::FirstVolumeInfoColumn, ctl::FirstVolumeInfoColumn + 1});
    Texts = RegisterDialogTexts(this, "VolumeInfoView");
}

void CVolumeInfoView::ShowVolume(CVolume& volume) { ShowRows(VolumeInfoRows(TakeVolumeFacts(volume))); }

void CVolumeInfoView::ShowRows(const std::vector<InfoRow>& rows) {
    // The old rows go first, so each call shows only the new set.
    clear();
    QList<QTreeWidgetItem*> items;
    for (const InfoRow& row : rows) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(row.Name), QString::fromStdString(row.Value)});
        // A spacer is no row to choose.
        if (row.Name.find_first_not_of(' ') == std::string::npos) item->setFlags(Qt::NoItemFlags);
        // The value doubles as its tooltip, so a value cut off by the column width can still be
        // read in full.
        item->setToolTip(1, item->text(1));
        items << item;
    }
    addTopLevelItems(items);
}

QString CVolumeInfoView::ValueOf(const QString& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(0) == name) return topLevelItem(i)->text(1);
    return "<none>";
}

QStringList CVolumeInfoView::Names() const {
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i) names << topLevelItem(i)->text(0);
    return names;
}

}  // namespace vm::ui
