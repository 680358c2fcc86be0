<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>Tfbill</name>
    <message>
        <source>Item</source>
        <translation>Položka</translation>
    </message>
    <message>
        <source>Nr.</source>
        <translation>Počet</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Cena</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Celkem</translation>
    </message>
    <message>
        <source>Computer:</source>
        <translation>Počítač:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Čas:</translation>
    </message>
    <message>
        <source>Limit:</source>
        <translation>Limit:</translation>
    </message>
    <message>
        <source>Discount:</source>
        <translation>Sleva:</translation>
    </message>
    <message>
        <source>Print (BW):</source>
        <translation>Tisk (ČB):</translation>
    </message>
    <message>
        <source>Print (Color):</source>
        <translation>Tisk (barevně):</translation>
    </message>
    <message>
        <source>Prepaid cards:</source>
        <translation>Předplacené karty:</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Změnit</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlásit</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Zpět</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Přidat</translation>
    </message>
    <message>
        <source>Subtract</source>
        <translation>Odebrat</translation>
    </message>
    <message>
        <source>Abbrev.</source>
        <translation>Zkratka</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Počet</translation>
    </message>
    <message>
        <source>Merge bills</source>
        <translation>Sloučit účty</translation>
    </message>
    <message>
        <source>Pay</source>
        <translation>Zaplatit</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Celkem:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
</context>
<context>
    <name>Tfbillsmerge</name>
    <message>
        <source>Merge two bills</source>
        <translation>Sloučit dva účty</translation>
    </message>
    <message>
        <source>Select bill:</source>
        <translation>Vyberte účet:</translation>
    </message>
</context>
<context>
    <name>Tfcardnew</name>
    <message>
        <source>New prepaid card</source>
        <translation>Nová předplacená karta</translation>
    </message>
    <message>
        <source>Card number:</source>
        <translation>Číslo karty:</translation>
    </message>
    <message>
        <source>Card type:</source>
        <translation>Typ karty:</translation>
    </message>
    <message>
        <source>Holder:</source>
        <translation>Držitel:</translation>
    </message>
    <message>
        <source>Note:</source>
        <translation>Poznámka:</translation>
    </message>
    <message>
        <source>Add on bill:</source>
        <translation>Přidat na účet:</translation>
    </message>
    <message>
        <source>The bill is no longer open.</source>
        <translation>Účet již není otevřený.</translation>
    </message>
</context>
<context>
    <name>Tfcards</name>
    <message>
        <source>Card number</source>
        <translation>Číslo karty</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Vytvořeno</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Kredit</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Zůstatek</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Držitel</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Poznámka</translation>
    </message>
    <message>
        <source>Prepaid cards</source>
        <translation>Předplacené karty</translation>
    </message>
    <message>
        <source>New card</source>
        <translation>Nová karta</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavřít</translation>
    </message>
</context>
<context>
    <name>Tfconfig</name>
    <message>
        <source>Cannot perform this operation on an empty dataset</source>
        <translation>Tuto operaci nelze provést s prázdnou tabulkou</translation>
    </message>
    <message>
        <source>&apos;%s&apos; is not a valid integer value</source>
        <translation>&apos;%s&apos; není platné celé číslo</translation>
    </message>
    <message>
        <source>&apos;%s&apos; is not a valid number</source>
        <translation>&apos;%s&apos; není platné číslo</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Kategorie</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>Položka</translation>
    </message>
    <message>
        <source>Abbrev.</source>
        <translation>Zkratka</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfigurace</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>Obecné</translation>
    </message>
    <message>
        <source>Price policy</source>
        <translation>Cenová politika</translation>
    </message>
    <message>
        <source>Discounts</source>
        <translation>Slevy</translation>
    </message>
    <message>
        <source>Billing</source>
        <translation>Účtování</translation>
    </message>
    <message>
        <source>Price list</source>
        <translation>Ceník</translation>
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
        <source>Enable &quot;Undo&quot; function</source>
        <translation>Povolit funkci &quot;Zpět&quot;</translation>
    </message>
    <message>
        <source>Only current user name in review</source>
        <translation>V přehledech jen jméno přihlášeného uživatele</translation>
    </message>
    <message>
        <source>Require password for reviews</source>
        <translation>Vyžadovat heslo pro přehledy</translation>
    </message>
    <message>
        <source>Registered customers (it is required e.g. in Italy)</source>
        <translation>Registrovaní zákazníci (vyžadováno např. v Itálii)</translation>
    </message>
    <message>
        <source>Company:</source>
        <translation>Firma:</translation>
    </message>
    <message>
        <source>Free minutes:</source>
        <translation>Minut zdarma:</translation>
    </message>
    <message>
        <source>Minimum minutes:</source>
        <translation>Minimum minut:</translation>
    </message>
    <message>
        <source>and then count every</source>
        <translation>a poté účtovat každých</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minut</translation>
    </message>
    <message>
        <source>Price rounding:</source>
        <translation>Zaokrouhlení ceny:</translation>
    </message>
    <message>
        <source> Price policy </source>
        <translation> Cenová politika </translation>
    </message>
    <message>
        <source>All day long same price per hour:</source>
        <translation>Celý den stejná cena za hodinu:</translation>
    </message>
    <message>
        <source>Price depends on elapsed time</source>
        <translation>Cena podle uplynulého času</translation>
    </message>
    <message>
        <source>Price depends on time of day</source>
        <translation>Cena podle denní doby</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Přidat</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Smazat</translation>
    </message>
    <message>
        <source>Price depends on elapsed time:</source>
        <translation>Cena podle uplynulého času:</translation>
    </message>
    <message>
        <source>Price depends on time of day:</source>
        <translation>Cena podle denní doby:</translation>
    </message>
    <message>
        <source> Printed pages </source>
        <translation> Tištěné stránky </translation>
    </message>
    <message>
        <source>Automatically charge for printed pages</source>
        <translation>Automaticky účtovat tištěné stránky</translation>
    </message>
    <message>
        <source>Price per page (BW):</source>
        <translation>Cena za stránku (ČB):</translation>
    </message>
    <message>
        <source>Price per page (Color):</source>
        <translation>Cena za stránku (barevně):</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Popis</translation>
    </message>
    <message>
        <source>Minutes</source>
        <translation>Minuty</translation>
    </message>
    <message>
        <source> Sole discounts </source>
        <translation> Slevy </translation>
    </message>
    <message>
        <source> Prepaid cards </source>
        <translation> Předplacené karty </translation>
    </message>
    <message>
        <source> Settings </source>
        <translation> Nastavení </translation>
    </message>
    <message>
        <source>Use VAT</source>
        <translation>Používat DPH</translation>
    </message>
    <message>
        <source>VAT rate 1:</source>
        <translation>Sazba DPH 1:</translation>
    </message>
    <message>
        <source>VAT rate 2:</source>
        <translation>Sazba DPH 2:</translation>
    </message>
    <message>
        <source>Use dual currencies</source>
        <translation>Používat dvě měny</translation>
    </message>
    <message>
        <source>Second currency:</source>
        <translation>Druhá měna:</translation>
    </message>
    <message>
        <source>Exchange rate:</source>
        <translation>Kurz:</translation>
    </message>
    <message>
        <source>Rounding:</source>
        <translation>Zaokrouhlení:</translation>
    </message>
    <message>
        <source>VAT code:</source>
        <translation>Označení DPH:</translation>
    </message>
    <message>
        <source>Computer:</source>
        <translation>Počítač:</translation>
    </message>
    <message>
        <source>Print (BW):</source>
        <translation>Tisk (ČB):</translation>
    </message>
    <message>
        <source>Print (Color):</source>
        <translation>Tisk (barevně):</translation>
    </message>
    <message>
        <source> Receipt </source>
        <translation> Účtenka </translation>
    </message>
    <message>
        <source>Header:</source>
        <translation>Záhlaví:</translation>
    </message>
    <message>
        <source>Footer:</source>
        <translation>Zápatí:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Náhled</translation>
    </message>
    <message>
        <source>Font:</source>
        <translation>Písmo:</translation>
    </message>
    <message>
        <source>pt</source>
        <translation>b.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Upravit</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>Smazat záznam?</translation>
    </message>
