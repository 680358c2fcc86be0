<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Tflogout</name>
    <message>
        <source>Confirmation</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Do you want to logout and pay?</source>
        <translation>Do you want to logout and pay?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>Tflumora</name>
    <message>
        <source>Lumora</source>
        <translation>Lumora</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Konec</source>
        <translation>Konec</translation>
    </message>
    <message>
        <source>Enter password:</source>
        <translation>Enter password:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Initialization ...</source>
        <translation>Initialization ...</translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation>Shutdown</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>Reboot</translation>
    </message>
    <message>
        <source>Log off</source>
        <translation>Log off</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>* Offline *</source>
        <translation>* Offline *</translation>
    </message>
    <message>
        <source>A customer session is running</source>
        <translation>A customer session is running</translation>
    </message>
</context>
<context>
    <name>Tflumoraconfig</name>
    <message>
        <source>Pictures</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source> Picture in the background </source>
        <translation> Picture in the background </translation>
    </message>
    <message>
        <source>Default picture (Windows wallpaper)</source>
        <translation>Default picture (Windows wallpaper)</translation>
    </message>
    <message>
        <source>Custom:</source>
        <translation>Custom:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source> Lumora Server </source>
        <translation> Lumora Server </translation>
    </message>
    <message>
        <source>Autodetect (recomended)</source>
        <translation>Autodetect (recomended)</translation>
    </message>
    <message>
        <source>Set IP address or name manually:</source>
        <translation>Set IP address or name manually:</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source> Information window in busy mode </source>
        <translation> Information window in busy mode </translation>
    </message>
    <message>
        <source>Always visible</source>
        <translation>Always visible</translation>
    </message>
    <message>
        <source>Show window via tray icon</source>
        <translation>Show window via tray icon</translation>
    </message>
    <message>
        <source>Always hidden</source>
        <translation>Always hidden</translation>
    </message>
    <message>
        <source> Other settings </source>
        <translation> Other settings </translation>
    </message>
    <message>
        <source>Show &quot;Start&quot; button</source>
        <translation>Show &quot;Start&quot; button</translation>
    </message>
    <message>
        <source>Show &quot;Logout&quot; button</source>
        <translation>Show &quot;Logout&quot; button</translation>
    </message>
    <message>
        <source>Show elapsed time</source>
        <translation>Show elapsed time</translation>
    </message>
    <message>
        <source>Show price</source>
        <translation>Show price</translation>
    </message>
    <message>
        <source>Show limit</source>
        <translation>Show limit</translation>
    </message>
    <message>
        <source>Enable shutdown of the computer</source>
        <translation>Enable shutdown of the computer</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>HREF:</source>
        <translation>HREF:</translation>
    </message>
    <message>
        <source> Events (optional settings) </source>
        <translation> Events (optional settings) </translation>
    </message>
    <message>
        <source>On login command:</source>
        <translation>On login command:</translation>
    </message>
    <message>
        <source>On logout command:</source>
        <translation>On logout command:</translation>
    </message>
    <message>
        <source>On undo command:</source>
        <translation>On undo command:</translation>
    </message>
    <message>
        <source>On pay command:</source>
        <translation>On pay command:</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Save changes</translation>
    </message>
    <message>
        <source>Discard changes</source>
        <translation>Discard changes</translation>
    </message>
    <message>
        <source>Lumora Client - configuration</source>
        <translation>Lumora Client - configuration</translation>
    </message>
    <message>
        <source>Do you want to save changes?</source>
        <translation>Do you want to save changes?</translation>
    </message>
    <message>
        <source>Configuration has been saved</source>
        <translation>Configuration has been saved</translation>
    </message>
    <message>
        <source>Reboot the computer now?</source>
        <translation>Reboot the computer now?</translation>
    </message>
    <message>
        <source>Do you want to discard changes?</source>
        <translation>Do you want to discard changes?</translation>
    </message>
</context>
<context>
    <name>Tflumoraout</name>
    <message>
        <source>Lumora</source>
        <translation>Lumora</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
    <message>
        <source>Limit:</source>
        <translation>Limit:</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
</context>
<context>
    <name>Tfmessagereceive</name>
    <message>
        <source>Message from: </source>
        <translation>Message from: </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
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
    <name>lumora</name>
    <message>
        <source>Can not run the Lumora Client while you are logged on as an administrator</source>
        <translation>Can not run the Lumora Client while you are logged on as an administrator</translation>
    </message>
    <message>
        <source>Logoff and logon as an different user and run the program again</source>
        <translation>Logoff and logon as an different user and run the program again</translation>
    </message>
    <message>
        <source>Do you want to run the configuration program now?</source>
        <translation>Do you want to run the configuration program now?</translation>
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
    <name>u_clientconfig</name>
    <message>
        <source>Cannot read the settings file %1: %2</source>
        <translation>Cannot read the settings file %1: %2</translation>
    </message>
    <message>
        <source>Cannot write the settings file %1: %2</source>
        <translation>Cannot write the settings file %1: %2</translation>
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
