#pragma once
// What the dialogs and forms share: controls named for the tests and carrying their control id
// for language files, and the window's registration with the language manager. Window thread only.
#include <QString>
#include <QWidget>
#include <memory>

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

// The control of that name below `root` (null when there is none).
template <typename W>
W* Find(QObject* root, const char* name) {
    return root->findChild<W*>(name);
}

// A label that carries its control id.
QLabel* IdLabel(const QString& text, int controlId);
// A label that wraps its text.
QLabel* WrappedLabel(const QString& text, const char* name = "", int controlId = 0);

// Registers the window's caption and controls (a dialog's, or a form's such as a pane) with the
// language manager under `section`, and translates them now; the window keeps the returned object
// for as long as it lives.
std::shared_ptr<CQtWindow> RegisterDialogTexts(QWidget* window, const char* section);

}  // namespace vm::ui