</context>
<context>
    <name>Tfedititem</name>
    <message>
        <source>Item</source>
        <translation>Položka</translation>
    </message>
    <message>
        <source>Item name:</source>
        <translation>Název položky:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Množství:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Celkem:</translation>
    </message>
</context>
<context>
    <name>Tfexport</name>
    <message>
        <source>Text File (*.TXT)</source>
        <translation>Textový soubor (*.TXT)</translation>
    </message>
    <message>
        <source>Comma Separated Values (*.CSV)</source>
        <translation>Hodnoty oddělené čárkami (*.CSV)</translation>
    </message>
    <message>
        <source>Hyper Text Markup Language (*.HTM)</source>
        <translation>Stránka HTML (*.HTM)</translation>
    </message>
    <message>
        <source>Excel Sheet (*.XLS)</source>
        <translation>Sešit Excel (*.XLS)</translation>
    </message>
    <message>
        <source>Bitmap File (*.BMP)</source>
        <translation>Obrázek BMP (*.BMP)</translation>
    </message>
    <message>
        <source>Windows Meta File (*.WMF)</source>
        <translation>Metasoubor Windows (*.WMF)</translation>
    </message>
    <message>
        <source>Enhanced Windows Meta File (*.EMF)</source>
        <translation>Rozšířený metasoubor Windows (*.EMF)</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Export:</source>
        <translation>Export:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Procházet</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Název souboru:</translation>
    </message>
    <message>
        <source> File format </source>
        <translation> Formát souboru </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
</context>
<context>
    <name>Tfmenuitem</name>
    <message>
        <source>Edit item</source>
        <translation>Upravit položku</translation>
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
        <source>Category:</source>
        <translation>Kategorie:</translation>
    </message>
    <message>
        <source>Item name:</source>
        <translation>Název položky:</translation>
    </message>
    <message>
        <source>Abbreviation:</source>
        <translation>Zkratka:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
    <message>
        <source>VAT:</source>
        <translation>DPH:</translation>
    </message>
</context>
<context>
    <name>Tfpay</name>
    <message>
        <source>The bill is no longer open.</source>
        <translation>Účet již není otevřený.</translation>
    </message>
    <message>
        <source>The computer must be logged off before payment.</source>
        <translation>Před zaplacením musí být počítač odhlášen.</translation>
    </message>
    <message>
        <source>The receipt could not be printed.</source>
        <translation>Účtenku se nepodařilo vytisknout.</translation>
    </message>
    <message>
        <source>Pay</source>
        <translation>Zaplatit</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Celkem:</translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation>Spropitné:</translation>
    </message>
    <message>
        <source>Cash:</source>
        <translation>Hotově:</translation>
    </message>
    <message>
        <source>Return:</source>
        <translation>Vrátit:</translation>
    </message>
    <message>
        <source>Print receipt</source>
        <translation>Tisknout účtenku</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>The amount of the bill is too large to be paid.</source>
        <translation>Částka účtu je příliš vysoká na zaplacení.</translation>
    </message>
    <message>
        <source>The payment of the bill %1</source>
        <translation>Platbu účtu %1</translation>
    </message>
    <message>
        <source>The bill stays open.</source>
        <translation>Účet zůstává otevřený.</translation>
    </message>
