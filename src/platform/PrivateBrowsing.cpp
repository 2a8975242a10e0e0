#include "platform/PrivateBrowsing.h"

#include "platform/KnownBrowsers.h"
#include "platform/ProgramProcesses.h"

#include <QFile>
#include <QFileInfo>

#include <array>

#include <limits.h>
#include <unistd.h>

namespace ixo::PrivateBrowsing {

namespace {

// The marks the browsers write into a private window's title, in the languages most of our
// users run them in. From the browsers' public localisation files:
// - Firefox: browser.ftl, browser-main-private-window-title and
//   browser-main-private-suffix-for-content (older versions: browser-main-window-title, the
//   same words in parentheses, which the plain words cover);
// - Chromium: chrome/app/resources/generated_resources_<language>.xtb, the translations of
//   IDS_ACCESSIBLE_INCOGNITO_WINDOW_TITLE_FORMAT ("$1 (Incognito)"), which only the window's
//   accessible name carries; Brave replaces it with its own "$1 (Private)";
// - Microsoft Edge: "InPrivate", a name it does not translate.
// Chromium's are kept with their parentheses (full-width ones where the language writes them),
// since a bare "Incognito" or "Privat" is an ordinary word of a page title.
constexpr std::array firefoxMarks = {
    "Private Browsing",         // en
    "Privater Modus",           // de
    "Navigation privée",        // fr ("Navigation privée de Mozilla Firefox")
    "Navegación privada",       // es
    "Navigazione anonima",      // it
    "Navegação privativa",      // pt-BR
    "Navegação privada",        // pt-PT
    "Privénavigatie",           // nl
    "Tryb prywatny",            // pl
    "Privat surfning",          // sv
    "Privat browsing",          // da
    "Privat nettlesing",        // nb
    "Yksityinen selaus",        // fi
    "Anonymní prohlížení",      // cs
    "Privát böngészés",         // hu
    "Gizli Gezinti",            // tr
    "Ιδιωτική περιήγηση",       // el
    "Приватный просмотр",       // ru
    "Приватний перегляд",       // uk
    "גלישה פרטית",              // he
    "التصفح الخاص",             // ar
    "プライベートブラウジング", // ja
    "隐私浏览",                 // zh-CN
    "隱私瀏覽模式",             // zh-TW
    "사생활 보호 모드",         // ko
};
constexpr std::array chromiumMarks = {
    "(Incognito)",             // en, nl, and others that keep the word
    "(In incognito)",          // it
    "(anonym)",                // de
    "(Navigation privée)",     // fr
    "(incógnito)",             // es
    "(Modo anônimo)",          // pt-BR
    "(Navegação anónima)",     // pt-PT
    "(inkognito)",             // sv, da, nb
    "(Anonymní režim)",        // cs
    "(Inkognitó mód)",         // hu
    "(Gizli)",                 // tr
    "(Ανώνυμη περιήγηση)",     // el
    "(инкогнито)",             // ru
    "(Анонімний перегляд)",    // uk
    "(גלישה בסתר)",            // he
    "(التصفح المتخفي)",        // ar
    "（シークレット モード）", // ja
    "（无痕）",                // zh-CN
    "(無痕模式)",              // zh-TW
    "(시크릿 모드)",           // ko
    "(Private)",               // Brave: en
    "(Privat)",                // Brave: de
    "(Privé)",                 // Brave: fr
    "(Privado)",               // Brave: es, pt
    "(Privato)",               // Brave: it
    "InPrivate",               // Microsoft Edge
};

const QStringList& marks() {
    static const QStringList all = [] {
        QStringList list;
        for (const char* mark : firefoxMarks)
            list.append(QString::fromUtf8(mark));
        for (const char* mark : chromiumMarks)
            list.append(QString::fromUtf8(mark));
        return list;
    }();
    return all;
}

// What a browser writes after the page's title: the part after the last separator.
QString browserPart(const QString& windowTitle) {
    qsizetype cut = -1;
    for (const QString& separator :
         {QStringLiteral(" \u2014 "), QStringLiteral(" \u2013 "), QStringLiteral(" - ")}) {
        const qsizetype at = windowTitle.lastIndexOf(separator);
        if (at >= 0 && at + separator.size() > cut) cut = at + separator.size();
    }
    return cut < 0 ? windowTitle : windowTitle.mid(cut);
}

// Epiphany's programs, as a process names itself in argv[0].
bool isEpiphany(const QString& program) {
    return KnownBrowsers::familyOfProgram(program) == KnownBrowsers::Family::epiphany;
}

constexpr qint64 argumentsLimit = 64 * 1024;

// The Chromium family's programs, as /proc shows their executable or argv[0]: Chromium (Debian,
// Ubuntu, the snap), Chrome, Brave, Edge and Vivaldi.
bool isChromiumFamily(const QString& program) {
    return KnownBrowsers::familyOfProgram(program) == KnownBrowsers::Family::chromium;
}

// The Firefox family's programs (Firefox, its ESR and developer editions, LibreWolf).
bool isFirefoxFamily(const QString& program) {
    return KnownBrowsers::familyOfProgram(program) == KnownBrowsers::Family::firefox;
}

} // namespace

bool titleMarksPrivate(const QString& windowTitle) {
    const QString part = browserPart(windowTitle);
    for (const QString& mark : marks()) {
        if (part.contains(mark, Qt::CaseInsensitive)) return true;
    }
    return false;
}

bool argumentsMarkPrivate(const QStringList& given) {
    const QStringList arguments = commandLineWords(given);
    if (arguments.isEmpty() || !isEpiphany(arguments.first())) return false;
    // Epiphany opens an incognito window as a process of its own: "epiphany --incognito-mode".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--incognito-mode") || argument == QLatin1String("-i"))
            return true;
    }
    return false;
}

