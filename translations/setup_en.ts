<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Tfmain</name>
    <message>
        <source>Lumora setup</source>
        <translation>Lumora setup</translation>
    </message>
    <message>
        <source>%1 (version %2)</source>
        <translation>%1 (version %2)</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Czech</translation>
    </message>
    <message>
        <source>Install Lumora Server</source>
        <translation>Install Lumora Server</translation>
    </message>
    <message>
        <source>Install Lumora Client</source>
        <translation>Install Lumora Client</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Uninstall</translation>
    </message>
    <message>
        <source> Current status </source>
        <translation> Current status </translation>
    </message>
    <message>
        <source>I accept the terms in the license agreement</source>
        <translation>I accept the terms in the license agreement</translation>
    </message>
    <message>
        <source>I do not accept the terms in the license agreement</source>
        <translation>I do not accept the terms in the license agreement</translation>
    </message>
    <message>
        <source>Company name:</source>
        <translation>Company name:</translation>
    </message>
    <message>
        <source>Your password:</source>
        <translation>Your password:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Confirmation:</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Back</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Next &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>Select language</source>
        <translation>Select language</translation>
    </message>
    <message>
        <source>Select installation type</source>
        <translation>Select installation type</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Please read the following license agreement carefully</translation>
    </message>
    <message>
        <source>Company name and operator password</source>
        <translation>Company name and operator password</translation>
    </message>
    <message>
        <source>Do you want to terminate the setup</source>
        <translation>Do you want to terminate the setup</translation>
    </message>
    <message>
        <source>To install/uninstall Lumora you must have administrators rights<byte value="xd"/>
Logoff and logon as an administrator and run the setup again<byte value="xd"/>
<byte value="xd"/>
The setup will be terminated now</source>
        <translation>To install/uninstall Lumora you must have administrators rights<byte value="xd"/>
Logoff and logon as an administrator and run the setup again<byte value="xd"/>
<byte value="xd"/>
The setup will be terminated now</translation>
    </message>
    <message>
        <source>Installed Lumora Server (version %1)</source>
        <translation>Installed Lumora Server (version %1)</translation>
    </message>
    <message>
        <source>Installed Lumora Client</source>
        <translation>Installed Lumora Client</translation>
    </message>
    <message>
        <source>Can not open license agreement</source>
        <translation>Can not open license agreement</translation>
    </message>
    <message>
        <source>You must enter company name</source>
        <translation>You must enter company name</translation>
    </message>
    <message>
        <source>You must enter password</source>
        <translation>You must enter password</translation>
    </message>
    <message>
        <source>Invalid password confirmation</source>
        <translation>Invalid password confirmation</translation>
    </message>
</context>
<context>
    <name>database</name>
    <message>
        <source>Other users can rename the files in the folder of %1; it is not used</source>
        <translation>Other users can rename the files in the folder of %1; it is not used</translation>
    </message>
    <message>
        <source>%1 does not belong to root; it is not used</source>
        <translation>%1 does not belong to root; it is not used</translation>
    </message>
    <message>
        <source>%1 cannot be made root&apos;s: %2</source>
        <translation>%1 cannot be made root&apos;s: %2</translation>
    </message>
    <message>
        <source>A journal names %1 as the journal of a transaction across several databases; it is not opened</source>
        <translation>A journal names %1 as the journal of a transaction across several databases; it is not opened</translation>
    </message>
    <message>
        <source>The database holds the view %1; it is not used</source>
        <translation>The database holds the view %1; it is not used</translation>
    </message>
    <message>
        <source>The database holds the trigger %1; it is not used</source>
        <translation>The database holds the trigger %1; it is not used</translation>
    </message>
    <message>
        <source>The database holds the virtual table %1; it is not used</source>
        <translation>The database holds the virtual table %1; it is not used</translation>
    </message>
    <message>
        <source>The database holds %1, which is neither a table nor an index; it is not used</source>
        <translation>The database holds %1, which is neither a table nor an index; it is not used</translation>
    </message>
    <message>
        <source>In the database, %1 is not a plain table; it is not used</source>
        <translation>In the database, %1 is not a plain table; it is not used</translation>
    </message>
    <message>
        <source>In the database, %1 is not as the programs make it; it is not used</source>
        <translation>In the database, %1 is not as the programs make it; it is not used</translation>
    </message>
    <message>
        <source>The database engine fails on the catalog of %1 (signal %2); it is not used</source>
        <translation>The database engine fails on the catalog of %1 (signal %2); it is not used</translation>
    </message>
    <message>
        <source>The catalog of %1 cannot be read within %2 seconds; it is not used</source>
        <translation>The catalog of %1 cannot be read within %2 seconds; it is not used</translation>
    </message>
    <message>
        <source>The database engine fails on %1 in its integrity check (signal %2)</source>
        <translation>The database engine fails on %1 in its integrity check (signal %2)</translation>
    </message>
    <message>
        <source>The integrity check of %1 does not end within %2 seconds</source>
        <translation>The integrity check of %1 does not end within %2 seconds</translation>
    </message>
    <message>
        <source>%1 is larger than a journal of %2 can be; it is not used</source>
        <translation>%1 is larger than a journal of %2 can be; it is not used</translation>
    </message>
