#pragma once

#include <QString>

// Who may run the console from its folder. An installed server's folder
// belongs to the operators' group; there the console runs only for an
// operator (a member of the group in the group database), and only while
// users outside the group can neither change its database nor read its
// settings file. A member whose session does not carry the group yet (it
// started before the user joined) runs the console again with the group, as
// sg does. Any other folder (a developer's build) is not checked.

// First thing at the start, before the application object exists: for a
// member whose session lacks the group, runs the program again with the
// group and the same arguments (Qt's own among them) and ends the process
// with the console's status once it has ended; the signals that end a
// console (SIGTERM, SIGINT, SIGHUP) sent to this process meanwhile reach the
// console. Returns in every other case, also when that cannot be done (the
// refusal follows).
void RunWithOperatorsGroup(int argc, char* argv[]);

// True when the console may start from the folder; otherwise it has said why
// in a box (and on the error output) and the program ends.
bool MayRunServerFrom(const QString& folder);
