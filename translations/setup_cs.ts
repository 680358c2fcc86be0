<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>Tfmain</name>
    <message>
        <source>Lumora setup</source>
        <translation>Instalace Lumora</translation>
    </message>
    <message>
        <source>%1 (version %2)</source>
        <translation>%1 (verze %2)</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Czech</source>
        <translation>Čeština</translation>
    </message>
    <message>
        <source>Install Lumora Server</source>
        <translation>Instalovat Lumora Server</translation>
    </message>
    <message>
        <source>Install Lumora Client</source>
        <translation>Instalovat Lumora Client</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Odinstalovat</translation>
    </message>
    <message>
        <source> Current status </source>
        <translation> Aktuální stav </translation>
    </message>
    <message>
        <source>I accept the terms in the license agreement</source>
        <translation>Souhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>I do not accept the terms in the license agreement</source>
        <translation>Nesouhlasím s podmínkami licenční smlouvy</translation>
    </message>
    <message>
        <source>Company name:</source>
        <translation>Název firmy:</translation>
    </message>
    <message>
        <source>Your password:</source>
        <translation>Vaše heslo:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Potvrzení:</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Konec</translation>
    </message>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zpět</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Další &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Dokončit</translation>
    </message>
    <message>
        <source>Select language</source>
        <translation>Vyberte jazyk</translation>
    </message>
    <message>
        <source>Select installation type</source>
        <translation>Vyberte typ instalace</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Přečtěte si pozorně licenční smlouvu</translation>
    </message>
    <message>
        <source>Company name and operator password</source>
        <translation>Název firmy a heslo obsluhy</translation>
    </message>
    <message>
        <source>Do you want to terminate the setup</source>
        <translation>Chcete ukončit instalaci</translation>
    </message>
    <message>
        <source>To install/uninstall Lumora you must have administrators rights<byte value="xd"/>
Logoff and logon as an administrator and run the setup again<byte value="xd"/>
<byte value="xd"/>
The setup will be terminated now</source>
        <translation>K instalaci a odinstalaci programu Lumora potřebujete práva správce<byte value="xd"/>
Odhlaste se, přihlaste se jako správce a spusťte instalaci znovu<byte value="xd"/>
<byte value="xd"/>
Instalace bude nyní ukončena</translation>
    </message>
    <message>
        <source>Installed Lumora Server (version %1)</source>
        <translation>Nainstalován Lumora Server (verze %1)</translation>
    </message>
    <message>
        <source>Installed Lumora Client</source>
        <translation>Nainstalován Lumora Client</translation>
    </message>
    <message>
        <source>Can not open license agreement</source>
        <translation>Licenční smlouvu nelze otevřít</translation>
    </message>
    <message>
        <source>You must enter company name</source>
        <translation>Musíte zadat název firmy</translation>
    </message>
    <message>
        <source>You must enter password</source>
        <translation>Musíte zadat heslo</translation>
    </message>
    <message>
        <source>Invalid password confirmation</source>
        <translation>Potvrzení hesla nesouhlasí</translation>
    </message>
