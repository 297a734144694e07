#include "platform/platform.h"

// Only the Windows web view needs switches that must be in the environment
// before the process starts; elsewhere the process carries on as it is.
void maybeReexec() {}
