#pragma once

#include <QString>
#include <sys/types.h>

// The operators of the installed server: the members of a group (normally
// "lumora") that owns the server's folder and data. The user who started the
// installer becomes one; others are added with "usermod -aG <group> NAME".

// The group's name: "lumora", or the environment variable
// LUMORA_OPERATOR_GROUP (tests use a group of their own).
QString OperatorGroupName();

// The group's id, the group made (a system group) when it is missing. False
// when it neither exists nor can be made. Without root rights (tests) there
// is nothing to make: root's group.
bool EnsureOperatorGroup(gid_t* group);

// Makes the user who started the installer (pkexec, sudo) a member of the
// group, effective at the next login. Nothing without such a user.
void AddInvokingOperator(const QString& groupName);

// Gives the file or folder the mode, owned by root and the group, and lets
// the user who started the installer in at once, before logging in again,
// with an access entry of the group's rights. A folder also gets default
// entries: what is created in it later belongs to the group, the user keeps
// access to it, and others get no rights on it. Never follows a link.
bool ShareWithOperators(const QString& path, mode_t mode, gid_t group);