</context>
<context>
    <name>dbreason</name>
    <message>
        <source>database or disk is full</source>
        <translation>database or disk is full</translation>
    </message>
    <message>
        <source>attempt to write a readonly database</source>
        <translation>attempt to write a readonly database</translation>
    </message>
    <message>
        <source>database is locked</source>
        <translation>database is locked</translation>
    </message>
    <message>
        <source>database table is locked</source>
        <translation>database table is locked</translation>
    </message>
    <message>
        <source>file is encrypted or is not a database</source>
        <translation>file is encrypted or is not a database</translation>
    </message>
    <message>
        <source>file is not a database</source>
        <translation>file is not a database</translation>
    </message>
    <message>
        <source>disk I/O error</source>
        <translation>disk I/O error</translation>
    </message>
    <message>
        <source>unable to open database file</source>
        <translation>unable to open database file</translation>
    </message>
    <message>
        <source>database disk image is malformed</source>
        <translation>database disk image is malformed</translation>
    </message>
</context>
<context>
    <name>operators</name>
    <message>
        <source>Users who are not operators can change these files:
%1

They are not used until you remove them or let only root and the group %2 change them.</source>
        <translation>Users who are not operators can change these files:
%1

They are not used until you remove them or let only root and the group %2 change them.</translation>
    </message>
</context>
<context>
    <name>qkutils</name>
    <message>
        <source>Hexadecimal conversion error</source>
        <translation>Hexadecimal conversion error</translation>
    </message>
    <message>
        <source>Cannot write file %1: %2</source>
        <translation>Cannot write file %1: %2</translation>
    </message>
</context>
<context>
    <name>qkwinnt</name>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
</context>
<context>
    <name>safefile</name>
    <message>
        <source>%1 is a symbolic link, not a file of its own; it is not used</source>
        <translation>%1 is a symbolic link, not a file of its own; it is not used</translation>
    </message>
    <message>
        <source>%1 is not a regular file; it is not used</source>
        <translation>%1 is not a regular file; it is not used</translation>
    </message>
    <message>
        <source>%1 cannot be opened</source>
        <translation>%1 cannot be opened</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link), which &quot;find / -xdev -samefile %1&quot; finds; it is not used</source>
        <translation>%1 has another name (a hard link), which &quot;find / -xdev -samefile %1&quot; finds; it is not used</translation>
    </message>
</context>
<context>
    <name>u_install</name>
    <message>
        <source>Installation completed<byte value="xd"/>
<byte value="xd"/>
Do not forget allow communication on port %1 (TCP+UDP)<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>Installation completed<byte value="xd"/>
<byte value="xd"/>
Do not forget allow communication on port %1 (TCP+UDP)<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>You must have a NON-ADMINISTRATOR user account for using of the software<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>You must have a NON-ADMINISTRATOR user account for using of the software<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Reboot the computer now?</source>
        <translation>Reboot the computer now?</translation>
    </message>
    <message>
        <source>Uninstallation completed</source>
        <translation>Uninstallation completed</translation>
    </message>
    <message>
        <source>The group %1 of the server&apos;s operators cannot be created</source>
        <translation>The group %1 of the server&apos;s operators cannot be created</translation>
    </message>
</context>
<context>
    <name>u_messages</name>
    <message>
        <source>Error writing to system registry</source>
        <translation>Error writing to system registry</translation>
    </message>
    <message>
        <source>Error writing to disk %1</source>
        <translation>Error writing to disk %1</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Lumora Setup</source>
        <translation>Lumora Setup</translation>
    </message>
</context>
<context>
    <name>u_operators</name>
    <message>
        <source>%1 has another name (a hard link), which is put right only while no Lumora Server uses the database. Close the Lumora Server and install again.</source>
        <translation>%1 has another name (a hard link), which is put right only while no Lumora Server uses the database. Close the Lumora Server and install again.</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link) and cannot be made a file of its own: %2</source>
        <translation>%1 has another name (a hard link) and cannot be made a file of its own: %2</translation>
    </message>
</context>
<context>
    <name>u_setupdb</name>
    <message>
        <source>The database schema script is missing</source>
        <translation>The database schema script is missing</translation>
    </message>
    <message>
        <source>Could not create a database backup</source>
        <translation>Could not create a database backup</translation>
    </message>
    <message>
        <source>Rows that the new database refused were left out:</source>
        <translation>Rows that the new database refused were left out:</translation>
    </message>
    <message>
        <source>The old database is kept as %1</source>
        <translation>The old database is kept as %1</translation>
    </message>
    <message>
        <source>%1 does not belong to root; it is not used</source>
        <translation>%1 does not belong to root; it is not used</translation>
    </message>
    <message>
        <source>The backup %1 was kept, not replaced: %2 fails its integrity check (%3). The backup holds the rows.</source>
        <translation>The backup %1 was kept, not replaced: %2 fails its integrity check (%3). The backup holds the rows.</translation>
    </message>
    <message>
        <source>%1: %2 rows, the backup %3</source>
        <translation>%1: %2 rows, the backup %3</translation>
    </message>
    <message>
        <source>The backup %1 was kept, not replaced: %2 holds fewer rows than the backup (%3). The backup holds those rows.</source>
        <translation>The backup %1 was kept, not replaced: %2 holds fewer rows than the backup (%3). The backup holds those rows.</translation>
    </message>
    <message>
        <source>Files that an interrupted installation left were removed: %1</source>
        <translation>Files that an interrupted installation left were removed: %1</translation>
    </message>
    <message>
        <source>The new database refuses rows that only %1 holds (%2); it was left as it was</source>
        <translation>The new database refuses rows that only %1 holds (%2); it was left as it was</translation>
    </message>
    <message>
        <source>The backup %1 could not be copied back; it holds the database as it was before</source>
        <translation>The backup %1 could not be copied back; it holds the database as it was before</translation>
    </message>
    <message>
        <source>Tables that Lumora did not make were left out of the new database %1: %2</source>
        <translation>Tables that Lumora did not make were left out of the new database %1: %2</translation>
    </message>
</context>
<context>
    <name>u_shared</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
</TS>
