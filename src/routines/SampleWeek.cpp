#include "routines/SampleWeek.h"

#include "routines/SeededRandom.h"

#include <array>
#include <optional>

namespace ixo::SampleWeek {

namespace {

using Kind = ActivityEvent::Kind;

struct App {
    QString name;
    QString bundle;
};

const App mail{QStringLiteral("Mail"), QStringLiteral("com.apple.mail")};
const App chrome{QStringLiteral("Google Chrome"), QStringLiteral("com.google.Chrome")};
// The file manager: this desktop's Files, under the fixture's own id.
const App files{QStringLiteral("Files"), QStringLiteral("com.apple.finder")};
const App slack{QStringLiteral("Slack"), QStringLiteral("com.tinyspeck.slackmacgap")};
const App xcode{QStringLiteral("Xcode"), QStringLiteral("com.apple.dt.Xcode")};

std::optional<QString> given(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// The clock and the generator every block shares. Each call draws exactly as the fixture
// says; callers draw what they pass in into named locals first, because C++ leaves the order
// in which arguments are evaluated open.
class Builder {
public:
    Builder() { random.state = seed; }

    int next(int lo, int hi) { return random.next(lo, hi); }

    void startDay(const QDateTime& dayStart) {
        const int late = next(0, 1200);
        t = dayStart.addSecs(28800 + late);
    }

    // Advances the clock first, then appends the event at the new time.
    void add(Kind kind, const App& app, const QString& window = {}, const QString& role = {},
             const QString& label = {}, const QString& url = {}) {
        const int step = next(3, 14);
        t = t.addSecs(step);
        ActivityEvent event;
        event.at = t;
        event.kind = kind;
        event.app = app.name;
        event.bundle = app.bundle;
        event.window = given(window);
        event.role = given(role);
        event.label = given(label);
        event.url = given(url);
        week.push_back(std::move(event));
    }

    void pause() {
        const int rest = next(400, 2400);
        t = t.addSecs(rest);
    }

    std::vector<ActivityEvent> week;

private:
    SeededRandom random;
    QDateTime t;
};

void mailBlock(Builder& b) {
    const int unread = b.next(3, 40);
    b.add(Kind::App, mail, QStringLiteral("Inbox (") + QString::number(unread) + QLatin1Char(')'));
    const int rows = b.next(4, 9);
    for (int i = 0; i < rows; ++i) {
        const int subject = b.next(0, int(subjects().size()) - 1);
        const int number = b.next(100, 999);
        const QString label = QStringLiteral("Re: ") + subjects().at(subject) + QLatin1Char(' ') +
                              QString::number(number);
        b.add(Kind::Click, mail, QStringLiteral("Inbox"), QStringLiteral("row"), label);
        // Drawn on every pass, used or not.
        const int archive = b.next(0, 2);
        if (archive == 0)
            b.add(Kind::Click, mail, QStringLiteral("Inbox"), QStringLiteral("button"),
                  QStringLiteral("Archive"));
    }
    b.add(Kind::Typed, mail, QStringLiteral("Re: lunch"), QStringLiteral("the window"));
    b.add(Kind::Key, mail, QStringLiteral("Re: lunch"), {}, QStringLiteral("\u21E7\u2318D"));
    b.pause();
}

void payoutRoutine(Builder& b, int daysBack) {
    const QString payouts = QStringLiteral("Payouts \u2013 Stripe");
    const QString drive = QStringLiteral("Finance \u2013 Google Drive");
    b.add(Kind::App, chrome, QStringLiteral("Stripe Dashboard"));
    b.add(Kind::Page, chrome, payouts, {}, {}, dashboardHost + QStringLiteral("/payouts"));
    const int balances = b.next(0, 1);
    if (balances == 0)
        b.add(Kind::Click, chrome, payouts, QStringLiteral("link"), QStringLiteral("Balances"));
    b.add(Kind::Click, chrome, payouts, QStringLiteral("link"), QStringLiteral("Payouts"));
    const int number = b.next(10000, 99999);
    const QString id = QStringLiteral("po_1N") + QString::number(number);
    b.add(Kind::Click, chrome, payouts, QStringLiteral("row"), QStringLiteral("Payout ") + id);
    b.add(Kind::Page, chrome, QStringLiteral("Payout ") + id + QStringLiteral(" \u2013 Stripe"), {},
          {}, dashboardHost + QStringLiteral("/payouts/") + id);
    b.add(Kind::Click, chrome, payouts, QStringLiteral("button"), QStringLiteral("Export"));
    b.add(Kind::Click, chrome, payouts, QStringLiteral("menu item"), QStringLiteral("CSV"));
    b.add(Kind::Click, chrome, payouts, QStringLiteral("button"), QStringLiteral("Download"));
    b.add(Kind::App, files, QStringLiteral("Downloads"));
    b.add(Kind::Click, files, QStringLiteral("Downloads"), QStringLiteral("row"),
          QStringLiteral("payouts-2026-10-") + QString::number(daysBack + 19) +
              QStringLiteral(".csv"));
    b.add(Kind::App, chrome, drive);
    b.add(Kind::Page, chrome, drive, {}, {}, storageFolder);
    b.add(Kind::Click, chrome, drive, QStringLiteral("button"), QStringLiteral("New"));
    b.add(Kind::Click, chrome, drive, QStringLiteral("menu item"), QStringLiteral("File upload"));
    b.add(Kind::Typed, chrome, QStringLiteral("Open"), QStringLiteral("field"),
          QStringLiteral("Search"));
    b.add(Kind::Submit, chrome, QStringLiteral("Open"));
    if (daysBack == 1)
        b.add(Kind::Click, chrome, drive, QStringLiteral("link"),
              QStringLiteral("Board pack for ") + oneOffPerson);
    b.pause();
}

void chatBlock(Builder& b) {
    static const std::array<QString, 4> channels{QStringLiteral("general"),
                                                 QStringLiteral("design"), QStringLiteral("random"),
                                                 QStringLiteral("support")};
    b.add(Kind::App, slack, QStringLiteral("general \u2013 Acme"));
    const int messages = b.next(2, 5);
    for (int i = 0; i < messages; ++i) {
        const int channel = b.next(0, int(channels.size()) - 1);
        const QString name = channels.at(std::size_t(channel));
        b.add(Kind::Click, slack, {}, QStringLiteral("row"), QStringLiteral("#") + name);
        b.add(Kind::Typed, slack, {}, QStringLiteral("field"), QStringLiteral("Message #") + name);
        b.add(Kind::Submit, slack);
    }
    b.pause();
}

void codingBlock(Builder& b) {
    static const std::array<QString, 3> sources{QStringLiteral("Assistant.cpp"),
                                                QStringLiteral("Island.cpp"),
                                                QStringLiteral("Settings.cpp")};
    static const std::array<QString, 4> shortcuts{
        QStringLiteral("\u2318S"), QStringLiteral("\u2318B"), QStringLiteral("\u2318R"),
        QStringLiteral("\u21E7\u2318O")};
    const int source = b.next(0, int(sources.size()) - 1);
    b.add(Kind::App, xcode, QStringLiteral("Ixo \u2014 ") + sources.at(std::size_t(source)));
    const int edits = b.next(5, 12);
    for (int i = 0; i < edits; ++i) {
        b.add(Kind::Typed, xcode, {}, QStringLiteral("the window"));
        const int shortcut = b.next(0, int(shortcuts.size()) - 1);
        b.add(Kind::Key, xcode, {}, {}, shortcuts.at(std::size_t(shortcut)));
    }
    b.pause();
}

void browsingBlock(Builder& b) {
    b.add(Kind::App, chrome, QStringLiteral("New Tab"));
    const int stories = b.next(3, 6);
    for (int i = 0; i < stories; ++i) {
        const int day = b.next(1, 30);
        const std::array<QString, 3> addresses{QStringLiteral("news.ycombinator.com/item"),
                                               QStringLiteral("techcrunch.com/2026/10/") +
                                                   QString::number(day) + QStringLiteral("/story"),
                                               QStringLiteral("en.wikipedia.org/wiki/Habit")};
        const int chosen = b.next(0, int(addresses.size()) - 1);
        const int story = b.next(1, 999);
        b.add(Kind::Page, chrome, QStringLiteral("Story ") + QString::number(story), {}, {},
              addresses.at(std::size_t(chosen)));
        const int article = b.next(1, 9999);
        b.add(Kind::Click, chrome, {}, QStringLiteral("link"),
              QStringLiteral("Article ") + QString::number(article));
    }
}

} // namespace

const QStringList& subjects() {
    static const QStringList list{
        QStringLiteral("Quarterly numbers"),   QStringLiteral("Lunch on Friday?"),
        QStringLiteral("Invoice from Acme"),   QStringLiteral("Your order has shipped"),
        QStringLiteral("Design review notes"), QStringLiteral("Flight confirmation"),
        QStringLiteral("Team offsite"),        QStringLiteral("Contract draft")};
    return list;
}

std::vector<ActivityEvent> make(const QDateTime& now, const CalendarContext& calendar) {
    const LocalCalendar days(calendar);
    const LocalDay today = days.dayOf(now);
    Builder b;
    for (int back = 7; back >= 1; --back) {
        const std::optional<LocalDay> day = days.addDays(today, -back);
        if (!day) continue;
        const std::optional<QDateTime> start = days.startOf(*day);
        if (!start) continue;
        b.startDay(*start);
        mailBlock(b);
        if (back <= 5) payoutRoutine(b, back);
        chatBlock(b);
        codingBlock(b);
        browsingBlock(b);
    }
    return std::move(b.week);
}

} // namespace ixo::SampleWeek
