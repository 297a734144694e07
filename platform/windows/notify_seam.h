#pragma once
// A seam for tests: the call that adds, changes or removes the notification
// area icon that carries the balloon.
#include <shellapi.h>
#include <windows.h>

using NotifyIconCall = BOOL(WINAPI*)(DWORD message, PNOTIFYICONDATAW data);
NotifyIconCall& notifyIconCall();