</context>
<context>
    <name>database</name>
    <message>
        <source>Other users can rename the files in the folder of %1; it is not used</source>
        <translation>Soubory ve složce souboru %1 mohou přejmenovat i jiní uživatelé; soubor se nepoužije</translation>
    </message>
    <message>
        <source>%1 does not belong to root; it is not used</source>
        <translation>%1 nepatří uživateli root; nepoužije se</translation>
    </message>
    <message>
        <source>%1 cannot be made root&apos;s: %2</source>
        <translation>%1 nelze převést na uživatele root: %2</translation>
    </message>
    <message>
        <source>A journal names %1 as the journal of a transaction across several databases; it is not opened</source>
        <translation>Žurnál uvádí %1 jako žurnál transakce přes několik databází; neotevře se</translation>
    </message>
    <message>
        <source>The database holds the view %1; it is not used</source>
        <translation>Databáze obsahuje pohled %1; nepoužije se</translation>
    </message>
    <message>
        <source>The database holds the trigger %1; it is not used</source>
        <translation>Databáze obsahuje trigger %1; nepoužije se</translation>
    </message>
    <message>
        <source>The database holds the virtual table %1; it is not used</source>
        <translation>Databáze obsahuje virtuální tabulku %1; nepoužije se</translation>
    </message>
    <message>
        <source>The database holds %1, which is neither a table nor an index; it is not used</source>
        <translation>Databáze obsahuje %1, což není tabulka ani index; nepoužije se</translation>
    </message>
    <message>
        <source>In the database, %1 is not a plain table; it is not used</source>
        <translation>V databázi není %1 obyčejná tabulka; nepoužije se</translation>
    </message>
    <message>
        <source>In the database, %1 is not as the programs make it; it is not used</source>
        <translation>V databázi není %1 takové, jak je vytvářejí programy; nepoužije se</translation>
    </message>
    <message>
        <source>The database engine fails on the catalog of %1 (signal %2); it is not used</source>
        <translation>Databázový stroj selhává na katalogu souboru %1 (signál %2); soubor se nepoužije</translation>
    </message>
    <message>
        <source>The catalog of %1 cannot be read within %2 seconds; it is not used</source>
        <translation>Katalog souboru %1 nelze přečíst do %2 sekund; soubor se nepoužije</translation>
    </message>
    <message>
        <source>The database engine fails on %1 in its integrity check (signal %2)</source>
        <translation>Databázový stroj selhává při kontrole integrity souboru %1 (signál %2)</translation>
    </message>
    <message>
        <source>The integrity check of %1 does not end within %2 seconds</source>
        <translation>Kontrola integrity souboru %1 neskončí do %2 sekund</translation>
    </message>
    <message>
        <source>%1 is larger than a journal of %2 can be; it is not used</source>
        <translation>%1 je větší, než může být žurnál souboru %2; nepoužije se</translation>
    </message>
</context>
<context>
    <name>dbreason</name>
    <message>
        <source>database or disk is full</source>
        <translation>databáze nebo disk je plný</translation>
    </message>
    <message>
        <source>attempt to write a readonly database</source>
        <translation>do databáze nelze zapisovat, je jen ke čtení</translation>
    </message>
    <message>
        <source>database is locked</source>
        <translation>databáze je zamčená</translation>
    </message>
    <message>
        <source>database table is locked</source>
        <translation>tabulka databáze je zamčená</translation>
    </message>
    <message>
        <source>file is encrypted or is not a database</source>
        <translation>soubor je zašifrován jiným heslem nebo to není databáze</translation>
    </message>
    <message>
        <source>file is not a database</source>
        <translation>soubor není databáze</translation>
    </message>
    <message>
        <source>disk I/O error</source>
        <translation>chyba čtení nebo zápisu na disk</translation>
    </message>
    <message>
        <source>unable to open database file</source>
        <translation>databázový soubor nelze otevřít</translation>
    </message>
    <message>
        <source>database disk image is malformed</source>
        <translation>databázový soubor je poškozený</translation>
    </message>
</context>
<context>
    <name>operators</name>
    <message>
        <source>Users who are not operators can change these files:
%1

They are not used until you remove them or let only root and the group %2 change them.</source>
        <translation>Tyto soubory mohou měnit uživatelé, kteří nejsou operátory:
%1

Nepoužijí se, dokud je neodstraníte nebo dokud je nebude smět měnit jen root a skupina %2.</translation>
    </message>
</context>
<context>
    <name>qkutils</name>
    <message>
        <source>Hexadecimal conversion error</source>
        <translation>Chyba převodu šestnáctkového čísla</translation>
    </message>
    <message>
        <source>Cannot write file %1: %2</source>
        <translation>Soubor %1 nelze zapsat: %2</translation>
    </message>
</context>
<context>
    <name>qkwinnt</name>
    <message>
        <source>Confirm</source>
        <translation>Potvrzení</translation>
    </message>
</context>
<context>
    <name>safefile</name>
    <message>
        <source>%1 is a symbolic link, not a file of its own; it is not used</source>
        <translation>%1 je symbolický odkaz, ne samostatný soubor; nepoužije se</translation>
    </message>
    <message>
        <source>%1 is not a regular file; it is not used</source>
        <translation>%1 není obyčejný soubor; nepoužije se</translation>
    </message>
    <message>
        <source>%1 cannot be opened</source>
        <translation>%1 nelze otevřít</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link), which &quot;find / -xdev -samefile %1&quot; finds; it is not used</source>
        <translation>%1 má ještě jiné jméno (pevný odkaz), které najde příkaz &quot;find / -xdev -samefile %1&quot;; nepoužije se</translation>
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
        <translation>Instalace byla dokončena<byte value="xd"/>
