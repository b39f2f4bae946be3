#pragma once

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

// The keys that work alike on every screen.
//
// For the whole application (watched from the start, with the focus rings):
// - Return and Enter press the focused button, whatever its kind, as Space does; a
//   check box or an option card toggles, a menu button opens its menu;
// - a scroll area only frames the controls inside it: it never takes the focus, so Tab
//   never stops on it and a click on its empty space leaves the focus where it was.
//
// For the controls that ask:
// - a reply editor leaves on Tab and Shift+Tab, and the Tab key never types a tab into
//   the reply, whatever is held with it;
// - a single-line field of a form presses the form's main button on Return.
namespace KeyboardKeys {

// Starts the application-wide rules (once; later calls do nothing).
void install();

void tabLeaves(QTextEdit *editor);
void tabLeaves(QPlainTextEdit *editor);

// Return or Enter in `field` presses `button` when it is shown and enabled, and otherwise
// does nothing (no other button of the window is pressed instead). A field may submit to
// several buttons of which one at a time is shown (the ways of a sign-in form).
void submits(QLineEdit *field, QAbstractButton *button);

}   // namespace KeyboardKeys
