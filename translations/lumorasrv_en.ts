<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>Tfbill</name>
    <message>
        <source>Item</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>Nr.</source>
        <translation>Nr.</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Price</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Computer:</source>
        <translation>Computer:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
    <message>
        <source>Time:</source>
        <translation>Time:</translation>
    </message>
    <message>
        <source>Limit:</source>
        <translation>Limit:</translation>
    </message>
    <message>
        <source>Discount:</source>
        <translation>Discount:</translation>
    </message>
    <message>
        <source>Print (BW):</source>
        <translation>Print (BW):</translation>
    </message>
    <message>
        <source>Print (Color):</source>
        <translation>Print (Color):</translation>
    </message>
    <message>
        <source>Prepaid cards:</source>
        <translation>Prepaid cards:</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Subtract</source>
        <translation>Subtract</translation>
    </message>
    <message>
        <source>Abbrev.</source>
        <translation>Abbrev.</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Merge bills</source>
        <translation>Merge bills</translation>
    </message>
    <message>
        <source>Pay</source>
        <translation>Pay</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Total:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Tfbillsmerge</name>
    <message>
        <source>Merge two bills</source>
        <translation>Merge two bills</translation>
    </message>
    <message>
        <source>Select bill:</source>
        <translation>Select bill:</translation>
    </message>
</context>
<context>
    <name>Tfcardnew</name>
    <message>
        <source>New prepaid card</source>
        <translation>New prepaid card</translation>
    </message>
    <message>
        <source>Card number:</source>
        <translation>Card number:</translation>
    </message>
    <message>
        <source>Card type:</source>
        <translation>Card type:</translation>
    </message>
    <message>
        <source>Holder:</source>
        <translation>Holder:</translation>
    </message>
    <message>
        <source>Note:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>Add on bill:</source>
        <translation>Add on bill:</translation>
    </message>
    <message>
        <source>The bill is no longer open.</source>
        <translation>The bill is no longer open.</translation>
    </message>
</context>
<context>
    <name>Tfcards</name>
    <message>
        <source>Card number</source>
        <translation>Card number</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Balance</source>
        <translation>Balance</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Holder</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Prepaid cards</source>
        <translation>Prepaid cards</translation>
    </message>
    <message>
        <source>New card</source>
        <translation>New card</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>Tfconfig</name>
    <message>
        <source>Cannot perform this operation on an empty dataset</source>
        <translation>Cannot perform this operation on an empty dataset</translation>
    </message>
    <message>
        <source>&apos;%s&apos; is not a valid integer value</source>
        <translation>&apos;%s&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>&apos;%s&apos; is not a valid number</source>
        <translation>&apos;%s&apos; is not a valid number</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>Abbrev.</source>
        <translation>Abbrev.</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>Common</translation>
    </message>
    <message>
        <source>Price policy</source>
        <translation>Price policy</translation>
    </message>
    <message>
        <source>Discounts</source>
        <translation>Discounts</translation>
    </message>
    <message>
        <source>Billing</source>
        <translation>Billing</translation>
    </message>
    <message>
        <source>Price list</source>
        <translation>Price list</translation>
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
        <source>Enable &quot;Undo&quot; function</source>
        <translation>Enable &quot;Undo&quot; function</translation>
    </message>
    <message>
        <source>Only current user name in review</source>
        <translation>Only current user name in review</translation>
    </message>
    <message>
        <source>Require password for reviews</source>
        <translation>Require password for reviews</translation>
    </message>
    <message>
        <source>Registered customers (it is required e.g. in Italy)</source>
        <translation>Registered customers (it is required e.g. in Italy)</translation>
    </message>
    <message>
        <source>Company:</source>
        <translation>Company:</translation>
    </message>
    <message>
        <source>Free minutes:</source>
        <translation>Free minutes:</translation>
    </message>
    <message>
        <source>Minimum minutes:</source>
        <translation>Minimum minutes:</translation>
    </message>
    <message>
        <source>and then count every</source>
        <translation>and then count every</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>Price rounding:</source>
        <translation>Price rounding:</translation>
    </message>
    <message>
        <source> Price policy </source>
        <translation> Price policy </translation>
    </message>
    <message>
        <source>All day long same price per hour:</source>
        <translation>All day long same price per hour:</translation>
    </message>
    <message>
        <source>Price depends on elapsed time</source>
        <translation>Price depends on elapsed time</translation>
    </message>
    <message>
        <source>Price depends on time of day</source>
        <translation>Price depends on time of day</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Price depends on elapsed time:</source>
        <translation>Price depends on elapsed time:</translation>
    </message>
    <message>
        <source>Price depends on time of day:</source>
        <translation>Price depends on time of day:</translation>
    </message>
    <message>
        <source> Printed pages </source>
        <translation> Printed pages </translation>
    </message>
    <message>
        <source>Automatically charge for printed pages</source>
        <translation>Automatically charge for printed pages</translation>
    </message>
    <message>
        <source>Price per page (BW):</source>
        <translation>Price per page (BW):</translation>
    </message>
    <message>
        <source>Price per page (Color):</source>
        <translation>Price per page (Color):</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Minutes</source>
        <translation>Minutes</translation>
    </message>
    <message>
        <source> Sole discounts </source>
        <translation> Sole discounts </translation>
    </message>
    <message>
        <source> Prepaid cards </source>
        <translation> Prepaid cards </translation>
    </message>
    <message>
        <source> Settings </source>
        <translation> Settings </translation>
    </message>
    <message>
        <source>Use VAT</source>
        <translation>Use VAT</translation>
    </message>
    <message>
        <source>VAT rate 1:</source>
        <translation>VAT rate 1:</translation>
    </message>
    <message>
        <source>VAT rate 2:</source>
        <translation>VAT rate 2:</translation>
    </message>
    <message>
        <source>Use dual currencies</source>
        <translation>Use dual currencies</translation>
    </message>
    <message>
        <source>Second currency:</source>
        <translation>Second currency:</translation>
    </message>
    <message>
        <source>Exchange rate:</source>
        <translation>Exchange rate:</translation>
    </message>
    <message>
        <source>Rounding:</source>
        <translation>Rounding:</translation>
    </message>
    <message>
        <source>VAT code:</source>
        <translation>VAT code:</translation>
    </message>
    <message>
        <source>Computer:</source>
        <translation>Computer:</translation>
    </message>
    <message>
        <source>Print (BW):</source>
        <translation>Print (BW):</translation>
    </message>
    <message>
        <source>Print (Color):</source>
        <translation>Print (Color):</translation>
    </message>
    <message>
        <source> Receipt </source>
        <translation> Receipt </translation>
    </message>
    <message>
        <source>Header:</source>
        <translation>Header:</translation>
    </message>
    <message>
        <source>Footer:</source>
        <translation>Footer:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Font:</source>
        <translation>Font:</translation>
    </message>
    <message>
        <source>pt</source>
        <translation>pt</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>Delete record?</translation>
    </message>