</context>
<context>
    <name>Tfprint</name>
    <message>
        <source>Print setup</source>
        <translation>Nastavení tisku</translation>
    </message>
    <message>
        <source> Printer for general print </source>
        <translation> Tiskárna pro běžný tisk </translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Vlastnosti</translation>
    </message>
    <message>
        <source> Printer for receipt print </source>
        <translation> Tiskárna pro tisk účtenek </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
</context>
<context>
    <name>Tfreceipt</name>
    <message>
        <source>Receipt preview</source>
        <translation>Náhled účtenky</translation>
    </message>
    <message>
        <source>Print setup</source>
        <translation>Nastavení tisku</translation>
    </message>
    <message>
        <source>Test print</source>
        <translation>Zkušební tisk</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Tfreview</name>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
    <message>
        <source>Working on the report: %1 rows</source>
        <translation>Zpracování přehledu: %1 řádků</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Přehledy</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Tisk</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Total customers:</source>
        <translation>Zákazníků celkem:</translation>
    </message>
    <message>
        <source>Total sales:</source>
        <translation>Tržby celkem:</translation>
    </message>
    <message>
        <source>Avg. customers:</source>
        <translation>Prům. zákazníků:</translation>
    </message>
    <message>
        <source>Avg. sales:</source>
        <translation>Prům. tržba:</translation>
    </message>
    <message>
        <source>Avg. price:</source>
        <translation>Prům. cena:</translation>
    </message>
    <message>
        <source>Avg. time:</source>
        <translation>Prům. čas:</translation>
    </message>
    <message>
        <source>Items:</source>
        <translation>Položky:</translation>
    </message>
    <message>
        <source>Cancel bill</source>
        <translation>Stornovat účet</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Sales</source>
        <translation>Tržby</translation>
    </message>
    <message>
        <source>The printer could not start the document.</source>
        <translation>Tiskárna nemohla zahájit tisk dokumentu.</translation>
    </message>
    <message>
        <source>Customers</source>
        <translation>Zákazníci</translation>
    </message>
    <message>
        <source>Total time</source>
        <translation>Celkový čas</translation>
    </message>
    <message>
        <source>Avg. price</source>
        <translation>Prům. cena</translation>
    </message>
    <message>
        <source>Avg. time</source>
        <translation>Prům. čas</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>Uživatel</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Počítač</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Přihlášení</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlášení</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Čas</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Cena</translation>
    </message>
    <message>
        <source>Dis.</source>
        <translation>Sl.</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Poznámka</translation>
    </message>
    <message>
        <source>Bill no.</source>
        <translation>Č. účtu</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Celkem</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>Položka</translation>
    </message>
    <message>
        <source>Price/unit</source>
        <translation>Cena/ks</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Počet</translation>
    </message>
    <message>
        <source>VAT</source>
        <translation>DPH</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Množství</translation>
    </message>
    <message>
        <source>Customer&apos;s name</source>
        <translation>Jméno zákazníka</translation>
    </message>
    <message>
        <source>Computers - Daily review</source>
        <translation>Počítače - denně</translation>
    </message>
    <message>
        <source>Computers - Detailed review</source>
        <translation>Počítače - podrobně</translation>
    </message>
    <message>
        <source>Computers - Chart</source>
        <translation>Počítače - graf</translation>
    </message>
    <message>
        <source>Sales - Daily review</source>
        <translation>Tržby - denně</translation>
    </message>
    <message>
        <source>Sales - Detailed review</source>
        <translation>Tržby - podrobně</translation>
    </message>
    <message>
        <source>Sales - Chart</source>
        <translation>Tržby - graf</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Souhrn</translation>
    </message>
    <message>
        <source>Registered customers</source>
        <translation>Registrovaní zákazníci</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Uživatel:</translation>
    </message>
    <message>
        <source>Time from:</source>
        <translation>Čas od:</translation>
    </message>
    <message>
        <source>Time to:</source>
        <translation>Čas do:</translation>
    </message>
    <message>
        <source>Computers:</source>
        <translation>Počítače:</translation>
    </message>
    <message>
        <source>Other goods:</source>
        <translation>Ostatní zboží:</translation>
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
    <name>dm_lumorasrv</name>
    <message>
        <source>%1 was not stored in the database %2: %3</source>
        <translation>%1 se nepodařilo uložit do databáze %2: %3</translation>
    </message>
    <message>
        <source>Database: %1</source>
        <translation>Databáze: %1</translation>
    </message>
</context>
<context>
    <name>f_about</name>
    <message>
        <source>About ...</source>
        <translation>O programu ...</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Verze</translation>
    </message>
    <message>
        <source>Internet café management: sessions, bills, prepaid cards and reports.</source>
        <translation>Správa internetové kavárny: relace, účty, předplacené karty a přehledy.</translation>
    </message>
    <message>
        <source>E-mail:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>Web:</source>
        <translation>Web:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>f_computer</name>
    <message>
        <source>Computer:</source>
        <translation>Počítač:</translation>
    </message>
    <message>
        <source>Discount:</source>
        <translation>Sleva:</translation>
    </message>
    <message>
        <source> Registered customers </source>
        <translation> Registrovaní zákazníci </translation>
    </message>
    <message>
        <source>Customer&apos;s name:</source>
        <translation>Jméno zákazníka:</translation>
    </message>
    <message>
        <source> Limit </source>
        <translation> Limit </translation>
    </message>
    <message>
        <source>No limit</source>
        <translation>Bez limitu</translation>
    </message>
    <message>
        <source>Time limit</source>
        <translation>Časový limit</translation>
    </message>
    <message>
        <source>Price limit</source>
        <translation>Cenový limit</translation>
    </message>
    <message>
        <source>Limit by the balance on the prepaid card</source>
        <translation>Limit podle zůstatku na předplacené kartě</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minut</translation>
    </message>
    <message>
        <source> Prepaid cards </source>
        <translation> Předplacené karty </translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Přidat</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Odebrat</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
