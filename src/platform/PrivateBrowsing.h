#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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

// The words of a command line. A process may write its whole command line into argv[0], its
// words joined by spaces (Chromium's browser process does so in any session with a session
// bus); such a line is split at its spaces, unless argv[0] names a file that exists.
QStringList commandLineWords(const QStringList& arguments);

// The file name of the program process `pid` runs, as the kernel names its executable
// (/proc/<pid>/exe, without the " (deleted)" an upgrade that replaced the file leaves); else,
// where that can't be read (another user's process), the first word of its command line.
// Empty for a pid of 0 or below, or a process that has gone.
QString processProgram(qint64 pid);

// Whether the program (a path or a file name: an executable, or AXInfo::bundleID) is a browser
// of the Chromium family, which marks a private window in the window's accessible name alone: a
// window of it whose name can't be read can't be told from an ordinary one.
bool marksInNameOnly(const QString& program);
// The same for process `pid`: by the executable it runs, and by the first word of its command
// line (a process may name itself anything there, so either one counts); false for a pid of 0
// or below.
bool processMarksInNameOnly(qint64 pid);

// Whether the browser `program` has a way to tell its private windows: a mark in their title
// (the Firefox family), in their accessible name (the Chromium family), or a process of their
// own (Epiphany).
bool tellsPrivateWindows(const QString& program);

// Whether the window titled `windowTitle` (its X title or its accessible name) of process `pid`
// (0 when unknown) is private. Reads /proc for a pid above 0.
bool isPrivateWindow(const QString& windowTitle, qint64 pid);

// What may be read, kept or told of a window.
enum class Verdict {
    // Nothing says it is private.
    ordinary,
    // Its title, its accessible name or its process says so.
    privateWindow,
    // A Chromium-family window whose accessible name, the only place that would say so, can't
    // be read (the browser started before the session's accessibility was on, or did not
    // answer), or a Firefox-family window whose title is still the browser's name alone and
    // whose accessible name can't be read: nothing of it is used, as for a private one.
    unchecked,
};

// The one decision every part of the program takes about a window: by its X title (empty when
// unknown), its accessible name (none when it can't be read), its process (0 when unknown) and
// the program as the accessibility service names it (empty when unknown). Reads /proc for a
// pid above 0.
Verdict judge(const QString& windowTitle, const std::optional<QString>& accessibleName, qint64 pid,
              const QString& program = {});
// Only an ordinary window may be read.
inline bool mayRead(const QString& windowTitle, const std::optional<QString>& accessibleName,
                    qint64 pid, const QString& program = {}) {
    return judge(windowTitle, accessibleName, pid, program) == Verdict::ordinary;
}

} // namespace ixo::PrivateBrowsing