</context>
<context>
    <name>Tfedititem</name>
    <message>
        <source>Item</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>Item name:</source>
        <translation>Item name:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
    <message>
        <source>Amount:</source>
        <translation>Amount:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Total:</translation>
    </message>
</context>
<context>
    <name>Tfexport</name>
    <message>
        <source>Text File (*.TXT)</source>
        <translation>Text File (*.TXT)</translation>
    </message>
    <message>
        <source>Comma Separated Values (*.CSV)</source>
        <translation>Comma Separated Values (*.CSV)</translation>
    </message>
    <message>
        <source>Hyper Text Markup Language (*.HTM)</source>
        <translation>Hyper Text Markup Language (*.HTM)</translation>
    </message>
    <message>
        <source>Excel Sheet (*.XLS)</source>
        <translation>Excel Sheet (*.XLS)</translation>
    </message>
    <message>
        <source>Bitmap File (*.BMP)</source>
        <translation>Bitmap File (*.BMP)</translation>
    </message>
    <message>
        <source>Windows Meta File (*.WMF)</source>
        <translation>Windows Meta File (*.WMF)</translation>
    </message>
    <message>
        <source>Enhanced Windows Meta File (*.EMF)</source>
        <translation>Enhanced Windows Meta File (*.EMF)</translation>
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
        <translation>Browse</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source> File format </source>
        <translation> File format </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Tfmenuitem</name>
    <message>
        <source>Edit item</source>
        <translation>Edit item</translation>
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
        <source>Category:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>Item name:</source>
        <translation>Item name:</translation>
    </message>
    <message>
        <source>Abbreviation:</source>
        <translation>Abbreviation:</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
    <message>
        <source>VAT:</source>
        <translation>VAT:</translation>
    </message>
</context>
<context>
    <name>Tfpay</name>
    <message>
        <source>The bill is no longer open.</source>
        <translation>The bill is no longer open.</translation>
    </message>
    <message>
        <source>The computer must be logged off before payment.</source>
        <translation>The computer must be logged off before payment.</translation>
    </message>
    <message>
        <source>The receipt could not be printed.</source>
        <translation>The receipt could not be printed.</translation>
    </message>
    <message>
        <source>Pay</source>
        <translation>Pay</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
    <message>
        <source>Total:</source>
        <translation>Total:</translation>
    </message>
    <message>
        <source>Tip:</source>
        <translation>Tip:</translation>
    </message>
    <message>
        <source>Cash:</source>
        <translation>Cash:</translation>
    </message>
    <message>
        <source>Return:</source>
        <translation>Return:</translation>
    </message>
    <message>
        <source>Print receipt</source>
        <translation>Print receipt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>The amount of the bill is too large to be paid.</source>
        <translation>The amount of the bill is too large to be paid.</translation>
    </message>
    <message>
        <source>The payment of the bill %1</source>
        <translation>The payment of the bill %1</translation>
    </message>
    <message>
        <source>The bill stays open.</source>
        <translation>The bill stays open.</translation>
    </message>
