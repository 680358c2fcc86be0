#pragma once

#include <QString>

// Who may run the console from its folder. An installed server's folder
// belongs to the operators' group; there the console runs only for an
// operator (a member of the group, or a user the folder grants access), and
// only while users outside the group cannot change its settings file or its
// database. Any other folder (a developer's build) is not checked.

// True when the console may start from the folder; otherwise it has said why
// in a box (and on the error output) and the program ends.
bool MayRunServerFrom(const QString& folder);
