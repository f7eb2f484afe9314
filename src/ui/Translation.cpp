/*
 * Adapts Qt menus, tool bars and windows to the language manager's interfaces, reading and writing
 * entries by their index in the widget's current action list, and controls by their properties.
 * The adapters hold QPointers, so Count and ControlIds give zero and nothing once the widget is
 * destroyed; the index-based methods expect an index below Count. Submenu adapters are made when
 * first asked for and cached per QMenu, so repeated walks get the same object. For a window, every
 * descendant is scanned on each call, matching the "controlId" property and the ids in an item
 * view's "columnIds", whose headers are retitled through the view's model.
 */
#include "ui/Translation.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QWidget>

namespace vm::ui {

CQtMenu::CQtMenu(QWidget* menuOrBar) : Widget(menuOrBar) {}

std::size_t CQtMenu::Count() const { return Widget ? std::size_t(Widget->actions().size()) : 0; }

ITranslatableMenu::EntryKind CQtMenu::Kind(std::size_t index) const {
    const QAction* a = Widget->actions().at(qsizetype(index));
    // Separators are tested first; any other action that carries a menu is a Submenu even if its
    // data holds a command id.
    if (a->isSeparator()) return EntryKind::Separator;
    return a->menu() ? EntryKind::Submenu : EntryKind::Command;
}

// An action without data gives 0 here.
int CQtMenu::CommandId(std::size_t index) const { return Widget->actions().at(qsizetype(index))->data().toInt(); }

std::string CQtMenu::Text(std::size_t index) const {
    return Widget->actions().at(qsizetype(index))->text().toStdString();
}

void CQtMenu::SetText(std::size_t index, const std::string& text) {
    Widget->actions().at(qsizetype(index))->setText(QString::fromStdString(text));
}

ITranslatableMenu* CQtMenu::Submenu(std::size_t index) {
    QMenu* menu = Widget->actions().at(qsizetype(index))->menu();
    if (!menu) return nullptr;
    // adapter is a reference into the map, so assigning it stores the new adapter under this
    // QMenu.
    auto& adapter = Submenus[menu];
    if (!adapter) adapter = std::make_unique<CQtMenu>(menu);
    return adapter.get();
}

CQtToolBar::CQtToolBar(QToolBar* bar) : Bar(bar) {}

std::size_t CQtToolBar::Count() const { return Bar ? std::size_t(Bar->actions().size()) : 0; }

int CQtToolBar::CommandId(std::size_t index) const { return Bar->actions().at(qsizetype(index))->data().toInt(); }

std::string CQtToolBar::Text(std::size_t index) const {
    const QAction* a = Bar->actions().at(qsizetype(index));
    // Separators and "textless" buttons report an empty text so they are not translated; SetText
    // itself does not test for them.
    if (a->isSeparator() || a->property("textless").toBool()) return {};
    return a->text().toStdString();
}

void CQtToolBar::SetText(std::size_t index, const std::string& text) {
    Bar->actions().at(qsizetype(index))->setText(QString::fromStdString(text));
}

CQtWindow::CQtWindow(QWidget* window, bool dialog) : Window(window), Dialog(dialog) {}

// The window itself (a list that is a window of its own has its column ids) and its descendants.
QObjectList CQtWindow::Controls() const {
    QObjectList all{Window.data()};
    for (QObject* o : Window->findChildren<QObject*>()) all << o;
    return all;
}

void CQtWindow::SetCaption(const std::string& text) {
    if (Window) Window->setWindowTitle(QString::fromStdString(text));
}

namespace {

// 0, -1 and 0xFFFF count as no id and are never reported.
bool UsableId(int id) { return id != 0 && id != -1 && id != 0xFFFF; }

// The ids of an item view's column headers, in column order.
QList<int> ColumnIds(const QObject* o) {
    QList<int> ids;
    if (qobject_cast<const QAbstractItemView*>(o))
        for (const QVariant& v : o->property("columnIds").toList()) ids << v.toInt();
    return ids;
}

void SetText(QObject* o, const QString& value) {
    if (auto* label = qobject_cast<QLabel*>(o)) label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(o)) button->setText(value);
    else if (auto* group = qobject_cast<QGroupBox*>(o)) group->setTitle(value);
    else if (auto* action = qobject_cast<QAction*>(o)) action->setText(value);
}

}  // namespace

std::vector<int> CQtWindow::ControlIds() const {
    std::vector<int> ids;
    if (!Window) return ids;
    for (const QObject* o : Controls()) {
        bool ok = false;
        const int id = o->property("controlId").toInt(&ok);
        if (ok && UsableId(id)) ids.push_back(id);
        // A control may add both its own id and its column ids; the list is not deduplicated.
        for (int column : ColumnIds(o))
            if (UsableId(column)) ids.push_back(column);
    }
    return ids;
}

void CQtWindow::SetControlText(int id, const std::string& text) {
    if (!Window) return;
    const QString value = QString::fromStdString(text);
    for (QObject* o : Controls()) {
        if (o->property("controlId").toInt() == id) SetText(o, value);
        // indexOf gives the position of id in columnIds, used as the header column, so the ids
        // must be listed in column order; view is non-null whenever column >= 0 because ColumnIds
        // returns ids only for item views.
        const qsizetype column = ColumnIds(o).indexOf(id);
        auto* view = qobject_cast<QAbstractItemView*>(o);
        if (column >= 0 && view->model()) view->model()->setHeaderData(int(column), Qt::Horizontal, value);
    }
}

}  // namespace vm::ui
