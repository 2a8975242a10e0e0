#include "accessibility/AX.h"

#include "base/Async.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/Text.h"
#include "platform/KnownBrowsers.h"
#include "platform/PostedEventLedger.h"
#include "platform/ProgramProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <mutex>

namespace ixo {

using Element = AX::Element;
using Application = AX::Application;
using Attribute = AX::Attribute;
using Match = AX::Match;

namespace {

// The service of an object made without one: nothing answers, nothing is available. Jobs run
// at once on the caller's thread.
class NoAccessibility final : public AccessibilityBackend {
public:
    void dispatch(std::function<void()> job) override { job(); }
    bool isAvailable() override { return false; }
    std::optional<Value> attribute(const Element&, Attribute) override { return std::nullopt; }
    std::optional<std::vector<std::optional<Value>>>
    attributes(const Element&, const std::vector<Attribute>&) override {
        return std::nullopt;
    }
    std::optional<std::vector<Element>> children(const Element&, std::size_t) override {
        return std::nullopt;
    }
    bool same(const Element& a, const Element& b) override { return a == b; }
    bool performAction(const Element&, const QString&) override { return false; }
    Element elementAt(QPointF) override { return nullptr; }
    Element focusedElement() override { return nullptr; }
    std::vector<Application> applications() override { return {}; }
    std::optional<Application> frontApplication() override { return std::nullopt; }
    std::optional<Application> applicationWithPid(qint64) override { return std::nullopt; }
    QString takeFailure() override { return {}; }
    bool enableAssistiveTechnologies() override { return false; }
    std::optional<bool> assistiveTechnologiesEnabled() override { return std::nullopt; }
};

const QString staticTextRole = QStringLiteral("AXStaticText");
const QString buttonRole = QStringLiteral("AXButton");
const QString linkRole = QStringLiteral("AXLink");
const QString secureSubrole = QStringLiteral("AXSecureTextField");
const QString pressAction = QStringLiteral("AXPress");

// Roles whose shown value can serve as their label.
bool showsValue(const QString& role) {
    return role == staticTextRole || role == buttonRole || role == linkRole;
}

bool isActionable(const std::optional<QString>& role) {
    return role && AX::actionable().contains(*role);
}

template <typename T> std::optional<T> as(const std::optional<AccessibilityBackend::Value>& value) {
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString programName(const Application& app) {
    return app.executable.isEmpty() ? QString() : ProgramProcesses::programName(app.executable);
}

// Browser engines that build their page tree for assistive technologies only once the
// session's switch is on: the known browsers by program name; Electron applications by the
// resources they ship next to their program.
bool isBrowserEngine(const QString& executable) {
    const QFileInfo program(executable);
    if (KnownBrowsers::familyOfProgram(program.fileName())) return true;
    const QDir folder = program.dir();
    for (const char* marker :
         {"resources/app.asar", "resources/electron.asar", "resources/app/package.json"}) {
        if (QFileInfo::exists(folder.filePath(QLatin1String(marker)))) return true;
    }
    return false;
}

// An application as a log line names it: its name (what the user or a model asked for, or
// what the desktop calls it) between the log's marks, its process id in the clear.
QString describeApp(const Application& app) {
    const QString pid = QStringLiteral(" (pid ") + QString::number(app.pid) + QLatin1Char(')');
    if (app.name.isEmpty()) return QStringLiteral("an application") + pid;
    return Log::line(Log::Private(app.name), pid);
}

QString withFailure(QString message, const QString& failure) {
    if (!failure.isEmpty()) message += QStringLiteral(": ") + failure;
    return message;
}

} // namespace

AX::AX(std::shared_ptr<AccessibilityBackend> backend, std::shared_ptr<PostedEventLedger> ledger)
    : ledger(std::move(ledger)),
      service(backend ? std::move(backend) : std::make_shared<NoAccessibility>()) {}

AX::~AX() = default;

const QSet<QString>& AX::actionable() {
    static const QSet<QString> roles = {
        QStringLiteral("AXButton"),      QStringLiteral("AXLink"),
        QStringLiteral("AXMenuItem"),    QStringLiteral("AXMenuBarItem"),
        QStringLiteral("AXCheckBox"),    QStringLiteral("AXRadioButton"),
        QStringLiteral("AXPopUpButton"), QStringLiteral("AXMenuButton"),
        QStringLiteral("AXTab"),         QStringLiteral("AXCell"),
        QStringLiteral("AXRow"),         QStringLiteral("AXTextField"),
        QStringLiteral("AXTextArea"),    QStringLiteral("AXComboBox"),
        QStringLiteral("AXSearchField"), QStringLiteral("AXDisclosureTriangle"),
        QStringLiteral("AXIncrementor"), QStringLiteral("AXSlider"),
        QStringLiteral("AXSwitch"),
    };
    return roles;
}

std::optional<QString> AX::string(const Element& element, Attribute name) const {
    return as<QString>(service->attribute(element, name));
}

Element AX::element(const Element& element, Attribute name) const {
    return as<Element>(service->attribute(element, name)).value_or(nullptr);
}

std::optional<std::vector<Element>> AX::elements(const Element& element, Attribute name) const {
    return as<std::vector<Element>>(service->attribute(element, name));
}

std::optional<QString> AX::labelOf(const Element& element) const {
    const auto role = string(element, Attribute::Role);
    std::vector<Attribute> names = {Attribute::Title, Attribute::Description,
                                    Attribute::Placeholder};
    if (role && showsValue(*role)) names.push_back(Attribute::Value);
    names.push_back(Attribute::Help);
    for (const Attribute name : names) {
        const auto text = string(element, name);
        if (!text) continue;
        const QString trimmed = Text::trimmed(*text);
        if (!trimmed.isEmpty()) return trimmed;
    }
    // Unlabelled groups and cells often carry their text in a static text child.
    const auto children = service->children(element, 4);
    if (!children) return std::nullopt;
    for (std::size_t i = 0; i < children->size() && i < 4; ++i) {
        const Element& child = (*children)[i];
        if (string(child, Attribute::Role) != staticTextRole) continue;
        const auto value = string(child, Attribute::Value);
        if (value && !value->isEmpty()) return value;
    }
    return std::nullopt;
}

std::optional<QRectF> AX::frame(const Element& element) const {
    return as<QRectF>(service->attribute(element, Attribute::Frame));
}

std::optional<bool> AX::showing(const Element& element) const {
    const auto shown = as<qint64>(service->attribute(element, Attribute::Showing));
    if (!shown) return std::nullopt;
    return *shown != 0;
}

AXInfo AX::describe(const Element& element) const {
    std::optional<QString> label = labelOf(element);
    std::optional<QString> role = string(element, Attribute::Role);

    // A text inside a button describes the button: that is what a click on it presses.
    Element described = element;
    if (!isActionable(role)) {
        Element current = element;
        for (int level = 0; level < 4; ++level) {
            const Element parent = this->element(current, Attribute::Parent);
            if (!parent) break;
            const auto parentRole = string(parent, Attribute::Role);
            if (isActionable(parentRole)) {
                described = parent;
                role = parentRole;
                const auto parentLabel = labelOf(parent);
                if (parentLabel && !parentLabel->isEmpty()) label = parentLabel;
                break;
            }
            current = parent;
        }
    }

    AXInfo info;
    info.role = role;
    if (label) info.label = Text::prefix(*label, labelLimit);
    info.subrole = string(described, Attribute::Subrole);
    info.identifier = string(described, Attribute::Identifier);
    info.secure = info.subrole == secureSubrole;
    if (const Element window = this->element(described, Attribute::Window))
        info.window = string(window, Attribute::Title);
    if (const auto pid = as<qint64>(service->attribute(described, Attribute::ProcessId))) {
        if (const auto app = service->applicationWithPid(*pid)) {
            info.app = nonEmpty(app->name);
            info.bundleID = nonEmpty(programName(*app));
        }
    }
    if (const auto rect = frame(described)) {
        info.x = rect->x();
        info.y = rect->y();
        info.width = rect->width();
        info.height = rect->height();
    }
    return info;
}

// Describes what `find` looks up; nothing (with a line in the log when the service failed)
// when there is nothing to describe.
std::optional<AXInfo>
AX::describeFound(const char* what,
                  const std::function<Element(AccessibilityBackend&)>& find) const {
    service->takeFailure();
    const bool available = service->isAvailable();
    const Element found = available ? find(*service) : nullptr;
    if (!found) {
        if (const QString failure = service->takeFailure(); !failure.isEmpty())
            Log::info(QStringLiteral("Accessibility: no %1: ").arg(QLatin1String(what)) + failure);
        return std::nullopt;
    }
    return describe(found);
}

std::optional<AXInfo> AX::infoAt(QPointF point) const {
    return describeFound("element under the point", [point](AccessibilityBackend& service) {
        return service.elementAt(point);
    });
}

std::optional<AXInfo> AX::focusedInfo() const {
    return describeFound("focused element",
                         [](AccessibilityBackend& service) { return service.focusedElement(); });
}

AX::Located AX::locate(std::optional<QPointF> point) const {
    Located located;
    if (!service->isAvailable()) return located;
    const Element found = point ? service->elementAt(*point) : service->focusedElement();
    if (!found) return located;
    located.foundAt = Clock::instance().monotonicNow();
    if (const auto pid = as<qint64>(service->attribute(found, Attribute::ProcessId)))
        located.pid = *pid;
    located.info = describe(found);
    return located;
}

std::optional<Application> AX::targetApp(const std::optional<QString>& name) const {
    const qint64 self = QCoreApplication::applicationPid();
    if (name && !name->isEmpty()) {
        const QString wanted = name->toLower();
        for (const Application& app : service->applications()) {
            if (app.pid == self) continue;
            if (app.name.toLower() == wanted || programName(app).toLower() == wanted) return app;
        }
    }
    auto front = service->frontApplication();
    if (!front || front->pid == self) return std::nullopt;
    return front;
}

bool AX::press(const Element& element) const {
    service->takeFailure();
    const auto actions = as<QStringList>(service->attribute(element, Attribute::Actions));
    const bool pressable = actions && actions->contains(pressAction);
    // Noted before it is done: a question this press answers must not take it for the user's.
    if (pressable && ledger) ledger->noteAction();
    const bool pressed = pressable && service->performAction(element, pressAction);
    // A control without a press action is no fault; an application that did not answer is
    // worth a line.
    if (const QString failure = service->takeFailure(); !pressed && !failure.isEmpty())
        Log::info(QStringLiteral("Accessibility: could not press a control: ") + failure);
    return pressed;
}

QString AX::friendlyRole(const std::optional<QString>& role) {
    static const QHash<QString, QString> words = {
        {QStringLiteral("AXButton"), QStringLiteral("button")},
        {QStringLiteral("AXMenuButton"), QStringLiteral("button")},
        {QStringLiteral("AXLink"), QStringLiteral("link")},
        {QStringLiteral("AXMenuItem"), QStringLiteral("menu item")},
        {QStringLiteral("AXMenuBarItem"), QStringLiteral("menu item")},
        {QStringLiteral("AXCheckBox"), QStringLiteral("checkbox")},
        {QStringLiteral("AXSwitch"), QStringLiteral("checkbox")},
        {QStringLiteral("AXRadioButton"), QStringLiteral("tab")},
        {QStringLiteral("AXTab"), QStringLiteral("tab")},
        {QStringLiteral("AXPopUpButton"), QStringLiteral("dropdown")},
        {QStringLiteral("AXComboBox"), QStringLiteral("dropdown")},
        {QStringLiteral("AXTextField"), QStringLiteral("field")},
        {QStringLiteral("AXTextArea"), QStringLiteral("field")},
        {QStringLiteral("AXSearchField"), QStringLiteral("field")},
        {QStringLiteral("AXCell"), QStringLiteral("row")},
        {QStringLiteral("AXRow"), QStringLiteral("row")},
        {QStringLiteral("AXStaticText"), QStringLiteral("text")},
        {QStringLiteral("AXImage"), QStringLiteral("image")},
    };
    return words.value(role.value_or(QString()), QStringLiteral("control"));
}

std::optional<QSet<QString>> AX::roles(const QString& word) {
    const QString key = Text::trimmed(word.toLower());
    if (key.isEmpty()) return std::nullopt;
    // A role name as such, exactly as given.
    if (key.startsWith(QLatin1String("ax"))) return QSet<QString>{word};

    const QSet<QString> buttons = {QStringLiteral("AXButton"), QStringLiteral("AXMenuButton"),
                                   QStringLiteral("AXPopUpButton")};
    const QSet<QString> links = {QStringLiteral("AXLink")};
    const QSet<QString> menus = {QStringLiteral("AXMenuItem"), QStringLiteral("AXMenuBarItem")};
    const QSet<QString> toggles = {QStringLiteral("AXCheckBox"), QStringLiteral("AXSwitch")};
    const QSet<QString> tabs = {QStringLiteral("AXRadioButton"), QStringLiteral("AXTab")};
    const QSet<QString> dropdowns = {QStringLiteral("AXPopUpButton"), QStringLiteral("AXComboBox")};
    const QSet<QString> fields = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                  QStringLiteral("AXSearchField"), QStringLiteral("AXComboBox")};
    const QSet<QString> rows = {QStringLiteral("AXRow"), QStringLiteral("AXCell")};
    static const QHash<QString, int> table = {
        {QStringLiteral("button"), 0},     {QStringLiteral("link"), 1},
        {QStringLiteral("menu"), 2},       {QStringLiteral("menu item"), 2},
        {QStringLiteral("checkbox"), 3},   {QStringLiteral("switch"), 3},
        {QStringLiteral("toggle"), 3},     {QStringLiteral("tab"), 4},
        {QStringLiteral("dropdown"), 5},   {QStringLiteral("popup"), 5},
        {QStringLiteral("select"), 5},     {QStringLiteral("field"), 6},
        {QStringLiteral("text field"), 6}, {QStringLiteral("textbox"), 6},
        {QStringLiteral("input"), 6},      {QStringLiteral("search"), 6},
        {QStringLiteral("row"), 7},        {QStringLiteral("cell"), 7},
        {QStringLiteral("item"), 7},
    };
    const QSet<QString>* sets[] = {&buttons, &links,     &menus,  &toggles,
                                   &tabs,    &dropdowns, &fields, &rows};
    const auto found = table.constFind(key);
    if (found == table.constEnd()) return std::nullopt;
    return *sets[*found];
}

QString AX::normalize(const QString& text) {
    QString lowered = text.toLower();
    lowered.remove(QChar(0x2026));
    lowered.remove(QStringLiteral("..."));
    QStringList words;
    QString word;
    for (const QChar c : std::as_const(lowered)) {
        if (Text::isWhitespace(c.unicode())) {
            if (!word.isEmpty()) words.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.append(word);
    return words.join(QLatin1Char(' '));
}

std::vector<Match> AX::find(const QString& label, const std::optional<QString>& role,
                            const Application& app, double budgetSeconds) const {
    const QString target = normalize(label);
    if (target.isEmpty()) return {};
    std::optional<QSet<QString>> filter;
    if (role) filter = roles(*role);

    service->takeFailure();

    std::vector<Element> walk;
    if (Element focused = element(app.element, Attribute::FocusedWindow))
        walk.push_back(std::move(focused));
    if (const auto windows = elements(app.element, Attribute::Windows)) {
        for (std::size_t i = 0; i < windows->size() && i < 3; ++i) {
            const Element& window = (*windows)[i];
            if (!window) continue;
            // The focused window is usually among the first three as well: walking it twice
            // would list each of its matches twice.
            const bool listed = std::any_of(walk.begin(), walk.end(), [&](const Element& e) {
                return service->same(e, window);
            });
            if (!listed) walk.push_back(window);
        }
    }
    if (walk.empty()) walk.push_back(app.element);

    Clock& clock = Clock::instance();
    const Clock::Duration deadline = clock.monotonicNow() + seconds(std::max(0.0, budgetSeconds));

    struct Found {
        Element element;
        int score = 0;
    };
    std::vector<Found> found;
    static const std::vector<Attribute> batch = {Attribute::Role,        Attribute::Title,
                                                 Attribute::Description, Attribute::Value,
                                                 Attribute::Placeholder, Attribute::Children};
    int visited = 0;
    int unreadable = 0;
    for (std::size_t next = 0; next < walk.size() && visited < maxVisited; ++next) {
        if (clock.monotonicNow() >= deadline) break;
        const Element entry = walk[next];
        ++visited;
        const auto values = service->attributes(entry, batch);
        if (!values || values->size() != batch.size()) {
            ++unreadable;
            continue;
        }
        const QString entryRole = as<QString>((*values)[0]).value_or(QString());
        if (!filter || filter->contains(entryRole)) {
            std::vector<std::optional<QString>> texts = {
                as<QString>((*values)[1]), as<QString>((*values)[2]), as<QString>((*values)[4])};
            if (showsValue(entryRole)) texts.push_back(as<QString>((*values)[3]));
            int score = 0;
            for (const auto& text : texts) {
                if (!text) continue;
                const QString candidate = normalize(*text);
                if (candidate.isEmpty()) continue;
                if (candidate == target)
                    score = 100;
                else if (candidate.startsWith(target))
                    score = std::max(score, 70);
                else if (candidate.contains(target))
                    score = std::max(score, 50);
            }
            if (score > 0) {
                if (actionable().contains(entryRole)) score += 10;
                found.push_back({entry, score});
            }
        }
        // Entries past the cap would never be visited; the list need not hold them.
        if (const auto children = as<std::vector<Element>>((*values)[5])) {
            for (const Element& child : *children) {
                if (walk.size() >= std::size_t(maxVisited)) break;
                walk.push_back(child);
            }
        }
    }
    if (unreadable > 0) {
        Log::info(
            withFailure(QStringLiteral("Accessibility: searching ") + describeApp(app) +
                            QStringLiteral(" skipped %1 of %2 elements that could not be read")
                                .arg(unreadable)
                                .arg(visited),
                        service->takeFailure()));
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.score > b.score; });
    std::vector<Match> matches;
    for (std::size_t i = 0; i < found.size() && i < maxMatches; ++i)
        matches.push_back({found[i].element, describe(found[i].element), found[i].score});
    return matches;
}

bool AX::isBrowser(const Application& app) {
    return !app.executable.isEmpty() && KnownBrowsers::familyOfProgram(programName(app));
}

bool AX::isBrowserProgram(const QString& program) {
    return KnownBrowsers::familyOfProgram(program).has_value();
}

bool AX::enableWebAccessibility(const Application& app) {
    {
        std::lock_guard lock(webMutex);
        if (webHandled.contains(app.pid)) return false;
        // Before any attempt: each process is tried once, whatever the outcome.
        webHandled.insert(app.pid);
    }
    if (app.executable.isEmpty() || !isBrowserEngine(app.executable)) return false;
    service->takeFailure();
    const bool switched = service->enableAssistiveTechnologies();
    if (switched) {
        Log::info(QStringLiteral("Accessibility: turned on assistive technologies for ") +
                  describeApp(app));
    } else {
        const QString failure = service->takeFailure();
        if (!failure.isEmpty())
            Log::info(withFailure(QStringLiteral("Accessibility: could not turn on assistive "
                                                 "technologies for ") +
                                      describeApp(app),
                                  failure));
    }
    return switched;
}

// ---- Main thread ----------------------------------------------------------------------------

namespace {

// The job, then the completion's hand-over to the main thread; built outside the coroutines
// (see storing()).
std::function<void()> completing(std::function<void()> job, Completion done) {
    return [job = std::move(job), done]() mutable {
        job();
        runOnMain([done]() mutable { done.complete(); });
    };
}

QCoro::Task<bool> awaitJob(std::shared_ptr<AccessibilityBackend> backend,
                           std::function<void()> job) {
    Completion done;
    backend->dispatch(completing(job, done));
    co_await done;
    co_return true;
}

std::function<QCoro::Task<bool>(CancellationToken)>
starting(std::shared_ptr<AccessibilityBackend> backend, std::function<void()> job) {
    return [backend = std::move(backend), job = std::move(job)](CancellationToken) {
        return awaitJob(backend, job);
    };
}

} // namespace

QCoro::Task<void> AX::runOffMain(std::shared_ptr<AccessibilityBackend> backend,
                                 std::function<void()> job, Clock::Duration limit, QString what,
                                 std::shared_ptr<bool> finished) {
    std::function<QCoro::Task<bool>(CancellationToken)> start = starting(backend, job);
    const std::optional<bool> done = co_await withTimeout<bool>(limit, start);
    const bool inTime = done.has_value();
    *finished = inTime;
    if (!inTime) {
        const double limitSeconds = std::chrono::duration<double>(limit).count();
        Log::info(QStringLiteral("Accessibility: ") + what +
                  QStringLiteral(" did not finish within %1 s").arg(limitSeconds));
    }
}

namespace {

// Room above a walk's own budget for describing its results, and the bound of one look-up.
constexpr Clock::Duration describeAllowance = seconds(10);
constexpr Clock::Duration lookUpLimit = seconds(10);

} // namespace

// Plain functions, not coroutines: each hands offMain() a job built here (see
// detail::storing()).

QCoro::Task<std::optional<AXInfo>> AX::infoAtAsync(QPointF point) const {
    return offMain<std::optional<AXInfo>>(
        [self = shared_from_this(), point] { return self->infoAt(point); }, std::nullopt,
        lookUpLimit, QStringLiteral("the look-up of the element under a point"));
}

QCoro::Task<std::optional<AXInfo>> AX::focusedInfoAsync() const {
    return offMain<std::optional<AXInfo>>(
        [self = shared_from_this()] { return self->focusedInfo(); }, std::nullopt, lookUpLimit,
        QStringLiteral("the look-up of the focused element"));
}

QCoro::Task<AX::Located> AX::locateAsync(std::optional<QPointF> point,
                                         Clock::Duration limit) const {
    return offMain<Located>([self = shared_from_this(), point] { return self->locate(point); },
                            Located{}, limit,
                            point ? QStringLiteral("the look-up of the element under a point")
                                  : QStringLiteral("the look-up of the focused element"));
}

QCoro::Task<std::optional<Application>> AX::targetAppAsync(std::optional<QString> name) const {
    return offMain<std::optional<Application>>(
        [self = shared_from_this(), name] { return self->targetApp(name); }, std::nullopt,
        lookUpLimit, QStringLiteral("the look-up of an application"));
}

QCoro::Task<std::vector<Match>> AX::findAsync(QString label, std::optional<QString> role,
                                              Application app, double budgetSeconds) const {
    const Clock::Duration limit = seconds(std::max(0.0, budgetSeconds)) + describeAllowance;
    const QString what = QStringLiteral("the search in ") + describeApp(app);
    return offMain<std::vector<Match>>(
        [self = shared_from_this(), label, role, app, budgetSeconds] {
            return self->find(label, role, app, budgetSeconds);
        },
        {}, limit, what);
}

QCoro::Task<bool> AX::pressAsync(Element element) const {
    return offMain<bool>([self = shared_from_this(), element] { return self->press(element); },
                         false, lookUpLimit, QStringLiteral("a press"));
}

QCoro::Task<bool> AX::enableWebAccessibilityAsync(Application app) {
    return offMain<bool>(
        [self = shared_from_this(), app] { return self->enableWebAccessibility(app); }, false,
        lookUpLimit, QStringLiteral("switching on web accessibility"));
}

} // namespace ixo
