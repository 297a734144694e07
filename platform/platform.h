#pragma once
// Operating-system facilities the core needs. Each has one implementation
// file per platform; the build picks the file.
#include <string>

// Relaunches the program when the platform needs it (Windows) and ends this
// process; returns when this process is to carry on as the application.
void maybeReexec();

// Undoes the blur the shell's translucency leaves behind (Windows); reports
// nothing.
void applyTrueTransparency();

// Shows a silent desktop notification with no icon. A failure is dropped; it
// returns within a second and a half whatever the notification service does.
void showDesktopNotification(const std::string& title, const std::string& body);

// The user's configuration folder, or "." when it cannot be determined.
std::string configBaseDir();

// Gives each of standard input, output and error that is closed a handle on
// the null device. Run first thing: otherwise the next file or socket the
// program opens (the display connection) takes the closed number, and a log
// line lands inside it.
void ensureStandardStreams();