</context>
<context>
    <name>f_database</name>
    <message>
        <source>Database</source>
        <translation>Databáze</translation>
    </message>
    <message>
        <source>Delete all data</source>
        <translation>Smazat všechna data</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavřít</translation>
    </message>
    <message>
        <source>The backup copy of the database could not be made; no data has been deleted.</source>
        <translation>Záložní kopii databáze se nepodařilo vytvořit; žádná data nebyla smazána.</translation>
    </message>
    <message>
        <source>Backup: %1</source>
        <translation>Záloha: %1</translation>
    </message>
</context>
<context>
    <name>f_lumoraserver</name>
    <message>
        <source>Lumora Server</source>
        <translation>Lumora Server</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Jazyk</translation>
    </message>
    <message>
        <source>Computers</source>
        <translation>Počítače</translation>
    </message>
    <message>
        <source>Bills</source>
        <translation>Účty</translation>
    </message>
    <message>
        <source>Waiting for client connection ...</source>
        <translation>Čekání na připojení stanic ...</translation>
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
        <source>Login</source>
        <translation>Přihlásit</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlásit</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Změnit</translation>
    </message>
    <message>
        <source>Bill</source>
        <translation>Účet</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Přesunout</translation>
    </message>
    <message>
        <source>Switch</source>
        <translation>Prohodit</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Zpráva</translation>
    </message>
    <message>
        <source>New bill</source>
        <translation>Nový účet</translation>
    </message>
    <message>
        <source>Prepaid</source>
        <translation>Karty</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Přehledy</translation>
    </message>
    <message>
        <source>Control panel</source>
        <translation>Ovládání</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Nastavení</translation>
    </message>
    <message>
        <source>Print setup</source>
        <translation>Nastavení tisku</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Konfigurace</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Změna hesla</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Databáze</translation>
    </message>
    <message>
        <source>Price calculation test</source>
        <translation>Test výpočtu ceny</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>O programu ...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Odebrat</translation>
    </message>
    <message>
        <source>Logoff</source>
        <translation>Odhlásit uživatele</translation>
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
        <source>Sleep</source>
        <translation>Uspat</translation>
    </message>
    <message>
        <source>Wake up</source>
        <translation>Probudit</translation>
    </message>
    <message>
        <source>Shutdown all</source>
        <translation>Vypnout vše</translation>
    </message>
    <message>
        <source>Reboot all</source>
        <translation>Restartovat vše</translation>
    </message>
    <message>
        <source>Sleep all</source>
        <translation>Uspat vše</translation>
    </message>
    <message>
        <source>Wake up all</source>
        <translation>Probudit vše</translation>
    </message>
    <message>
        <source>Computer maintenance</source>
        <translation>Údržba počítače</translation>
    </message>
    <message>
        <source>All computers maintenance</source>
        <translation>Údržba všech počítačů</translation>
    </message>
    <message>
        <source>The port %1 cannot be used: %2</source>
        <translation>Port %1 nelze použít: %2</translation>
    </message>
    <message>
        <source>The console ends without having stored everything.</source>
        <translation>Konzole končí, aniž by bylo vše uloženo.</translation>
    </message>
</context>
<context>
    <name>f_messagesend</name>
    <message>
        <source>Send message</source>
        <translation>Odeslat zprávu</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>Computers:</source>
        <translation>Počítače:</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Vše</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Nic</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Odeslat</translation>
    </message>
    <message>
        <source>The message is too long: a message can hold at most %1 bytes.</source>
        <translation>Zpráva je příliš dlouhá: může mít nejvýše %1 bajtů.</translation>
    </message>
</context>
<context>
    <name>f_move</name>
    <message>
        <source>Move guest</source>
        <translation>Přesunout zákazníka</translation>
    </message>
    <message>
        <source>From computer:</source>
        <translation>Z počítače:</translation>
    </message>
    <message>
        <source>To computer:</source>
        <translation>Na počítač:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The move of the session from %1 to %2</source>
        <translation>Přesun sezení z %1 na %2</translation>
    </message>
    <message>
        <source>The session stays on %1.</source>
        <translation>Sezení zůstává na %1.</translation>
    </message>
</context>
<context>
    <name>f_password</name>
    <message>
        <source>Enter password</source>
        <translation>Zadejte heslo</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Heslo:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>f_passwordchange</name>
    <message>
        <source>Change password</source>
        <translation>Změna hesla</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>Nové heslo:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Potvrzení:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>f_pricetest</name>
    <message>
        <source>Price calculation test</source>
        <translation>Test výpočtu ceny</translation>
    </message>
    <message>
        <source>Date from:</source>
        <translation>Datum od:</translation>
    </message>
    <message>
        <source>Time from:</source>
        <translation>Čas od:</translation>
    </message>
    <message>
        <source>Number of minutes:</source>
        <translation>Počet minut:</translation>
    </message>
    <message>
        <source>Calculate</source>
        <translation>Vypočítat</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Cena:</translation>
    </message>
