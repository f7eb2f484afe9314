/*
 * Builds the pane as a single word-wrapped label, aligned to the top left with an 8-pixel margin,
 * filling a layout without margins. It keeps no state and reacts to nothing beyond showing this
 * text.
 */
#include "ui/DataRunListView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vm::ui {

CDataRunListView::CDataRunListView(QWidget* parent) : QWidget(parent) {
    setObjectName("dataRunList");
    auto* note = new QLabel("The runs of clusters that hold the chosen item are not listed in this version. "
                            "Its first byte is at the offset the Information tab shows.",
                            this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    note->setMargin(8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(note);
}

}  // namespace vm::ui
