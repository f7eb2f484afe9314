#pragma once
// What the recovery, image and virtual-drive dialogs share: controls named for the tests and
// carrying their control id for language files, and the dialog's registration with the language
// manager. Window thread only.
#include <QString>
#include <QWidget>
#include <memory>

class QDialog;
class QLabel;

namespace vm::ui {

class CQtWindow;

// Names the widget (tests find it by name) and gives it its control id (a language file
// retitles it by that id).
template <typename W>
W* Named(W* widget, const char* name, int controlId = 0) {
    widget->setObjectName(name);
    if (controlId) widget->setProperty("controlId", controlId);
    return widget;
}

// A label that wraps its text.
QLabel* WrappedLabel(const QString& text, const char* name = "", int controlId = 0);

// Registers the dialog's caption and controls with the language manager under `section`; the
// dialog keeps the returned object for as long as it lives.
std::shared_ptr<CQtWindow> RegisterDialogTexts(QDialog* dialog, const char* section);

}  // namespace vm::ui
