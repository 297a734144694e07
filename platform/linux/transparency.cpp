#include "platform/platform.h"

// GTK draws a translucent window without any blur behind it, so there is
// nothing to undo.
void applyTrueTransparency() {}
