#include "tourpanel/TourWords.h"

#include "tour/SettingsPlace.h"

namespace ixo::TourWords {

namespace {

Said plain(const char* text) {
    return {QString::fromUtf8(text), false};
}
Said stressed(const char* text) {
    return {QString::fromUtf8(text), true};
}
Said stressed(const QString& text) {
    return {text, true};
}
QString words(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

Page pageFor(Step step) {
    switch (step) {
    case Step::welcome:
        return Page::welcome;
    case Step::account:
        return Page::signIn;
    case Step::microphone:
    case Step::accessibility:
    case Step::screen:
        return Page::permission;
    case Step::shortcut:
        return Page::shortcut;
    case Step::tryIt:
        return Page::tryIt;
    case Step::done:
        return Page::done;
    }
    return Page::welcome;
}

QString counter(Step step) {
    int position = 0;
    switch (step) {
    case Step::account:
        position = 1;
        break;
    case Step::microphone:
        position = 2;
        break;
    case Step::accessibility:
        position = 3;
        break;
    case Step::screen:
        position = 4;
        break;
    default:
        return {};
    }
    return QString::number(position) + QStringLiteral(" / 4");
}

// The key cap as a PC keyboard prints it: the word, and a symbol only where the key carries
// one (Shift's arrow).
QString keyName(TriggerKey trigger) {
    switch (TriggerKey::Value(trigger)) {
    case TriggerKey::option:
        return QStringLiteral("alt");
    case TriggerKey::command:
        return QStringLiteral("super");
    case TriggerKey::control:
        return QStringLiteral("ctrl");
    case TriggerKey::shift:
        return QStringLiteral("shift");
    case TriggerKey::fn:
        return QStringLiteral("fn");
    }
    return {};
}

QString keySymbol(TriggerKey trigger) {
    return TriggerKey::Value(trigger) == TriggerKey::shift ? QStringLiteral("\u21E7") : QString();
}

QString lowercasedFirst(const QString& text) {
    if (text.isEmpty()) return text;
    // The first character may be a surrogate pair.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toLower() + text.mid(first);
}

Words welcome() {
    return {{plain("Hi, I'm "), stressed("Ixo.")},
            words("Talk to your computer, and I'll do the work for you. Setting me up takes "
                  "about a minute.")};
}

Words signIn(bool creating) {
    if (creating) return {{plain("First, let's make your "), stressed("account.")}, {}};
    return {{plain("Welcome "), stressed("back.")},
            words("Sign in to pick up where you left off.")};
}

Words permission(const Grant& g) {
    Words w;
    const SettingsPlace place = SettingsPlaces::of(g.settings);
    switch (g.step) {
    case Step::microphone:
        if (g.justGranted)
            w.line = {stressed("Thanks. "), plain("I can hear you.")};
        else if (g.denied)
            w.line = {plain("I can't "), stressed("hear you"), plain(" yet.")};
        else
            w.line = {plain("Can I "), stressed("hear you"), plain("?")};
        // A desktop has no microphone switch per application: a microphone is usable when it
        // is there, chosen and not muted.
        if (g.denied && place == SettingsPlace::none)
            w.detail = words("I can't find a microphone I can use. Plug one in, or unmute the one "
                             "you have, and I'll carry on from here.");
        else if (g.denied)
            w.detail = words("I can't find a microphone I can use. Plug one in, or unmute it in ") +
                       SettingsPlaces::name(place) + words(", and I'll carry on from here.");
        else
            w.detail = words("I only listen after you ") + lowercasedFirst(g.trigger.label()) +
                       words(" or say \u201CHey Ixo\u201D.");
        break;
    case Step::accessibility:
        if (g.justGranted)
            w.line = {stressed("Perfect. "), plain("Now I can click and type.")};
        else
            w.line = {plain("Now let me "), stressed("use your computer"), plain(".")};
        // What we read is the session's switch for assistive technologies; only Xfce's page has
        // a control named for it, and it takes effect at the next login.
        if (g.waiting && place == SettingsPlace::xfce)
            w.detail = words("Tick \u201CEnable assistive technologies\u201D in Accessibility "
                             "Settings, then log in again. I'll carry on from here.");
        else if (g.waiting)
            w.detail = words("Turn on your desktop's assistive technologies, and I'll notice.");
        else
            w.detail = words("So I can click and type for you. I'll turn on your desktop's "
                             "assistive technologies.");
        break;
    case Step::screen:
        if (g.relaunching)
            w.line = {stressed("Thanks. "), plain("Back in a second.")};
        else if (g.justGranted)
            w.line = {stressed("I'm back. "), plain("Now I can see.")};
        else
            w.line = {plain("And let me "), stressed("see your screen"), plain(".")};
        if (g.relaunching)
            w.detail = words("I'm restarting to start using it, then I'll carry on right here.");
        else if (permissionControls(g) == GrantControls::waiting)
            w.detail = words("Your desktop isn't letting me take screenshots yet. Once it does, "
                             "I'll restart once and pick up right here.");
        else
            w.detail = words("So I can find the right button. Once your desktop lets me take "
                             "screenshots, I'll restart once and pick up right here.");
        break;
    default:
        break;
    }
    return w;
}

namespace {

// Whether the page's button does something: a first microphone request reads the sound server
// again, accessibility is switched on by us; anything else only opens the grant's settings.
bool buttonActs(const Grant& g) {
    if (g.step == Step::microphone && !g.denied) return true;
    if (g.step == Step::accessibility) return true;
    return SettingsPlaces::of(g.settings) != SettingsPlace::none;
}

} // namespace

GrantControls permissionControls(const Grant& g) {
    if (g.relaunching) return GrantControls::restarting;
    if (g.justGranted) return GrantControls::done;
    if (g.waiting || !buttonActs(g)) return GrantControls::waiting;
    return GrantControls::ask;
}

QString permissionButton(const Grant& g) {
    if (g.step == Step::microphone && !g.denied) return words("Allow microphone");
    if (g.step == Step::accessibility) return words("Turn it on");
    const SettingsPlace place = SettingsPlaces::of(g.settings);
    if (place == SettingsPlace::none) return {};
    return words("Open ") + SettingsPlaces::name(place);
}

QString againTitle(const Grant& g) {
    if (SettingsPlaces::of(g.settings) != SettingsPlace::none) return words("Open it again");
    if (g.step == Step::accessibility) return words("Try again");
    return {};
}

Words shortcut(int taps, TriggerKey trigger) {
    if (taps >= 2)
        return {{stressed("There "), plain("you go.")},
                words("I'm listening. Now let's try something real.")};
    return {
        {plain("To wake me, "), stressed(lowercasedFirst(trigger.label()) + QStringLiteral("."))},
        words("It works from anywhere. Try it now: tap ") + keyName(trigger) +
            words(" twice, quickly.")};
}

bool allDone(const Practice& p) {
    if (p.errands.isEmpty()) return false;
    for (const Errand& errand : p.errands)
        if (!p.completed.contains(errand.id)) return false;
    return true;
}

Words tryIt(const Practice& p) {
    if (allDone(p))
        return {{stressed("That's "), plain("what I do.")}, words("Whatever you need, just ask.")};
    Words w{{plain("Ask me for "), stressed("something"), plain(".")}, {}};
    w.detail = p.listening ? words("I'm listening. Say one of these out loud.")
                           : p.trigger.label() + words(", then say one of these out loud.");
    return w;
}

QString skipTitle(const Practice& p) {
    if (allDone(p)) return {};
    for (const Errand& errand : p.errands)
        if (p.completed.contains(errand.id)) return words("I'm done");
    return words("Skip this");
}

Words done(TriggerKey trigger) {
    return {{plain("You're "), stressed("all set.")},
            trigger.label() + words(" anytime, and tell me what you need.")};
}

} // namespace ixo::TourWords