</context>
<context>
    <name>Tfprint</name>
    <message>
        <source>Print setup</source>
        <translation>Print setup</translation>
    </message>
    <message>
        <source> Printer for general print </source>
        <translation> Printer for general print </translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source> Printer for receipt print </source>
        <translation> Printer for receipt print </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>Tfreceipt</name>
    <message>
        <source>Receipt preview</source>
        <translation>Receipt preview</translation>
    </message>
    <message>
        <source>Print setup</source>
        <translation>Print setup</translation>
    </message>
    <message>
        <source>Test print</source>
        <translation>Test print</translation>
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
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Working on the report: %1 rows</source>
        <translation>Working on the report: %1 rows</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Review</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Total customers:</source>
        <translation>Total customers:</translation>
    </message>
    <message>
        <source>Total sales:</source>
        <translation>Total sales:</translation>
    </message>
    <message>
        <source>Avg. customers:</source>
        <translation>Avg. customers:</translation>
    </message>
    <message>
        <source>Avg. sales:</source>
        <translation>Avg. sales:</translation>
    </message>
    <message>
        <source>Avg. price:</source>
        <translation>Avg. price:</translation>
    </message>
    <message>
        <source>Avg. time:</source>
        <translation>Avg. time:</translation>
    </message>
    <message>
        <source>Items:</source>
        <translation>Items:</translation>
    </message>
    <message>
        <source>Cancel bill</source>
        <translation>Cancel bill</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Sales</source>
        <translation>Sales</translation>
    </message>
    <message>
        <source>The printer could not start the document.</source>
        <translation>The printer could not start the document.</translation>
    </message>
    <message>
        <source>Customers</source>
        <translation>Customers</translation>
    </message>
    <message>
        <source>Total time</source>
        <translation>Total time</translation>
    </message>
    <message>
        <source>Avg. price</source>
        <translation>Avg. price</translation>
    </message>
    <message>
        <source>Avg. time</source>
        <translation>Avg. time</translation>
    </message>
    <message>
        <source>User name</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Price</translation>
    </message>
    <message>
        <source>Dis.</source>
        <translation>Dis.</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Bill no.</source>
        <translation>Bill no.</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>Price/unit</source>
        <translation>Price/unit</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>VAT</source>
        <translation>VAT</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>Amount</translation>
    </message>
    <message>
        <source>Customer&apos;s name</source>
        <translation>Customer&apos;s name</translation>
    </message>
    <message>
        <source>Computers - Daily review</source>
        <translation>Computers - Daily review</translation>
    </message>
    <message>
        <source>Computers - Detailed review</source>
        <translation>Computers - Detailed review</translation>
    </message>
    <message>
        <source>Computers - Chart</source>
        <translation>Computers - Chart</translation>
    </message>
    <message>
        <source>Sales - Daily review</source>
        <translation>Sales - Daily review</translation>
    </message>
    <message>
        <source>Sales - Detailed review</source>
        <translation>Sales - Detailed review</translation>
    </message>
    <message>
        <source>Sales - Chart</source>
        <translation>Sales - Chart</translation>
    </message>
    <message>
        <source>Overview</source>
        <translation>Overview</translation>
    </message>
    <message>
        <source>Registered customers</source>
        <translation>Registered customers</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>Time from:</source>
        <translation>Time from:</translation>
    </message>
    <message>
        <source>Time to:</source>
        <translation>Time to:</translation>
    </message>
    <message>
        <source>Computers:</source>
        <translation>Computers:</translation>
    </message>
    <message>
        <source>Other goods:</source>
        <translation>Other goods:</translation>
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
    <name>dm_lumorasrv</name>
    <message>
        <source>%1 was not stored in the database %2: %3</source>
        <translation>%1 was not stored in the database %2: %3</translation>
    </message>
    <message>
        <source>Database: %1</source>
        <translation>Database: %1</translation>
    </message>