</context>
<context>
    <name>f_switch</name>
    <message>
        <source>Switch guests</source>
        <translation>Prohodit zákazníky</translation>
    </message>
    <message>
        <source>Computer 1:</source>
        <translation>Počítač 1:</translation>
    </message>
    <message>
        <source>Computer 2:</source>
        <translation>Počítač 2:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The switch of the sessions of %1 and %2</source>
        <translation>Prohození sezení %1 a %2</translation>
    </message>
    <message>
        <source>Both sessions stay where they were.</source>
        <translation>Obě sezení zůstávají, kde byla.</translation>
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
    <name>u_backupcopy</name>
    <message>
        <source>%1 could not be read</source>
        <translation>%1 nelze přečíst</translation>
    </message>
</context>
<context>
    <name>u_computerlist</name>
    <message>
        <source>Everything is stored in the database %1 again.</source>
        <translation>Vše je opět uloženo v databázi %1.</translation>
    </message>
    <message>
        <source>The state of computer %1</source>
        <translation>Stav počítače %1</translation>
    </message>
    <message>
        <source>The console stores it as soon as the database takes it.</source>
        <translation>Konzole jej uloží, jakmile to databáze dovolí.</translation>
    </message>
    <message>
        <source>Not stored in the database %1 (%2): the state of %3.</source>
        <translation>Neuloženo v databázi %1 (%2): stav %3.</translation>
    </message>
    <message>
        <source>Login refused, the station stays locked: %1.</source>
        <translation>Přihlášení odmítnuto, stanice zůstává zamčená: %1.</translation>
    </message>
    <message>
        <source>The console keeps trying to store it.</source>
        <translation>Konzole se je stále pokouší uložit.</translation>
    </message>
    <message>
        <source>The stored state of computer %1 does not say in which UTC offset its times were taken: they were read as times of %2, the offset at its latest time %3; the offset now is %4.</source>
        <translation>Uložený stav počítače %1 neříká, v jakém posunu od UTC byly jeho časy zaznamenány: byly načteny jako časy v %2, posunu v jeho posledním čase %3; nyní platí posun %4.</translation>
    </message>
</context>
<context>
    <name>u_consoleforms</name>
    <message>
        <source>Cancel</source>
        <translation>Zrušit</translation>
    </message>
</context>
<context>
    <name>u_messages</name>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informace</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Potvrzení</translation>
    </message>
    <message>
        <source>First you must define some prepaid card in Configuration</source>
        <translation>Nejprve musíte v Konfiguraci nadefinovat nějakou předplacenou kartu</translation>
    </message>
    <message>
        <source>Add prepaid card</source>
        <translation>Přidat předplacenou kartu</translation>
    </message>
    <message>
        <source>Enter card number:</source>
        <translation>Zadejte číslo karty:</translation>
    </message>
    <message>
        <source>Card number %s is already assigned to computer %s</source>
        <translation>Karta číslo %s je již přiřazena k počítači %s</translation>
    </message>
    <message>
        <source>Invalid card number</source>
        <translation>Neplatné číslo karty</translation>
    </message>
    <message>
        <source>%s (Balance: %d)</source>
        <translation>%s (zůstatek: %d)</translation>
    </message>
    <message>
        <source>%s (Balance: %d / used: %d)</source>
        <translation>%s (zůstatek: %d / čerpáno: %d)</translation>
    </message>
    <message>
        <source>The computer must be logged off before payment<byte value="xd"/>
Do you want to continue and log the computer off?</source>
        <translation>Před zaplacením musí být počítač odhlášen<byte value="xd"/>
Chcete pokračovat a počítač odhlásit?</translation>
    </message>
    <message>
        <source>Do you really want to cancel the bill &quot;%s&quot;?</source>
        <translation>Opravdu chcete stornovat účet &quot;%s&quot;?</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Stornováno</translation>
    </message>
    <message>
        <source>Do you want to remove the item &quot;%s&quot;<byte value="xd"/>
from the bill &quot;%s&quot;?</source>
        <translation>Chcete odebrat položku &quot;%s&quot;<byte value="xd"/>
z účtu &quot;%s&quot;?</translation>
    </message>
    <message>
        <source>Company name<byte value="xd"/>
Address<byte value="xd"/>
Web / Phone<byte value="xd"/>
IN: xxxxxxxx   TIN: xxxxxxxxxx</source>
        <translation>Název firmy<byte value="xd"/>
Adresa<byte value="xd"/>
Web / Telefon<byte value="xd"/>
IČ: xxxxxxxx   DIČ: xxxxxxxxxx</translation>
    </message>
    <message>
        <source>VAT</source>
        <translation>DPH</translation>
    </message>
    <message>
        <source>Qty</source>
        <translation>Množ.</translation>
    </message>
    <message>
        <source>Price/unit</source>
        <translation>Cena/ks</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>receipt column</comment>
        <translation>Celkem</translation>
    </message>
    <message>
        <source>Amount due</source>
        <translation>K úhradě</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Základ</translation>
    </message>
    <message>
        <source>VAT rate</source>
        <translation>Sazba DPH</translation>
    </message>
    <message>
        <source>Paid</source>
        <translation>Zaplaceno</translation>
    </message>
    <message>
        <source>Cash</source>
        <translation>Hotově</translation>
    </message>
    <message>
        <source>Thank you for your visit</source>
        <translation>Děkujeme za Vaši návštěvu</translation>
    </message>
    <message>
        <source>Computed by Lumora Server %s</source>
        <translation>Vypočteno programem Lumora Server %s</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>report sum row</comment>
        <translation>Celkem</translation>
    </message>
    <message>
        <source>Avg.</source>
        <translation>Prům.</translation>
    </message>
    <message>
        <source>Enter item name</source>
        <translation>Zadejte název položky</translation>
    </message>
    <message>
        <source>Price must be greater than 0</source>
        <translation>Cena musí být větší než 0</translation>
    </message>
    <message>
        <source>Do you want to delete item<byte value="xd"/>
