#pragma once
// "Warning!" before "Try To Open...": what may happen when a damaged file is opened in its
// program, and how to end a program that hangs. "Don't show this warning again." is stored
// (NoTryOpenWarning) on OK and on Cancel alike. Window thread only.
#include <QDialog>
#include <memory>

class QCheckBox;

namespace vm::ui {

class CQtWindow;

class CDlgTryOpen final : public QDialog {
    Q_OBJECT
public:
    explicit CDlgTryOpen(QWidget* owner);
    ~CDlgTryOpen() override;
    QCheckBox* DontShowAgain() const { return DontShow; }

private:
    void done(int result) override;

    QCheckBox* DontShow;
    std::shared_ptr<CQtWindow> Texts;
};

}  // namespace vm::ui
