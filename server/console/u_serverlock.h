#pragma once

class Tdata;

// One server per database: the console that opens it holds it until it
// ends. A console started while another process holds it (another
// operator's console, at a second login or after fast user switching) says
// who runs the server and ends, instead of opening an empty window that
// serves no station; so does one whose database cannot be opened.

// Opens the server's database before any window exists. True when it is
// open; otherwise it has said why in a box and on the error output (another
// process holds it: that the server is already running, for whom when that
// can be known; any other failure: the engine's reason, naming the file),
// and the program ends.
bool OpenServerDatabase(Tdata& data);
