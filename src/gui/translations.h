#pragma once

namespace vexaro {

// Puts the toolkit's own texts that the windows show (the text fields'
// context menu, message box buttons) into Vietnamese. Debian ships no
// Vietnamese translation of the toolkit, so the few strings are ours.
// Idempotent; needs the application object.
void install_vietnamese_toolkit_texts();

}  // namespace vexaro
