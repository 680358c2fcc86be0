<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>Tflogout</name>
    <message>
        <source>Confirmation</source>
        <translation>Potvrzení</translation>
    </message>
    <message>
        <source>Do you want to logout and pay?</source>
        <translation>Chcete se odhlásit a zaplatit?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ano</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Ne</translation>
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
        <translation>Zadejte heslo:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>Initialization ...</source>
        <translation>Inicializace ...</translation>
    </message>
    <message>
        <source>Shutdown</source>
        <translation>Vypnout</translation>
    </message>
    <message>
        <source>Reboot</source>
        <translation>Restartovat</translation>
    </message>
    <message>
        <source>Log off</source>
        <translation>Odhlásit uživatele</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlásit</translation>
    </message>
    <message>
        <source>* Offline *</source>
        <translation>* Nepřipojeno *</translation>
    </message>
    <message>
        <source>A customer session is running</source>
        <translation>Probíhá relace zákazníka</translation>
    </message>
</context>
<context>
    <name>Tflumoraconfig</name>
    <message>
        <source>Pictures</source>
        <translation>Obrázky</translation>
    </message>
    <message>
        <source> Picture in the background </source>
        <translation> Obrázek na pozadí </translation>
    </message>
    <message>
        <source>Default picture (Windows wallpaper)</source>
        <translation>Výchozí obrázek (tapeta plochy)</translation>
    </message>
    <message>
        <source>Custom:</source>
        <translation>Vlastní:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Procházet</translation>
    </message>
    <message>
        <source> Lumora Server </source>
        <translation> Lumora Server </translation>
    </message>
    <message>
        <source>Autodetect (recomended)</source>
        <translation>Vyhledat automaticky (doporučeno)</translation>
    </message>
    <message>
        <source>Set IP address or name manually:</source>
        <translation>Zadat IP adresu nebo název ručně:</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source> Information window in busy mode </source>
        <translation> Informační okno během relace </translation>
    </message>
    <message>
        <source>Always visible</source>
        <translation>Vždy zobrazeno</translation>
    </message>
    <message>
        <source>Show window via tray icon</source>
        <translation>Zobrazit okno přes ikonu v liště</translation>
    </message>
    <message>
        <source>Always hidden</source>
        <translation>Vždy skryto</translation>
    </message>
    <message>
        <source> Other settings </source>
        <translation> Další nastavení </translation>
    </message>
    <message>
        <source>Show &quot;Start&quot; button</source>
        <translation>Zobrazit tlačítko &quot;Start&quot;</translation>
    </message>
    <message>
        <source>Show &quot;Logout&quot; button</source>
        <translation>Zobrazit tlačítko &quot;Odhlásit&quot;</translation>
    </message>
    <message>
        <source>Show elapsed time</source>
        <translation>Zobrazit uplynulý čas</translation>
    </message>
    <message>
        <source>Show price</source>
        <translation>Zobrazit cenu</translation>
    </message>
    <message>
        <source>Show limit</source>
        <translation>Zobrazit limit</translation>
    </message>
    <message>
        <source>Enable shutdown of the computer</source>
        <translation>Povolit vypnutí počítače</translation>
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
        <translation> Události (nepovinná nastavení) </translation>
    </message>
    <message>
        <source>On login command:</source>
        <translation>Příkaz při přihlášení:</translation>
    </message>
    <message>
        <source>On logout command:</source>
        <translation>Příkaz při odhlášení:</translation>
    </message>
    <message>
        <source>On undo command:</source>
        <translation>Příkaz při zrušení přihlášení:</translation>
    </message>
    <message>
        <source>On pay command:</source>
        <translation>Příkaz při zaplacení:</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Uložit změny</translation>
    </message>
    <message>
        <source>Discard changes</source>
        <translation>Zahodit změny</translation>
    </message>
    <message>
        <source>Lumora Client - configuration</source>
        <translation>Lumora Client - konfigurace</translation>
    </message>
    <message>
        <source>Do you want to save changes?</source>
        <translation>Chcete uložit změny?</translation>
    </message>
    <message>
        <source>Configuration has been saved</source>
        <translation>Konfigurace byla uložena</translation>
    </message>
    <message>
        <source>Reboot the computer now?</source>
        <translation>Restartovat počítač nyní?</translation>
    </message>
    <message>
        <source>Do you want to discard changes?</source>
        <translation>Chcete zahodit změny?</translation>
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
        <translation>Čas:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
    <message>
        <source>Limit:</source>
        <translation>Limit:</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlásit</translation>
    </message>
</context>
<context>
    <name>Tfmessagereceive</name>
    <message>
        <source>Message from: </source>
        <translation>Zpráva od: </translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavřít</translation>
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
    <name>lumora</name>
    <message>
        <source>Can not run the Lumora Client while you are logged on as an administrator</source>
        <translation>Program Lumora Client nelze spustit, když jste přihlášeni jako správce</translation>
    </message>
    <message>
        <source>Logoff and logon as an different user and run the program again</source>
        <translation>Odhlaste se, přihlaste se jako jiný uživatel a spusťte program znovu</translation>
    </message>
    <message>
        <source>Do you want to run the configuration program now?</source>
        <translation>Chcete nyní spustit konfigurační program?</translation>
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
    <name>u_clientconfig</name>
    <message>
        <source>Cannot read the settings file %1: %2</source>
        <translation>Soubor nastavení %1 nelze přečíst: %2</translation>
    </message>
    <message>
        <source>Cannot write the settings file %1: %2</source>
        <translation>Soubor nastavení %1 nelze zapsat: %2</translation>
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