%s ?</source>
        <translation>Chcete smazat položku<byte value="xd"/>
%s ?</translation>
    </message>
    <message>
        <source>*Create new bill*</source>
        <translation>*Vytvořit nový účet*</translation>
    </message>
    <message>
        <source>Bill &quot;%s&quot;</source>
        <translation>Účet &quot;%s&quot;</translation>
    </message>
    <message>
        <source>Bill &quot;%s&quot; already exists</source>
        <translation>Účet &quot;%s&quot; již existuje</translation>
    </message>
    <message>
        <source>&quot;%s&quot; is name of computer</source>
        <translation>&quot;%s&quot; je název počítače</translation>
    </message>
    <message>
        <source>Enter bill name</source>
        <translation>Zadejte název účtu</translation>
    </message>
    <message>
        <source>Bill name</source>
        <translation>Název účtu</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>bill window sum</comment>
        <translation>Celkem</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>Internet</translation>
    </message>
    <message>
        <source>Tisk (ČB)</source>
        <translation>Tisk (ČB)</translation>
    </message>
    <message>
        <source>Tisk (Barevně)</source>
        <translation>Tisk (Barevně)</translation>
    </message>
    <message>
        <source>Espresso</source>
        <translation>Espresso</translation>
    </message>
    <message>
        <source>Export has been successful</source>
        <translation>Export proběhl úspěšně</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Export se nezdařil</translation>
    </message>
    <message>
        <source>File already exists<byte value="xd"/>
Overwrite?</source>
        <translation>Soubor již existuje<byte value="xd"/>
Přepsat?</translation>
    </message>
    <message>
        <source>All bills must be closed and paid before deleting data</source>
        <translation>Před smazáním dat musí být všechny účty uzavřeny a zaplaceny</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all data?</source>
        <translation>Opravdu chcete smazat všechna data?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all data?<byte value="xd"/>
You can not take this operation back!</source>
        <translation>Opravdu chcete smazat všechna data?<byte value="xd"/>
Tuto operaci nelze vrátit zpět!</translation>
    </message>
    <message>
        <source>Text files</source>
        <translation>Textové soubory</translation>
    </message>
    <message>
        <source>CSV files</source>
        <translation>Soubory CSV</translation>
    </message>
    <message>
        <source>HTML files</source>
        <translation>Soubory HTML</translation>
    </message>
    <message>
        <source>MS Excel sheets</source>
        <translation>Sešity MS Excel</translation>
    </message>
    <message>
        <source>Bitmap files</source>
        <translation>Obrázky BMP</translation>
    </message>
    <message>
        <source>WMF files</source>
        <translation>Soubory WMF</translation>
    </message>
    <message>
        <source>EMF files</source>
        <translation>Soubory EMF</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Všechny soubory</translation>
    </message>
    <message>
        <source>*All*</source>
        <translation>*Vše*</translation>
    </message>
    <message>
        <source>Current state</source>
        <translation>Aktuální stav</translation>
    </message>
    <message>
        <source>Price [%s/h]</source>
        <comment>price list column</comment>
        <translation>Cena [%s/h]</translation>
    </message>
    <message>
        <source>*None*</source>
        <translation>*Žádná*</translation>
    </message>
    <message>
        <source>Limit must be greater than 0</source>
        <translation>Limit musí být větší než 0</translation>
    </message>
    <message>
        <source>The new limit must be greater than the current state</source>
        <translation>Nový limit musí být větší než aktuální stav</translation>
    </message>
    <message>
        <source>Enter a name of the customer</source>
        <translation>Zadejte jméno zákazníka</translation>
    </message>
    <message>
        <source>Computers must be different</source>
        <translation>Počítače se musí lišit</translation>
    </message>
    <message>
        <source>Error in configuration</source>
        <translation>Chyba v konfiguraci</translation>
    </message>
    <message>
        <source>Configuration has been saved</source>
        <translation>Konfigurace byla uložena</translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation>Neplatné heslo</translation>
    </message>
    <message>
        <source>Password has been changed</source>
        <translation>Heslo bylo změněno</translation>
    </message>
    <message>
        <source>Incorrect password confirmation</source>
        <translation>Potvrzení hesla nesouhlasí</translation>
    </message>
    <message>
        <source>No text to send</source>
        <translation>Není zadán text zprávy</translation>
    </message>
    <message>
        <source>Message has not been sent<byte value="xd"/>
There is no computer logged in</source>
        <translation>Zpráva nebyla odeslána<byte value="xd"/>
Žádný počítač není přihlášen</translation>
    </message>
    <message>
        <source>Message has been sent (%dx)</source>
        <translation>Zpráva byla odeslána (%dx)</translation>
    </message>
    <message>
        <source>No selected computer</source>
        <translation>Není vybrán žádný počítač</translation>
    </message>
    <message>
        <source>Unknown file extension</source>
        <translation>Neznámá přípona souboru</translation>
    </message>
    <message>
        <source>Do you want to terminate the Lumora Client on %s</source>
        <translation>Chcete ukončit program Lumora Client na počítači %s</translation>
    </message>
    <message>
        <source>Do you want to terminate the Lumora Client on all computers</source>
        <translation>Chcete ukončit program Lumora Client na všech počítačích</translation>
    </message>
    <message>
        <source>The computer must be logged out and paid before terminating the Lumora Client</source>
        <translation>Před ukončením programu Lumora Client musí být počítač odhlášen a zaplacen</translation>
    </message>
    <message>
        <source>Computer name: %s<byte value="xd"/>
