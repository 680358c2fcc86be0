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
// file it opened. The changes are synced to the disk.
bool ShareWithOperators(const QString& path, mode_t mode, gid_t group);

// Takes from every file below the folder (each reached without following a
// link and changed only when it is a regular file) the set-user-id and
// set-group-id bits: a program an operator made set-group-id would keep the
// group's rights after its maker left the group. Unless keepOthersWrite,
// also the right of others to write, except from the server's data files
// (the installation judges those). A file of formerGroup (not 0: the
// folder's group before the operators' group got a new id) moves to group.
// A file of root's with another name is left alone: that name is not the
// installer's. What is changed is synced to the disk.
void TidyFolderFiles(const QString& folder, gid_t formerGroup, gid_t group, bool keepOthersWrite);

// Makes each of the server's data files in the folder that has another name
// (a hard link) a file of its own again, when the group (or formerGroup) may
// read it and it is root's or a member's: its content is copied, through the
// descriptor that was checked, into a new file of root's and the group's
// that takes the name, so the other name keeps only the old copy. Nothing is
// done while a console uses the database. "" when done, else why not.
QString SeparateDataFiles(const QString& folder, gid_t formerGroup, gid_t group);
