#pragma once

#include <QString>
#include <sys/types.h>

// The operators of the installed server: the members of a group (normally
// "lumora") that owns the server's folder and data. The user who started the
// installer becomes one; others are added with "usermod -aG <group> NAME" and
// taken out with "gpasswd -d NAME <group>".

// The group's name: "lumora", or the environment variable
// LUMORA_OPERATOR_GROUP (tests use a group of their own).
QString OperatorGroupName();

// The group's id, the group made (a system group) when it is missing. False
// when it neither exists nor can be made. Without root rights (tests) there
// is nothing to make: root's group.
bool EnsureOperatorGroup(gid_t* group);

// Makes the user who started the installer (pkexec, sudo) a member of the
// group; the console takes the group up at its next start, in the session
// the user has. Nothing without such a user.
void AddInvokingOperator(const QString& groupName);

// Gives the file or folder the mode, owned by root and the group, with an
// access list that is the mode and nothing more: no user has rights of their
// own, so leaving the group ends access (named entries that earlier versions
// left are removed). A folder also gets a default list: what is made in it
// later belongs to the group alone. Refuses (false) anything but a folder or
// a regular file with one name; never follows a link, and acts on the one
// file it opened.
bool ShareWithOperators(const QString& path, mode_t mode, gid_t group);