<byte value="xd"/>
IP address: %s<byte value="xd"/>
<byte value="xd"/>
MAC address: %s</source>
        <translation>Název počítače: %s<byte value="xd"/>
<byte value="xd"/>
IP adresa: %s<byte value="xd"/>
<byte value="xd"/>
MAC adresa: %s</translation>
    </message>
    <message>
        <source>5 minutes left to the end of the limit.</source>
        <translation>Do konce limitu zbývá 5 minut.</translation>
    </message>
    <message>
        <source>Free: %d min</source>
        <translation>Zdarma: %d min</translation>
    </message>
    <message>
        <source>Min.: %d min</source>
        <translation>Min.: %d min</translation>
    </message>
    <message>
        <source>Price per hour: %s</source>
        <translation>Cena za hodinu: %s</translation>
    </message>
    <message>
        <source>Custom price calculation</source>
        <translation>Vlastní výpočet ceny</translation>
    </message>
    <message>
        <source>From [min]</source>
        <translation>Od [min]</translation>
    </message>
    <message>
        <source>To [min]</source>
        <translation>Do [min]</translation>
    </message>
    <message>
        <source>Price [%s/h]</source>
        <comment>tariff rows column</comment>
        <translation>Cena [%s/h]</translation>
    </message>
    <message>
        <source>From [h]</source>
        <translation>Od [h]</translation>
    </message>
    <message>
        <source>To [h]</source>
        <translation>Do [h]</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Cena</translation>
    </message>
    <message>
        <source>Discount</source>
        <translation>Sleva</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Tisk</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>str.</translation>
    </message>
    <message>
        <source>Do you want to close the Lumora Server?</source>
        <translation>Chcete ukončit Lumora Server?</translation>
    </message>
    <message>
        <source>There is some computer logged in:<byte value="xd"/>
<byte value="xd"/>
%s<byte value="xd"/>
Do you really want to close the Lumora Server?</source>
        <translation>Některé počítače jsou přihlášeny:<byte value="xd"/>
<byte value="xd"/>
%s<byte value="xd"/>
Opravdu chcete ukončit Lumora Server?</translation>
    </message>
    <message>
        <source>Do you want to shutdown %s?</source>
        <translation>Chcete vypnout počítač %s?</translation>
    </message>
    <message>
        <source>Do you want to shutdown all computers?</source>
        <translation>Chcete vypnout všechny počítače?</translation>
    </message>
    <message>
        <source>Do you want to reboot %s?</source>
        <translation>Chcete restartovat počítač %s?</translation>
    </message>
    <message>
        <source>Do you want to reboot all computers?</source>
        <translation>Chcete restartovat všechny počítače?</translation>
    </message>
    <message>
        <source>Do you want to sleep %s?</source>
        <translation>Chcete uspat počítač %s?</translation>
    </message>
    <message>
        <source>Do you want to sleep all computers?</source>
        <translation>Chcete uspat všechny počítače?</translation>
    </message>
    <message>
        <source>Do you want to wake up %s?</source>
        <translation>Chcete probudit počítač %s?</translation>
    </message>
    <message>
        <source>Do you want to wake up all computers?</source>
        <translation>Chcete probudit všechny počítače?</translation>
    </message>
    <message>
        <source>Do you want to logoff and logon as a different user?</source>
        <translation>Chcete se odhlásit a přihlásit jako jiný uživatel?</translation>
    </message>
    <message>
        <source>Do you want to remove %s?</source>
        <translation>Chcete odebrat počítač %s?</translation>
    </message>
    <message>
        <source>Bar</source>
        <translation>Sloupce</translation>
    </message>
    <message>
        <source>Angle</source>
        <translation>Úhel</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Nepřipojen</translation>
    </message>
    <message>
        <source>Logged out</source>
        <translation>Odhlášen</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>Přihlášen</translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation>Čekání...</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Přihlášení</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Odhlášení</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Změna</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Počítač</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Stav</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Čas</translation>
    </message>
    <message>
        <source>Limit</source>
        <translation>Limit</translation>
    </message>
</context>
<context>
    <name>u_print</name>
    <message>
        <source>There is no default printer currently selected</source>
        <translation>Není vybrána žádná výchozí tiskárna</translation>
    </message>
    <message>
        <source>The print job could not be started</source>
        <translation>Tiskovou úlohu nelze zahájit</translation>
    </message>
    <message>
        <source>No print job is in progress</source>
        <translation>Neprobíhá žádná tisková úloha</translation>
    </message>
    <message>
        <source>A new page could not be started</source>
        <translation>Novou stránku nelze zahájit</translation>
    </message>
    <message>
        <source>The print job could not be ended</source>
        <translation>Tiskovou úlohu nelze dokončit</translation>
    </message>
    <message>
        <source>The print service did not answer within %1 seconds.</source>
        <translation>Tisková služba neodpověděla do %1 sekund.</translation>
    </message>
</context>
<context>
    <name>u_serverfolder</name>
    <message>
        <source>Only operators can use the Lumora Server on this computer.

To make you an operator, an administrator runs:
%1
Then start the Lumora Server again.</source>
        <translation>Lumora Server mohou na tomto počítači používat jen operátoři.

