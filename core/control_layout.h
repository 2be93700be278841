// Control geometry of a resizable window kept at its own size, so scaling it down and back up loses nothing.
#pragma once

namespace vcore {

// Places every control of `panel` for a client of `width` x `height` (inside the frame), scaled from the
// geometry the controls had at the panel's own size; one-line controls (string, ring) keep their height. A window
// smaller than its own size keeps room for the text of its buttons, fields and labels (a button's and a read-out's
// whole text at 11 px, even past its own width; a read-only field no more than its text, a text under several controls
// counting the room they take as its own) and lets its plots, lists and empty room give way; only one too small even
// for that gets scroll bars. `keep_right` pixels at the right edge are left to a child window there;
// `placed_elsewhere` is the window's corner button, which its caller places: its row is kept, shown or not, and it
// takes no column.
void scale_controls(int panel, int width, int height, int keep_right = 0, int placed_elsewhere = 0);
// Whether every shown button and read-out of `panel` still has the room its text needs at 11 px (and each label above
// its control the control's width): a text the program writes after the layout may need more.
bool texts_fit(int panel);
// Forgets what was kept for a panel that is gone (its handle may come back for another panel).
void forget_controls(int panel);

}  // namespace vcore