</context>
<context>
    <name>f_about</name>
    <message>
        <source>About ...</source>
        <translation>About ...</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Internet café management: sessions, bills, prepaid cards and reports.</source>
        <translation>Internet café management: sessions, bills, prepaid cards and reports.</translation>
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
        <translation>Computer:</translation>
    </message>
    <message>
        <source>Discount:</source>
        <translation>Discount:</translation>
    </message>
    <message>
        <source> Registered customers </source>
        <translation> Registered customers </translation>
    </message>
    <message>
        <source>Customer&apos;s name:</source>
        <translation>Customer&apos;s name:</translation>
    </message>
    <message>
        <source> Limit </source>
        <translation> Limit </translation>
    </message>
    <message>
        <source>No limit</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>Time limit</source>
        <translation>Time limit</translation>
    </message>
    <message>
        <source>Price limit</source>
        <translation>Price limit</translation>
    </message>
    <message>
        <source>Limit by the balance on the prepaid card</source>
        <translation>Limit by the balance on the prepaid card</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source> Prepaid cards </source>
        <translation> Prepaid cards </translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>f_database</name>
    <message>
        <source>Database</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Delete all data</source>
        <translation>Delete all data</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>The backup copy of the database could not be made; no data has been deleted.</source>
        <translation>The backup copy of the database could not be made; no data has been deleted.</translation>
    </message>
    <message>
        <source>Backup: %1</source>
        <translation>Backup: %1</translation>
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
        <translation>Language</translation>
    </message>
    <message>
        <source>Computers</source>
        <translation>Computers</translation>
    </message>
    <message>
        <source>Bills</source>
        <translation>Bills</translation>
    </message>
    <message>
        <source>Waiting for client connection ...</source>
        <translation>Waiting for client connection ...</translation>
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
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Bill</source>
        <translation>Bill</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>Switch</source>
        <translation>Switch</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>New bill</source>
        <translation>New bill</translation>
    </message>
    <message>
        <source>Prepaid</source>
        <translation>Prepaid</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Review</translation>
    </message>
    <message>
        <source>Control panel</source>
        <translation>Control panel</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Print setup</source>
        <translation>Print setup</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Price calculation test</source>
        <translation>Price calculation test</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>About ...</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Logoff</source>
        <translation>Logoff</translation>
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
        <source>Sleep</source>
        <translation>Sleep</translation>
    </message>
    <message>
        <source>Wake up</source>
        <translation>Wake up</translation>
    </message>
    <message>
        <source>Shutdown all</source>
        <translation>Shutdown all</translation>
    </message>
    <message>
        <source>Reboot all</source>
        <translation>Reboot all</translation>
    </message>
    <message>
        <source>Sleep all</source>
        <translation>Sleep all</translation>
    </message>
    <message>
        <source>Wake up all</source>
        <translation>Wake up all</translation>
    </message>
    <message>
        <source>Computer maintenance</source>
        <translation>Computer maintenance</translation>
    </message>
    <message>
        <source>All computers maintenance</source>
        <translation>All computers maintenance</translation>
    </message>
    <message>
        <source>The port %1 cannot be used: %2</source>
        <translation>The port %1 cannot be used: %2</translation>
    </message>
    <message>
        <source>The console ends without having stored everything.</source>
        <translation>The console ends without having stored everything.</translation>
    </message>
</context>
<context>
    <name>f_messagesend</name>
    <message>
        <source>Send message</source>
        <translation>Send message</translation>
    </message>
    <message>
        <source>Text:</source>
        <translation>Text:</translation>
    </message>
    <message>
        <source>Computers:</source>
        <translation>Computers:</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>The message is too long: a message can hold at most %1 bytes.</source>
        <translation>The message is too long: a message can hold at most %1 bytes.</translation>
    </message>
</context>
<context>
    <name>f_move</name>
    <message>
        <source>Move guest</source>
        <translation>Move guest</translation>
    </message>
    <message>
        <source>From computer:</source>
        <translation>From computer:</translation>
    </message>
    <message>
        <source>To computer:</source>
        <translation>To computer:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The move of the session from %1 to %2</source>
        <translation>The move of the session from %1 to %2</translation>
    </message>
    <message>
        <source>The session stays on %1.</source>
        <translation>The session stays on %1.</translation>
    </message>
</context>
<context>
    <name>f_password</name>
    <message>
        <source>Enter password</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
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
        <translation>Change password</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>Confirmation:</source>
        <translation>Confirmation:</translation>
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
        <translation>Price calculation test</translation>
    </message>
    <message>
        <source>Date from:</source>
        <translation>Date from:</translation>
    </message>
    <message>
        <source>Time from:</source>
        <translation>Time from:</translation>
    </message>
    <message>
        <source>Number of minutes:</source>
        <translation>Number of minutes:</translation>
    </message>
    <message>
        <source>Calculate</source>
        <translation>Calculate</translation>
    </message>
    <message>
        <source>Price:</source>
        <translation>Price:</translation>
    </message>
</context>
<context>
    <name>f_switch</name>
    <message>
        <source>Switch guests</source>
        <translation>Switch guests</translation>
    </message>
    <message>
        <source>Computer 1:</source>
        <translation>Computer 1:</translation>
    </message>
    <message>
        <source>Computer 2:</source>
        <translation>Computer 2:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>The switch of the sessions of %1 and %2</source>
        <translation>The switch of the sessions of %1 and %2</translation>
    </message>
    <message>
        <source>Both sessions stay where they were.</source>
        <translation>Both sessions stay where they were.</translation>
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
    <name>u_backupcopy</name>
    <message>
        <source>%1 could not be read</source>
        <translation>%1 could not be read</translation>
    </message>