Operátorem vás správce učiní příkazem:
%1
Potom Lumora Server spusťte znovu.</translation>
    </message>
    <message>
        <source>An administrator installs the Lumora Server again with its installer, which makes it a file of root&apos;s and the group %2, or removes it: sudo rm %1</source>
        <translation>Správce znovu nainstaluje Lumora Server jeho instalačním programem, který z něj udělá soubor uživatele root a skupiny %2, nebo ho odstraní: sudo rm %1</translation>
    </message>
    <message>
        <source>It holds an unfinished change, which is not played back. An administrator removes it: sudo rm %1</source>
        <translation>Obsahuje nedokončenou změnu, která se nepřehraje. Správce ho odstraní: sudo rm %1</translation>
    </message>
    <message>
        <source>%1 is a symbolic link, not a file of its own.</source>
        <translation>%1 je symbolický odkaz, ne samostatný soubor.</translation>
    </message>
    <message>
        <source>An administrator removes the link (sudo rm %1) and puts the database there again from a copy, or installs the Lumora Server again, which then makes a new empty one.</source>
        <translation>Správce odkaz odstraní (sudo rm %1) a vrátí na jeho místo databázi ze zálohy, nebo znovu nainstaluje Lumora Server, který pak vytvoří novou prázdnou databázi.</translation>
    </message>
    <message>
        <source>An administrator removes the link (sudo rm %1); without the file the Lumora Server uses its default settings.</source>
        <translation>Správce odkaz odstraní (sudo rm %1); bez tohoto souboru použije Lumora Server výchozí nastavení.</translation>
    </message>
    <message>
        <source>%1 belongs to %2, who is not an operator.</source>
        <translation>%1 patří uživateli %2, který není operátorem.</translation>
    </message>
    <message>
        <source>If its content can be trusted, an administrator gives it to root: sudo chown root:%2 %1</source>
        <translation>Lze-li jeho obsahu věřit, správce ho předá uživateli root: sudo chown root:%2 %1</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link), through which users who are not operators may reach it.</source>
        <translation>%1 má ještě jiné jméno (pevný odkaz), přes které se k němu mohou dostat uživatelé, kteří nejsou operátory.</translation>
    </message>
    <message>
        <source>An administrator finds that name with
sudo find / -xdev -samefile %1
and removes it, or installs the Lumora Server again with its installer while no Lumora Server runs, which makes the file one of its own again.</source>
        <translation>Správce toto jméno najde příkazem
sudo find / -xdev -samefile %1
a odstraní ho, nebo znovu nainstaluje Lumora Server jeho instalačním programem, když žádný Lumora Server neběží; ten ze souboru opět udělá samostatný soubor.</translation>
    </message>
    <message>
        <source>Users who are not operators can change %1.</source>
        <translation>Uživatelé, kteří nejsou operátory, mohou měnit soubor %1.</translation>
    </message>
    <message>
        <source>If its content can be trusted, an administrator lets only root and the group %2 use it:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</source>
        <translation>Lze-li jeho obsahu věřit, správce povolí jeho použití jen uživateli root a skupině %2:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</translation>
    </message>
    <message>
        <source>Users who are not operators can read %1, which names the key of the database.</source>
        <translation>Uživatelé, kteří nejsou operátory, mohou číst soubor %1, který uvádí klíč databáze.</translation>
    </message>
    <message>
        <source>An administrator installs the Lumora Server again with its installer, which closes it to them, or runs:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</source>
        <translation>Správce znovu nainstaluje Lumora Server jeho instalačním programem, který jim ho uzavře, nebo spustí:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</translation>
    </message>
    <message>
        <source>%1 cannot be examined.</source>
        <translation>%1 nelze prověřit.</translation>
    </message>
    <message>
        <source>The Lumora Server does not use files that users who are not operators could read or change:</source>
        <translation>Lumora Server nepoužívá soubory, které by mohli číst nebo měnit uživatelé, kteří nejsou operátory:</translation>
    </message>
</context>
<context>
    <name>u_serverlock</name>
    <message>
        <source>The Lumora Server is already running on this computer.</source>
        <translation>Lumora Server už na tomto počítači běží.</translation>
    </message>
    <message>
        <source>The Lumora Server is already running for another user on this computer: %1.</source>
        <translation>Lumora Server už na tomto počítači běží pro jiného uživatele: %1.</translation>
    </message>
    <message>
        <source>The Lumora Server is already running for another user on this computer.</source>
        <translation>Lumora Server už na tomto počítači běží pro jiného uživatele.</translation>
    </message>
    <message>
        <source>Only one Lumora Server at a time can work with its database. Start it here once it has been closed there.</source>
        <translation>Se svou databází může pracovat vždy jen jeden Lumora Server. Spusťte ho zde, až tam bude ukončen.</translation>
    </message>
    <message>
        <source>The database %1 cannot be opened: %2</source>
        <translation>Databázi %1 nelze otevřít: %2</translation>
    </message>
    <message>
        <source>The folder %1 belongs to %2. Start the Lumora Server as %2; in a checkout, scripts/run does that, also when it is started through sudo.</source>
        <translation>Složka %1 patří uživateli %2. Spusťte Lumora Server jako %2; v pracovní kopii zdrojů to udělá scripts/run, i když je spuštěn přes sudo.</translation>
    </message>
</context>
<context>
    <name>u_session</name>
    <message>
        <source>No session was started.</source>
        <translation>Žádné sezení nebylo zahájeno.</translation>
    </message>
    <message>
        <source>Your session could not be started. Please ask the staff.</source>
        <translation>Vaše sezení nelze zahájit. Obraťte se prosím na obsluhu.</translation>
    </message>
    <message>
        <source>The login of %1</source>
        <translation>Přihlášení počítače %1</translation>
    </message>
</context>
<context>
    <name>u_shared</name>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
</context>
<context>
    <name>u_stationlink</name>
    <message>
        <source>The stations at %1 all use the name %2: the one at %3 keeps it, the others stay locked. Give each station a name of its own.</source>
        <translation>Stanice s adresami %1 používají stejné jméno %2: ponechává si ho stanice %3, ostatní zůstávají zamčené. Dejte každé stanici vlastní jméno.</translation>
    </message>
</context>
</TS>
