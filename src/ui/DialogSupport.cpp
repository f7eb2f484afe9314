/*
 * Builds labels that carry a control id for language files, and registers a window with the
 * language manager. Registration wraps the window in a shared CQtWindow that the caller must keep.
 */
#include "ui/DialogSupport.h"

#include <QLabel>

#include "app/Languages.h"
#include "ui/Translation.h"

namespace vm::ui {

QLabel* IdLabel(const QString& text, int controlId) {
    auto* label = new QLabel(text);
    // Unlike Named, this stores the id even when it is 0.
    label->setProperty("controlId", controlId);
    return label;
}

QLabel* WrappedLabel(const QString& text, const char* name, int controlId) {
    auto* label = Named(new QLabel(text), name, controlId);
    label->setWordWrap(true);
    return label;
}

std::shared_ptr<CQtWindow> RegisterDialogTexts(QWidget* form, const char* section) {
    auto window = std::make_shared<CQtWindow>(form);
    AppLanguages().RegisterWindow(section, window);
    return window;
}

}  // namespace vm::ui
