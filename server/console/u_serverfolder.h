#pragma once

#include <QString>

// Who may run the console from its folder. An installed server's folder
// belongs to the operators' group; there the console runs only for an
// operator (a member of the group in the group database), and only while
// users outside the group can neither change its database nor read its
// settings file. A member whose session does not carry the group yet (it
// started before the user joined) runs the console again with the group, as
// sg does. Any other folder (a developer's build) is not checked.

// True when the console may start from the folder; otherwise it has said why
// in a box (and on the error output) and the program ends. May replace the
// process with the same program run with the operators' group.
bool MayRunServerFrom(const QString& folder);
