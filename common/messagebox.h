#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every modal box of the three programs goes through here, so that tests can
// answer boxes instead of clicking them: in test mode a box is recorded and
// answered at once (with the next queued answer, else its default button).
namespace msgbox {

enum class Kind { Error, Warning, Information, Question };

struct Options {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool stayOnTop = false; // keep the box above stay-on-top windows
    QWidget* parent = nullptr;
};

// Shows a modal box with plain text and returns the button pressed.
QMessageBox::StandardButton Show(Kind kind, const QString& caption, const QString& text,
                                 const Options& options = {});

// Test seam.
struct ShownBox {
    Kind kind;
    QString caption;
    QString text;
};
void SetTestMode(bool on);
bool TestMode();
void QueueAnswer(QMessageBox::StandardButton answer);
QList<ShownBox> TakeShown(); // the boxes shown since the last call

} // namespace msgbox
