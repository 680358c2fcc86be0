#pragma once

#include <QString>

// The reason a database error gives, in the program's language. The engine
// (SQLite) words its usual reasons in English only: a full disk, a read-only
// file, a lock, a file that is no database, an input/output error, a file
// that cannot be opened, a damaged file. Such a message, recognised by the
// engine's result code (code) and its exact wording, becomes the translated
// text; any other message (the programs' own, already translated) stays as
// it is.
QString DatabaseReasonText(int code, const QString& message);
