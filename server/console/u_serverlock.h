#pragma once

class Tdata;

// One server per database: the console that opens it holds it until it
// ends. A console started while another process holds it (another
// operator's console, at a second login or after fast user switching) says
// who runs the server and ends, instead of opening an empty window that
// serves no station.

// Opens the server's database before any window exists. True when it is
// open, or when it failed for another reason than a lock that another
// process holds (the start-up shows that failure as any other); otherwise
// it has said in a box (and on the error output) that the server is already
// running, for whom when that can be known, and the program ends.
bool OpenServerDatabase(Tdata& data);
