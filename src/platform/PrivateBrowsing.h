#pragma once

#include <QString>
#include <QStringList>

// Whether a browser window is private (incognito), from what the browsers expose on this
// desktop. Nothing of a private window is read, learned, recorded or told to a model, so every
// part of the program asks here and nowhere else.
//
// What each browser exposes on Linux:
// - Firefox and the browsers built on it: the window title alone. A private window's title ends
//   in the brand and a translated mark ("… — Mozilla Firefox Private Browsing", "… — Mozilla
//   Firefox Privater Modus", "… — Navigation privée de Mozilla Firefox"); older versions wrote
//   the mark in parentheses. Its X window has the same WM_CLASS and role as any other.
// - Chromium and the browsers built on it: the accessible name of the window (what AT-SPI gives
//   as the frame's name) adds a translated mark in parentheses ("… - Chromium (Incognito)",
//   "… - Chromium (anonym)"); the X window's title does not, nor its WM_CLASS or role.
// - Epiphany (GNOME Web): no mark in any title; its incognito windows are a process of their
//   own, started with "--incognito-mode" (or "-i").
namespace ixo::PrivateBrowsing {

// Whether a window title (the X title or the window's accessible name) carries a browser's
// private-window mark. Only the part after the last " — ", " – " or " - " is looked at, the
// part a browser writes itself, so a page that merely talks about private browsing ("Private
// equity news — Mozilla Firefox") is not taken for one. Letter case is ignored.
bool titleMarksPrivate(const QString& windowTitle);

// Whether a browser's command line (argv[0] first) makes every window of that process private.
bool argumentsMarkPrivate(const QStringList& arguments);

// The command line of process `pid` (/proc/<pid>/cmdline), argv[0] first, at most 64 KiB of
// it; empty when there is none to read (no such process, a pid of 0 or below).
QStringList processArguments(qint64 pid);

// Whether the program (a path or a file name: argv[0], or an executable) is a browser of the
// Chromium family, which marks a private window in the window's accessible name alone: a window
// of it whose name can't be read can't be told from an ordinary one.
bool marksInNameOnly(const QString& program);
// The same for process `pid`, by its argv[0]; false for a pid of 0 or below.
bool processMarksInNameOnly(qint64 pid);

// The one decision: whether the window titled `windowTitle` (its X title or its accessible
// name) of process `pid` (0 when unknown) is private. Reads /proc for a pid above 0.
bool isPrivateWindow(const QString& windowTitle, qint64 pid);

} // namespace ixo::PrivateBrowsing
