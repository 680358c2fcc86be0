/*
 * Shows every modal box through Show, which in test mode records it and answers it at once instead
 * of opening a window. The three variables below are the test seam's shared state: the mode flag,
 * the queue of answers and the list of boxes shown. SetTestMode empties both the queue and the
 * list, so tests turn test mode on first, then queue answers, run the code under test and read the
 * boxes with TakeShown.
 */
#include "common/messagebox.h"

#include <QApplication>
#include <QQueue>

namespace msgbox {
namespace {
bool testMode = false;
QQueue<QMessageBox::StandardButton> answers;
QList<ShownBox> shown;

QMessageBox::Icon IconOf(Kind kind) {
    switch (kind) {
    case Kind::Error:
        return QMessageBox::Critical;
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Information:
        return QMessageBox::Information;
    case Kind::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QMessageBox::StandardButton Show(Kind kind, const QString& caption, const QString& text,
                                 const Options& options) {
    if (testMode) {
        shown.append({kind, caption, text});
        // Queued answers are used in order, one per box, whatever buttons that box has.
        if (!answers.isEmpty())
            return answers.dequeue();
        if (options.defaultButton != QMessageBox::NoButton)
            return options.defaultButton;
        // With no default and no Ok among the buttons, a test gets NoButton: a Yes|No box without
        // a default answers NoButton.
        return options.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
    }
    // With no parent given, the active window is used; when there is none, the box has no parent.
    QWidget* parent = options.parent ? options.parent : QApplication::activeWindow();
    QMessageBox box(IconOf(kind), caption, text, options.buttons, parent);
    // Plain text keeps any markup in the caller's text from being interpreted.
    box.setTextFormat(Qt::PlainText);
    if (options.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(options.defaultButton);
    if (options.stayOnTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void SetTestMode(bool on) {
    testMode = on;
    answers.clear();
    shown.clear();
}

bool TestMode() {
    return testMode;
}

void QueueAnswer(QMessageBox::StandardButton answer) {
    answers.enqueue(answer);
}

QList<ShownBox> TakeShown() {
    QList<ShownBox> result;
    result.swap(shown);
    return result;
}

} // namespace msgbox
