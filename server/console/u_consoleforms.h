#pragma once

#include <QString>

class QBoxLayout;
class QComboBox;
class QDialog;
class QGridLayout;
class QPushButton;

// Small pieces the console's dialogs share.

// A dialog of the console: stays on top, dialog border, the caption.
void SetDialogStyle(QDialog* dialog, const char* objectName, const QString& caption);

// The right-aligned button row at the bottom: okText (the default button,
// named bok unless okName is given) and "Cancel" (bcancel, rejects). The OK
// button's click is left to the caller.
QPushButton* AddButtonRow(QDialog* dialog, QBoxLayout* layout, const QString& okText, QPushButton*& cancel,
                          const char* okName = "bok");

// A labelled drop-down list in a row of a two-column grid.
QComboBox* AddChoice(QDialog* dialog, QGridLayout* grid, int row, const QString& label, const char* name);