QStringList processArguments(qint64 pid) {
    if (pid <= 0) return {};
    // /proc reports a size of 0 for the file, so it is read up to the limit, unbuffered.
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return {};
    QByteArray bytes;
    while (bytes.size() < argumentsLimit) {
        const QByteArray chunk = file.read(argumentsLimit - bytes.size());
        if (chunk.isEmpty()) break;
        bytes += chunk;
    }
    if (bytes.endsWith('\0')) bytes.chop(1);
    if (bytes.isEmpty()) return {};
    QStringList arguments;
    for (const QByteArray& part : bytes.split('\0'))
        arguments.append(QString::fromLocal8Bit(part));
    return arguments;
}

QStringList commandLineWords(const QStringList& arguments) {
    if (arguments.size() != 1 || !arguments.first().contains(QLatin1Char(' ')) ||
        QFileInfo::exists(arguments.first()))
        return arguments;
    return arguments.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString processProgram(qint64 pid) {
    if (pid <= 0) return {};
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length > 0 && length < ssize_t(sizeof target))
        return ProgramProcesses::programName(QString::fromLocal8Bit(target, length));
    const QStringList words = commandLineWords(processArguments(pid));
    return words.isEmpty() ? QString() : QFileInfo(words.first()).fileName();
}

bool marksInNameOnly(const QString& program) {
    return isChromiumFamily(program);
}

bool processMarksInNameOnly(qint64 pid) {
    if (pid <= 0) return false;
    if (isChromiumFamily(processProgram(pid))) return true;
    const QStringList words = commandLineWords(processArguments(pid));
    return !words.isEmpty() && isChromiumFamily(words.first());
}

bool tellsPrivateWindows(const QString& program) {
    return KnownBrowsers::familyOfProgram(program).has_value();
}

bool isPrivateWindow(const QString& windowTitle, qint64 pid) {
    if (titleMarksPrivate(windowTitle)) return true;
    return pid > 0 && argumentsMarkPrivate(processArguments(pid));
}

Verdict judge(const QString& windowTitle, const std::optional<QString>& accessibleName, qint64 pid,
              const QString& program) {
    if (titleMarksPrivate(windowTitle) || (accessibleName && titleMarksPrivate(*accessibleName)))
        return Verdict::privateWindow;
    if (pid > 0 && argumentsMarkPrivate(processArguments(pid))) return Verdict::privateWindow;
    if (accessibleName && !accessibleName->isEmpty()) return Verdict::ordinary;
    // The Firefox family writes its private mark after the page's title. Until a page has given
    // one (a window still loading its first page) the title is the browser's name alone, the
    // same for a private window as for an ordinary one.
    const QString title = windowTitle.trimmed();
    if (browserPart(title) == title &&
        (isFirefoxFamily(program) || (pid > 0 && isFirefoxFamily(processProgram(pid)))))
        return Verdict::unchecked;
    const bool nameOnly = marksInNameOnly(program) || processMarksInNameOnly(pid);
    return nameOnly ? Verdict::unchecked : Verdict::ordinary;
}

} // namespace ixo::PrivateBrowsing