</context>
<context>
    <name>u_computerlist</name>
    <message>
        <source>Everything is stored in the database %1 again.</source>
        <translation>Everything is stored in the database %1 again.</translation>
    </message>
    <message>
        <source>The state of computer %1</source>
        <translation>The state of computer %1</translation>
    </message>
    <message>
        <source>The console stores it as soon as the database takes it.</source>
        <translation>The console stores it as soon as the database takes it.</translation>
    </message>
    <message>
        <source>Not stored in the database %1 (%2): the state of %3.</source>
        <translation>Not stored in the database %1 (%2): the state of %3.</translation>
    </message>
    <message>
        <source>Login refused, the station stays locked: %1.</source>
        <translation>Login refused, the station stays locked: %1.</translation>
    </message>
    <message>
        <source>The console keeps trying to store it.</source>
        <translation>The console keeps trying to store it.</translation>
    </message>
    <message>
        <source>The stored state of computer %1 does not say in which UTC offset its times were taken: they were read as times of %2, the offset at its latest time %3; the offset now is %4.</source>
        <translation>The stored state of computer %1 does not say in which UTC offset its times were taken: they were read as times of %2, the offset at its latest time %3; the offset now is %4.</translation>
    </message>
</context>
<context>
    <name>u_consoleforms</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>u_messages</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>First you must define some prepaid card in Configuration</source>
        <translation>First you must define some prepaid card in Configuration</translation>
    </message>
    <message>
        <source>Add prepaid card</source>
        <translation>Add prepaid card</translation>
    </message>
    <message>
        <source>Enter card number:</source>
        <translation>Enter card number:</translation>
    </message>
    <message>
        <source>Card number %s is already assigned to computer %s</source>
        <translation>Card number %s is already assigned to computer %s</translation>
    </message>
    <message>
        <source>Invalid card number</source>
        <translation>Invalid card number</translation>
    </message>
    <message>
        <source>%s (Balance: %d)</source>
        <translation>%s (Balance: %d)</translation>
    </message>
    <message>
        <source>%s (Balance: %d / used: %d)</source>
        <translation>%s (Balance: %d / used: %d)</translation>
    </message>
    <message>
        <source>The computer must be logged off before payment<byte value="xd"/>
Do you want to continue and log the computer off?</source>
        <translation>The computer must be logged off before payment<byte value="xd"/>
Do you want to continue and log the computer off?</translation>
    </message>
    <message>
        <source>Do you really want to cancel the bill &quot;%s&quot;?</source>
        <translation>Do you really want to cancel the bill &quot;%s&quot;?</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>Do you want to remove the item &quot;%s&quot;<byte value="xd"/>
from the bill &quot;%s&quot;?</source>
        <translation>Do you want to remove the item &quot;%s&quot;<byte value="xd"/>
from the bill &quot;%s&quot;?</translation>
    </message>
    <message>
        <source>Company name<byte value="xd"/>
Address<byte value="xd"/>
Web / Phone<byte value="xd"/>
IN: xxxxxxxx   TIN: xxxxxxxxxx</source>
        <translation>Company name<byte value="xd"/>
Address<byte value="xd"/>
Web / Phone<byte value="xd"/>
IN: xxxxxxxx   TIN: xxxxxxxxxx</translation>
    </message>
    <message>
        <source>VAT</source>
        <translation>VAT</translation>
    </message>
    <message>
        <source>Qty</source>
        <translation>Qty</translation>
    </message>
    <message>
        <source>Price/unit</source>
        <translation>Price/unit</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>receipt column</comment>
        <translation>Total</translation>
    </message>
    <message>
        <source>Amount due</source>
        <translation>Amount due</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Base</translation>
    </message>
    <message>
        <source>VAT rate</source>
        <translation>VAT rate</translation>
    </message>
    <message>
        <source>Paid</source>
        <translation>Paid</translation>
    </message>
    <message>
        <source>Cash</source>
        <translation>Cash</translation>
    </message>
    <message>
        <source>Thank you for your visit</source>
        <translation>Thank you for your visit</translation>
    </message>
    <message>
        <source>Computed by Lumora Server %s</source>
        <translation>Computed by Lumora Server %s</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>report sum row</comment>
        <translation>Total</translation>
    </message>
    <message>
        <source>Avg.</source>
        <translation>Avg.</translation>
    </message>
    <message>
        <source>Enter item name</source>
        <translation>Enter item name</translation>
    </message>
    <message>
        <source>Price must be greater than 0</source>
        <translation>Price must be greater than 0</translation>
    </message>
    <message>
        <source>Do you want to delete item<byte value="xd"/>
%s ?</source>
        <translation>Do you want to delete item<byte value="xd"/>
