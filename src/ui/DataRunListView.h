#pragma once
// The data viewer's "Data run list" pane beside the item pane: a place held for the list of the
// chosen item's data runs, which this version does not fill; it says so. Window thread only.
#include <QWidget>

namespace vm::ui {

class CDataRunListView final : public QWidget {
    Q_OBJECT
public:
    explicit CDataRunListView(QWidget* parent = nullptr);
};

}  // namespace vm::ui
