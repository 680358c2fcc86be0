#pragma once

// Qt looks for plugins in the program's own folder as well as in its own
// installation, and reads a qt.conf found there. A program installed in the
// server's folder, where operators may put files, would then run code an
// operator left there. Called first in main, before the application object:
// plugins come only from Qt's own installation, and the built-in qt.conf
// (platform/resources) keeps Qt from reading one beside the program.
void UseOnlyQtsOwnFolders();