<byte value="xd"/>
Nezapomeňte povolit komunikaci na portu %1 (TCP+UDP)<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>You must have a NON-ADMINISTRATOR user account for using of the software<byte value="xd"/>
<byte value="xd"/>
</source>
        <translation>K používání programu musíte mít uživatelský účet BEZ práv správce<byte value="xd"/>
<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Reboot the computer now?</source>
        <translation>Restartovat počítač nyní?</translation>
    </message>
    <message>
        <source>Uninstallation completed</source>
        <translation>Odinstalace byla dokončena</translation>
    </message>
    <message>
        <source>The group %1 of the server&apos;s operators cannot be created</source>
        <translation>Skupinu %1 operátorů serveru nelze vytvořit</translation>
    </message>
</context>
<context>
    <name>u_messages</name>
    <message>
        <source>Error writing to system registry</source>
        <translation>Chyba zápisu do systémového registru</translation>
    </message>
    <message>
        <source>Error writing to disk %1</source>
        <translation>Chyba zápisu na disk %1</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informace</translation>
    </message>
    <message>
        <source>Lumora Setup</source>
        <translation>Instalace Lumora</translation>
    </message>
</context>
<context>
    <name>u_operators</name>
    <message>
        <source>%1 has another name (a hard link), which is put right only while no Lumora Server uses the database. Close the Lumora Server and install again.</source>
        <translation>%1 má ještě jiné jméno (pevný odkaz), což lze napravit jen tehdy, když databázi nepoužívá žádný Lumora Server. Ukončete Lumora Server a instalujte znovu.</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link) and cannot be made a file of its own: %2</source>
        <translation>%1 má ještě jiné jméno (pevný odkaz) a nelze z něj udělat samostatný soubor: %2</translation>
    </message>
</context>
<context>
    <name>u_setupdb</name>
    <message>
        <source>The database schema script is missing</source>
        <translation>Chybí skript schématu databáze</translation>
    </message>
    <message>
        <source>Could not create a database backup</source>
        <translation>Zálohu databáze se nepodařilo vytvořit</translation>
    </message>
    <message>
        <source>Rows that the new database refused were left out:</source>
        <translation>Řádky, které nová databáze odmítla, byly vynechány:</translation>
    </message>
    <message>
        <source>The old database is kept as %1</source>
        <translation>Původní databáze je uložena jako %1</translation>
    </message>
    <message>
        <source>%1 does not belong to root; it is not used</source>
        <translation>%1 nepatří uživateli root; nepoužije se</translation>
    </message>
    <message>
        <source>The backup %1 was kept, not replaced: %2 fails its integrity check (%3). The backup holds the rows.</source>
        <translation>Záloha %1 byla ponechána a nebyla nahrazena: %2 neprošla kontrolou integrity (%3). Řádky obsahuje záloha.</translation>
    </message>
    <message>
        <source>%1: %2 rows, the backup %3</source>
        <translation>%1: %2 řádků, záloha %3</translation>
    </message>
    <message>
        <source>The backup %1 was kept, not replaced: %2 holds fewer rows than the backup (%3). The backup holds those rows.</source>
        <translation>Záloha %1 byla ponechána a nebyla nahrazena: %2 obsahuje méně řádků než záloha (%3). Tyto řádky obsahuje záloha.</translation>
    </message>
    <message>
        <source>Files that an interrupted installation left were removed: %1</source>
        <translation>Soubory, které zanechala přerušená instalace, byly odstraněny: %1</translation>
    </message>
    <message>
        <source>The new database refuses rows that only %1 holds (%2); it was left as it was</source>
        <translation>Nová databáze odmítá řádky, které obsahuje jen %1 (%2); databáze zůstala beze změny</translation>
    </message>
    <message>
        <source>The backup %1 could not be copied back; it holds the database as it was before</source>
        <translation>Zálohu %1 nelze zkopírovat zpět; obsahuje databázi v původním stavu</translation>
    </message>
    <message>
        <source>Tables that Lumora did not make were left out of the new database %1: %2</source>
        <translation>Tabulky, které nevytvořila Lumora, byly z nové databáze %1 vynechány: %2</translation>
    </message>
</context>
<context>
    <name>u_shared</name>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
</context>
</TS>
