#pragma once

// Lending the keyboard to one of our windows and giving it back. The island's panel never takes
// the focus on its own; while it types into its card it borrows it from the window that had it,
// and returns it there when typing ends. Off X11 every function does nothing and reports no
// window.

#include <QWindow>

namespace quillmere {

// The window that has the keyboard focus now; 0 when none (or off X11).
WId focusedWindow();

// Whether the keyboard focus is on `window` or a window inside it.
bool holdsKeyboardFocus(WId window);

// Asks the window manager to activate the top-level window around `window` again, as a pager
// would: the user's own choice, not a window pushing itself forward.
void returnKeyboardFocus(WId window);

} // namespace quillmere