%s ?</translation>
    </message>
    <message>
        <source>*Create new bill*</source>
        <translation>*Create new bill*</translation>
    </message>
    <message>
        <source>Bill &quot;%s&quot;</source>
        <translation>Bill &quot;%s&quot;</translation>
    </message>
    <message>
        <source>Bill &quot;%s&quot; already exists</source>
        <translation>Bill &quot;%s&quot; already exists</translation>
    </message>
    <message>
        <source>&quot;%s&quot; is name of computer</source>
        <translation>&quot;%s&quot; is name of computer</translation>
    </message>
    <message>
        <source>Enter bill name</source>
        <translation>Enter bill name</translation>
    </message>
    <message>
        <source>Bill name</source>
        <translation>Bill name</translation>
    </message>
    <message>
        <source>Total</source>
        <comment>bill window sum</comment>
        <translation>Total</translation>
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
        <translation>Export has been successful</translation>
    </message>
    <message>
        <source>Export failed</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>File already exists<byte value="xd"/>
Overwrite?</source>
        <translation>File already exists<byte value="xd"/>
Overwrite?</translation>
    </message>
    <message>
        <source>All bills must be closed and paid before deleting data</source>
        <translation>All bills must be closed and paid before deleting data</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all data?</source>
        <translation>Are you sure you want to delete all data?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all data?<byte value="xd"/>
You can not take this operation back!</source>
        <translation>Are you sure you want to delete all data?<byte value="xd"/>
You can not take this operation back!</translation>
    </message>
    <message>
        <source>Text files</source>
        <translation>Text files</translation>
    </message>
    <message>
        <source>CSV files</source>
        <translation>CSV files</translation>
    </message>
    <message>
        <source>HTML files</source>
        <translation>HTML files</translation>
    </message>
    <message>
        <source>MS Excel sheets</source>
        <translation>MS Excel sheets</translation>
    </message>
    <message>
        <source>Bitmap files</source>
        <translation>Bitmap files</translation>
    </message>
    <message>
        <source>WMF files</source>
        <translation>WMF files</translation>
    </message>
    <message>
        <source>EMF files</source>
        <translation>EMF files</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>*All*</source>
        <translation>*All*</translation>
    </message>
    <message>
        <source>Current state</source>
        <translation>Current state</translation>
    </message>
    <message>
        <source>Price [%s/h]</source>
        <comment>price list column</comment>
        <translation>Price [%s/h]</translation>
    </message>
    <message>
        <source>*None*</source>
        <translation>*None*</translation>
    </message>
    <message>
        <source>Limit must be greater than 0</source>
        <translation>Limit must be greater than 0</translation>
    </message>
    <message>
        <source>The new limit must be greater than the current state</source>
        <translation>The new limit must be greater than the current state</translation>
    </message>
    <message>
        <source>Enter a name of the customer</source>
        <translation>Enter a name of the customer</translation>
    </message>
    <message>
        <source>Computers must be different</source>
        <translation>Computers must be different</translation>
    </message>
    <message>
        <source>Error in configuration</source>
        <translation>Error in configuration</translation>
    </message>
    <message>
        <source>Configuration has been saved</source>
        <translation>Configuration has been saved</translation>
    </message>
    <message>
        <source>Invalid password</source>
        <translation>Invalid password</translation>
    </message>
    <message>
        <source>Password has been changed</source>
        <translation>Password has been changed</translation>
    </message>
    <message>
        <source>Incorrect password confirmation</source>
        <translation>Incorrect password confirmation</translation>
    </message>
    <message>
        <source>No text to send</source>
        <translation>No text to send</translation>
    </message>
    <message>
        <source>Message has not been sent<byte value="xd"/>
There is no computer logged in</source>
        <translation>Message has not been sent<byte value="xd"/>
There is no computer logged in</translation>
    </message>
    <message>
        <source>Message has been sent (%dx)</source>
        <translation>Message has been sent (%dx)</translation>
    </message>
    <message>
        <source>No selected computer</source>
        <translation>No selected computer</translation>
    </message>
    <message>
        <source>Unknown file extension</source>
        <translation>Unknown file extension</translation>
    </message>
    <message>
        <source>Do you want to terminate the Lumora Client on %s</source>
        <translation>Do you want to terminate the Lumora Client on %s</translation>
    </message>
    <message>
        <source>Do you want to terminate the Lumora Client on all computers</source>
        <translation>Do you want to terminate the Lumora Client on all computers</translation>
    </message>
    <message>
        <source>The computer must be logged out and paid before terminating the Lumora Client</source>
        <translation>The computer must be logged out and paid before terminating the Lumora Client</translation>
    </message>
    <message>
        <source>Computer name: %s<byte value="xd"/>
<byte value="xd"/>
IP address: %s<byte value="xd"/>
<byte value="xd"/>
MAC address: %s</source>
        <translation>Computer name: %s<byte value="xd"/>
