#include "ui/DialogSupport.h"

#include <QDialog>
#include <QLabel>

#include "app/Languages.h"
#include "ui/Translation.h"

namespace vm::ui {

QLabel* WrappedLabel(const QString& text, const char* name, int controlId) {
    auto* label = Named(new QLabel(text), name, controlId);
    label->setWordWrap(true);
    return label;
}

std::shared_ptr<CQtWindow> RegisterDialogTexts(QDialog* dialog, const char* section) {
    auto window = std::make_shared<CQtWindow>(dialog);
    AppLanguages().RegisterWindow(section, window);
    return window;
}

}  // namespace vm::ui
