#pragma once

// Xlib for a file that also uses Qt, included after every other X11 header:
// Xlib's macros of common words are taken back, as moc's output and Qt's
// headers would trip over them.
#include <X11/Xlib.h>

#undef Bool
#undef Status
#undef None
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef CursorShape
#undef Type
