#pragma once

#include "server/core/money.h"
#include "server/core/u_computer.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <stdexcept>
#include <vector>

// What the console offers the units below it: the server's message boxes,
// the program's version and title, and the console's grids, dialogs and
// closing, reached through hooks the console sets when its window is made.
// Unset (no console, as in most tests), a hook does nothing and answers
// "no".

// The server's message boxes: plain text, kept above stay-on-top windows.
void ShowError(const QString& text);
void ShowInformation(const QString& text);
// Yes/No; No is the default button unless yesDefault. True for Yes.
bool Confirm(const QString& text, bool yesDefault = false);

// The error box for an exception caught in a handler.
void ShowException(const std::exception& error);
// Runs a handler; whatever it raises is shown in the error box and goes no
// further.
template <class F> void Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

// The program file's version ("1.0.0.1") and its first two parts ("1.0").
QString VersionText();
QString ShortVersionText();
// "Lumora Server <short version>", followed by " - <Company>" when the
// Company setting is not empty.
QString ProgramTitle();

// The choices of one use of the session dialog.
struct tcomputerdialogresult {
    tcomputer* Computer = nullptr;
    QString CustomerName;
    std::vector<int32_t> Cards; // card ids, in list order
    tlimittype LimitType = ltNone;
    money LimitValue = 0; // minutes x 10000 for ltTime
    tdiscount Discount;
};

namespace consolehooks {
extern void (*RefreshGrids)();
extern tcomputer* (*SelectedComputer)();
// Ends the server without questions; restart starts it again.
extern void (*CloseApplication)(bool restart);
// The operator password prompt; true when the right password was given.
extern bool (*AskPassword)();
// The session dialog over the given computer names.
extern bool (*ExecuteComputerDialog)(const QStringList& computers, const QString& caption, bool editable,
                                     tcomputerdialogresult& result);
} // namespace consolehooks

// The console's grids take the registry and the bills again.
void RefreshGrids();
// The computer of the computers grid's current row, or null.
tcomputer* SelectedComputer();
bool HasSelectedComputer();
QString SelectedComputerName();
void CloseApplication(bool restart);
bool AskPassword();
bool ExecuteComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                           tcomputerdialogresult& result);
