/*
 * Wraps the console's services in plain functions: message boxes built on msgbox (with a catalogue
 * caption, kept on top, CR LF turned into LF), the program's version and title, and forwarders to
 * the consolehooks function pointers. Each forwarder tests its hook before calling it. With no
 * hook set, RefreshGrids and CloseApplication do nothing, SelectedComputer gives null, and
 * AskPassword and ExecuteComputerDialog give false.
 */
#include "server/core/u_console.h"

#include "common/messagebox.h"
#include "common/qkutils.h"
#include "server/core/dm_lumorasrv.h"
#include "server/core/u_messages.h"

#include <QCoreApplication>

namespace consolehooks {
// These pointers start out null, and every forwarder below checks its hook first, so any of them
// may stay unset.
void (*RefreshGrids)() = nullptr;
tcomputer* (*SelectedComputer)() = nullptr;
void (*CloseApplication)(bool restart) = nullptr;
bool (*AskPassword)() = nullptr;
bool (*ExecuteComputerDialog)(const QStringList& computers, const QString& caption, bool editable,
                              tcomputerdialogresult& result) = nullptr;
} // namespace consolehooks

namespace {

// Line breaks of the catalogue texts are CR LF; a box breaks on LF.
QString BoxText(const QString& text) {
    QString result = text;
    // Only CR LF pairs are replaced; a lone CR stays in the text.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return result;
}

} // namespace

void ShowError(const QString& text) {
    msgbox::Options options;
    options.stayOnTop = true;
    msgbox::Show(msgbox::Kind::Error, ResText(rsCaptionError), BoxText(text), options);
}

void ShowInformation(const QString& text) {
    msgbox::Options options;
    options.stayOnTop = true;
    msgbox::Show(msgbox::Kind::Information, ResText(rsCaptionInformation), BoxText(text), options);
}

bool Confirm(const QString& text, bool yesDefault) {
    msgbox::Options options;
    options.buttons = QMessageBox::Yes | QMessageBox::No;
    // Only a press of Yes makes Confirm true; any other result the box returns counts as No.
    options.defaultButton = yesDefault ? QMessageBox::Yes : QMessageBox::No;
    options.stayOnTop = true;
    return msgbox::Show(msgbox::Kind::Question, ResText(rsCaptionConfirmation), BoxText(text), options) ==
           QMessageBox::Yes;
}

void ShowException(const std::exception& error) {
    // A box must never raise again out of a handler.
    try {
        ShowError(ExceptionText(error));
    } catch (...) {
    }
}

QString VersionText() {
    // The file's version is read once, on the first call, and kept in a function-local static;
    // later calls return the cached text without touching the file.
    static const QString version = GetFileVersionText(QCoreApplication::applicationFilePath());
    return version;
}

QString ShortVersionText() {
    return ShortVersion(VersionText());
}

QString ProgramTitle() {
    // The program name goes through translation; the short version follows after one blank.
    QString title = QCoreApplication::translate("f_lumoraserver", "Lumora Server") + QLatin1Char(' ') +
                    ShortVersionText();
    if (!ServerConfig.Company.isEmpty())
        title = title + QStringLiteral(" - ") + ServerConfig.Company;
    return title;
}

void RefreshGrids() {
    if (consolehooks::RefreshGrids)
        consolehooks::RefreshGrids();
}

tcomputer* SelectedComputer() {
    return consolehooks::SelectedComputer ? consolehooks::SelectedComputer() : nullptr;
}

bool HasSelectedComputer() {
    return SelectedComputer() != nullptr;
}

QString SelectedComputerName() {
    const tcomputer* computer = SelectedComputer();
    // Returns an empty QString when nothing is selected or no hook is set.
    return computer ? computer->ComputerName : QString();
}

void CloseApplication(bool restart) {
    if (consolehooks::CloseApplication)
        consolehooks::CloseApplication(restart);
}

// The && short-circuits, so without a hook the prompt counts as failed and password-guarded
// actions are refused.
bool AskPassword() {
    return consolehooks::AskPassword && consolehooks::AskPassword();
}

bool ExecuteComputerDialog(const QStringList& computers, const QString& caption, bool editable,
                           tcomputerdialogresult& result) {
    // Without a hook the dialog counts as cancelled, and result is left untouched.
    return consolehooks::ExecuteComputerDialog &&
           consolehooks::ExecuteComputerDialog(computers, caption, editable, result);
}