<byte value="xd"/>
IP address: %s<byte value="xd"/>
<byte value="xd"/>
MAC address: %s</translation>
    </message>
    <message>
        <source>5 minutes left to the end of the limit.</source>
        <translation>5 minutes left to the end of the limit.</translation>
    </message>
    <message>
        <source>Free: %d min</source>
        <translation>Free: %d min</translation>
    </message>
    <message>
        <source>Min.: %d min</source>
        <translation>Min.: %d min</translation>
    </message>
    <message>
        <source>Price per hour: %s</source>
        <translation>Price per hour: %s</translation>
    </message>
    <message>
        <source>Custom price calculation</source>
        <translation>Custom price calculation</translation>
    </message>
    <message>
        <source>From [min]</source>
        <translation>From [min]</translation>
    </message>
    <message>
        <source>To [min]</source>
        <translation>To [min]</translation>
    </message>
    <message>
        <source>Price [%s/h]</source>
        <comment>tariff rows column</comment>
        <translation>Price [%s/h]</translation>
    </message>
    <message>
        <source>From [h]</source>
        <translation>From [h]</translation>
    </message>
    <message>
        <source>To [h]</source>
        <translation>To [h]</translation>
    </message>
    <message>
        <source>Price</source>
        <translation>Price</translation>
    </message>
    <message>
        <source>Discount</source>
        <translation>Discount</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Do you want to close the Lumora Server?</source>
        <translation>Do you want to close the Lumora Server?</translation>
    </message>
    <message>
        <source>There is some computer logged in:<byte value="xd"/>
<byte value="xd"/>
%s<byte value="xd"/>
Do you really want to close the Lumora Server?</source>
        <translation>There is some computer logged in:<byte value="xd"/>
<byte value="xd"/>
%s<byte value="xd"/>
Do you really want to close the Lumora Server?</translation>
    </message>
    <message>
        <source>Do you want to shutdown %s?</source>
        <translation>Do you want to shutdown %s?</translation>
    </message>
    <message>
        <source>Do you want to shutdown all computers?</source>
        <translation>Do you want to shutdown all computers?</translation>
    </message>
    <message>
        <source>Do you want to reboot %s?</source>
        <translation>Do you want to reboot %s?</translation>
    </message>
    <message>
        <source>Do you want to reboot all computers?</source>
        <translation>Do you want to reboot all computers?</translation>
    </message>
    <message>
        <source>Do you want to sleep %s?</source>
        <translation>Do you want to sleep %s?</translation>
    </message>
    <message>
        <source>Do you want to sleep all computers?</source>
        <translation>Do you want to sleep all computers?</translation>
    </message>
    <message>
        <source>Do you want to wake up %s?</source>
        <translation>Do you want to wake up %s?</translation>
    </message>
    <message>
        <source>Do you want to wake up all computers?</source>
        <translation>Do you want to wake up all computers?</translation>
    </message>
    <message>
        <source>Do you want to logoff and logon as a different user?</source>
        <translation>Do you want to logoff and logon as a different user?</translation>
    </message>
    <message>
        <source>Do you want to remove %s?</source>
        <translation>Do you want to remove %s?</translation>
    </message>
    <message>
        <source>Bar</source>
        <translation>Bar</translation>
    </message>
    <message>
        <source>Angle</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Logged out</source>
        <translation>Logged out</translation>
    </message>
    <message>
        <source>Logged in</source>
        <translation>Logged in</translation>
    </message>
    <message>
        <source>Waiting...</source>
        <translation>Waiting...</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Computer</source>
        <translation>Computer</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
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
        <translation>There is no default printer currently selected</translation>
    </message>
    <message>
        <source>The print job could not be started</source>
        <translation>The print job could not be started</translation>
    </message>
    <message>
        <source>No print job is in progress</source>
        <translation>No print job is in progress</translation>
    </message>
    <message>
        <source>A new page could not be started</source>
        <translation>A new page could not be started</translation>
    </message>
    <message>
        <source>The print job could not be ended</source>
        <translation>The print job could not be ended</translation>
    </message>
    <message>
        <source>The print service did not answer within %1 seconds.</source>
        <translation>The print service did not answer within %1 seconds.</translation>
    </message>
</context>
<context>
    <name>u_serverfolder</name>
    <message>
        <source>Only operators can use the Lumora Server on this computer.

To make you an operator, an administrator runs:
%1
Then start the Lumora Server again.</source>
        <translation>Only operators can use the Lumora Server on this computer.

