#pragma once
// A seam for tests: the call that adds, changes or removes the notification
// area icon that carries the balloon.
// <windows.h> first, in a block of its own: the headers after it need it.
#include <windows.h>

#include <shellapi.h>

using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
NotifyIconCall& notifyIconCall();
