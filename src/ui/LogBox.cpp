/*
 * Shows the program log in a combo box whose drop-down lists lines newest first, beside a button
 * that saves the whole log and opens it. Update reads only the lines added since its last call,
 * keeps at most kMostLines of them and selects the newest.
 */
#include "ui/LogBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

#include "app/Log.h"
#include "ui/UiIds.h"

namespace vm::ui {

namespace {
constexpr int kDropDownHeight = 300;
constexpr std::size_t kMostLines = 20000;  // the box keeps the newest; the log keeps them all
}  // namespace

CLogBox::CLogBox(QWidget* parent) : QWidget(parent) {
    Combo = new QComboBox;
    Combo->setModel(&Model);
    Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Combo->setMinimumContentsLength(20);
    Combo->view()->setMinimumHeight(kDropDownHeight);
    Combo->setToolTip("Log");
    Save = new QToolButton;
    Save->setText("...");
    Save->setToolTip("Save the log to a file and open it");
    Save->setProperty("commandId", cmd::SaveLog);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(Combo, 1);
    layout->addWidget(Save);
    connect(Save, &QToolButton::clicked, this, [] { Log().SaveAndShow(); });
    Update();
}

void CLogBox::Update() {
    const std::size_t count = Log().LineCount();
    // Seen counts the log lines already in the box; when no line has been added there is nothing
    // to do.
    if (count == Seen) return;
    QStringList lines = Model.stringList();
    // Only the newest lines are shown: older ones are not read back.
    const std::size_t first = count - Seen > kMostLines ? count - kMostLines : Seen;
    // Prepending in order puts the newest line at index 0, so the oldest lines sit at the end,
    // where the trim below drops them.
    for (std::size_t i = first; i < count; ++i) lines.prepend(QString::fromStdString(Log().Line(i)));
    while (std::size_t(lines.size()) > kMostLines) lines.removeLast();
    Seen = count;
    Model.setStringList(lines);
    // Index 0 is the newest line, and it is the one the closed box shows.
    Combo->setCurrentIndex(0);
}

}  // namespace vm::ui