To make you an operator, an administrator runs:
%1
Then start the Lumora Server again.</translation>
    </message>
    <message>
        <source>An administrator installs the Lumora Server again with its installer, which makes it a file of root&apos;s and the group %2, or removes it: sudo rm %1</source>
        <translation>An administrator installs the Lumora Server again with its installer, which makes it a file of root&apos;s and the group %2, or removes it: sudo rm %1</translation>
    </message>
    <message>
        <source>It holds an unfinished change, which is not played back. An administrator removes it: sudo rm %1</source>
        <translation>It holds an unfinished change, which is not played back. An administrator removes it: sudo rm %1</translation>
    </message>
    <message>
        <source>%1 is a symbolic link, not a file of its own.</source>
        <translation>%1 is a symbolic link, not a file of its own.</translation>
    </message>
    <message>
        <source>An administrator removes the link (sudo rm %1) and puts the database there again from a copy, or installs the Lumora Server again, which then makes a new empty one.</source>
        <translation>An administrator removes the link (sudo rm %1) and puts the database there again from a copy, or installs the Lumora Server again, which then makes a new empty one.</translation>
    </message>
    <message>
        <source>An administrator removes the link (sudo rm %1); without the file the Lumora Server uses its default settings.</source>
        <translation>An administrator removes the link (sudo rm %1); without the file the Lumora Server uses its default settings.</translation>
    </message>
    <message>
        <source>%1 belongs to %2, who is not an operator.</source>
        <translation>%1 belongs to %2, who is not an operator.</translation>
    </message>
    <message>
        <source>If its content can be trusted, an administrator gives it to root: sudo chown root:%2 %1</source>
        <translation>If its content can be trusted, an administrator gives it to root: sudo chown root:%2 %1</translation>
    </message>
    <message>
        <source>%1 has another name (a hard link), through which users who are not operators may reach it.</source>
        <translation>%1 has another name (a hard link), through which users who are not operators may reach it.</translation>
    </message>
    <message>
        <source>An administrator finds that name with
sudo find / -xdev -samefile %1
and removes it, or installs the Lumora Server again with its installer while no Lumora Server runs, which makes the file one of its own again.</source>
        <translation>An administrator finds that name with
sudo find / -xdev -samefile %1
and removes it, or installs the Lumora Server again with its installer while no Lumora Server runs, which makes the file one of its own again.</translation>
    </message>
    <message>
        <source>Users who are not operators can change %1.</source>
        <translation>Users who are not operators can change %1.</translation>
    </message>
    <message>
        <source>If its content can be trusted, an administrator lets only root and the group %2 use it:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</source>
        <translation>If its content can be trusted, an administrator lets only root and the group %2 use it:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</translation>
    </message>
    <message>
        <source>Users who are not operators can read %1, which names the key of the database.</source>
        <translation>Users who are not operators can read %1, which names the key of the database.</translation>
    </message>
    <message>
        <source>An administrator installs the Lumora Server again with its installer, which closes it to them, or runs:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</source>
        <translation>An administrator installs the Lumora Server again with its installer, which closes it to them, or runs:
sudo setfacl -b %1; sudo chown root:%2 %1; sudo chmod o-rwx %1</translation>
    </message>
    <message>
        <source>%1 cannot be examined.</source>
        <translation>%1 cannot be examined.</translation>
    </message>
    <message>
        <source>The Lumora Server does not use files that users who are not operators could read or change:</source>
        <translation>The Lumora Server does not use files that users who are not operators could read or change:</translation>
    </message>
</context>
<context>
    <name>u_serverlock</name>
    <message>
        <source>The Lumora Server is already running on this computer.</source>
        <translation>The Lumora Server is already running on this computer.</translation>
    </message>
    <message>
        <source>The Lumora Server is already running for another user on this computer: %1.</source>
        <translation>The Lumora Server is already running for another user on this computer: %1.</translation>
    </message>
    <message>
        <source>The Lumora Server is already running for another user on this computer.</source>
        <translation>The Lumora Server is already running for another user on this computer.</translation>
    </message>
    <message>
        <source>Only one Lumora Server at a time can work with its database. Start it here once it has been closed there.</source>
        <translation>Only one Lumora Server at a time can work with its database. Start it here once it has been closed there.</translation>
    </message>
    <message>
        <source>The database %1 cannot be opened: %2</source>
        <translation>The database %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>The folder %1 belongs to %2. Start the Lumora Server as %2; in a checkout, scripts/run does that, also when it is started through sudo.</source>
        <translation>The folder %1 belongs to %2. Start the Lumora Server as %2; in a checkout, scripts/run does that, also when it is started through sudo.</translation>
    </message>
</context>
<context>
    <name>u_session</name>
    <message>
        <source>No session was started.</source>
        <translation>No session was started.</translation>
    </message>
    <message>
        <source>Your session could not be started. Please ask the staff.</source>
        <translation>Your session could not be started. Please ask the staff.</translation>
    </message>
    <message>
        <source>The login of %1</source>
        <translation>The login of %1</translation>
    </message>
</context>
<context>
    <name>u_shared</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>u_stationlink</name>
    <message>
        <source>The stations at %1 all use the name %2: the one at %3 keeps it, the others stay locked. Give each station a name of its own.</source>
        <translation>The stations at %1 all use the name %2: the one at %3 keeps it, the others stay locked. Give each station a name of its own.</translation>
    </message>
</context>
</TS>
