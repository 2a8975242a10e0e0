#include "tourpanel/TourPanelModel.h"

#include "settings/Settings.h"
#include "tourpanel/TourInk.h"
#include "window/SignInModel.h"

#include <QVariantMap>

namespace ixo {

using Step = Onboarding::Step;
using Page = TourWords::Page;

TourPanelModel::TourPanelModel(Onboarding& tour, Settings& settings, IxoAccount& account,
                               QObject* parent)
    : QObject(parent), tour(tour), settings(settings), account(account),
      typed(TourInk::mint().name(QColor::HexRgb)) {
    connect(&tour, &Onboarding::stepChanged, this, &TourPanelModel::onStep);
    for (auto signal :
         {&Onboarding::tapsChanged, &Onboarding::heardChanged, &Onboarding::justGrantedChanged,
          &Onboarding::waitingChanged, &Onboarding::relaunchingChanged, &Onboarding::errandsChanged,
          &Onboarding::completedChanged, &Onboarding::listeningChanged, &Onboarding::deniedChanged,
          &Onboarding::pressRefusedChanged})
        connect(&tour, signal, this, &TourPanelModel::update);
    connect(&settings, &Settings::triggerChanged, this, &TourPanelModel::update);
    connect(&settings, &Settings::wakeWordChanged, this, &TourPanelModel::update);
    if (tour.step() == Step::account) renewForm();
    update();
}

TourPanelModel::TourPanelModel(const TourPanelModel& live, QObject* owner)
    : QObject(owner), tour(live.tour), settings(live.settings), account(live.account),
      typed(TourInk::mint().name(QColor::HexRgb)), current(live.current), face(live.face),
      still(true), form(live.form) {
    typed.hold(live.typed);
}

TourPanelModel::~TourPanelModel() {
    // A frozen copy only looks at the live panel's form.
    if (!still) delete form.data();
}

TourPanelModel* TourPanelModel::frozen(QObject* owner) const {
    return new TourPanelModel(*this, owner);
}

SignInModel* TourPanelModel::makeForm(IxoAccount& account, QObject* parent) {
    SignInModel::Words words;
    words.creatingPlaceholder = QStringLiteral("Password (at least 8 characters)");
    words.signingInPlaceholder = QStringLiteral("Password");
    words.creatingSwitch = QStringLiteral("I have an account");
    words.signingInSwitch = QStringLiteral("Create an account");
    words.resetSentBefore = QStringLiteral("I've emailed a link to ");
    words.resetSentAfter = QStringLiteral(". Choose a new password there, then sign in here.");
    return new SignInModel(account, std::move(words), parent);
}

namespace {

QString pageName(Step step) {
    switch (TourWords::pageFor(step)) {
    case Page::welcome:
        return QStringLiteral("welcome");
    case Page::signIn:
        return QStringLiteral("signIn");
    case Page::permission:
        return QStringLiteral("permission");
    case Page::shortcut:
        return QStringLiteral("shortcut");
    case Page::tryIt:
        return QStringLiteral("tryIt");
    case Page::done:
        return QStringLiteral("done");
    }
    return {};
}

QString grantControlsName(const TourWords::Grant& grant) {
    if (TourWords::pageFor(grant.step) != Page::permission) return {};
    switch (TourWords::permissionControls(grant)) {
    case TourWords::GrantControls::restarting:
        return QStringLiteral("restarting");
    case TourWords::GrantControls::done:
        return QStringLiteral("done");
    case TourWords::GrantControls::waiting:
        return QStringLiteral("waiting");
    case TourWords::GrantControls::ask:
        return QStringLiteral("ask");
    }
    return {};
}

} // namespace

QColor TourPanelModel::cream() const {
    return TourInk::cream();
}
QColor TourPanelModel::ink() const {
    return TourInk::ink();
}
QColor TourPanelModel::mint() const {
    return TourInk::mint();
}
QColor TourPanelModel::green() const {
    return TourInk::green();
}
QColor TourPanelModel::you() const {
    return TourInk::you();
}
QColor TourPanelModel::errorColor() const {
    return TourInk::error();
}

TourWords::Grant TourPanelModel::grant() const {
    TourWords::Grant g;
    g.step = tour.step();
    g.justGranted = tour.justGranted();
    g.waiting = tour.waiting();
    g.relaunching = tour.relaunching();
    g.denied = tour.denied();
    g.settings = tour.settingsProgram();
    g.trigger = settings.trigger();
    return g;
}

TourWords::Practice TourPanelModel::practice() const {
    TourWords::Practice p;
    for (const Onboarding::Errand& errand : tour.errands())
        p.errands.append({errand.id, errand.phrase});
    p.completed = tour.completed();
    p.listening = tour.listening();
    p.heard = tour.heard();
    p.trigger = settings.trigger();
    return p;
}

TourPanelModel::Face TourPanelModel::work() const {
    Face f;
    const Step step = tour.step();
    f.page = pageName(step);
    f.stepName = Onboarding::rawValue(step);
    f.counter = TourWords::counter(step);

    const TourWords::Grant g = grant();
    f.grantControls = grantControlsName(g);
    f.grantButton = TourWords::permissionButton(g);
    const bool asking =
        f.grantControls == QLatin1String("ask") || f.grantControls == QLatin1String("waiting");
    if (TourWords::pageFor(step) == Page::permission) f.openAgainTitle = TourWords::againTitle(g);
    // "Not now" beside the button and beside the waiting pill alike.
    f.grantNotNow = asking;
    // Said only under the buttons it speaks of: once the grant came, they are gone.
    if (tour.pressRefused() && asking)
        f.grantRefusal = tour.pressRefusedWhileActing() ? busyWhenPressed : ownHandsOnly;

    f.keySymbol = TourWords::keySymbol(settings.trigger());
    f.keyName = TourWords::keyName(settings.trigger());
    f.taps = tour.taps();

    for (const Onboarding::Errand& errand : tour.errands())
        f.errands.append(
            QVariantMap{{QStringLiteral("phrase"), TourWords::quoted(errand.phrase)},
                        {QStringLiteral("done"), tour.completed().contains(errand.id)}});
    f.heardText = tour.heard().isEmpty() ? QString() : TourWords::quoted(tour.heard());
    f.errandSkipTitle = TourWords::skipTitle(practice());

    f.wakeWord = settings.wakeWord();

    if (form) {
        f.signInMessage = form->error().isEmpty() ? form->notice() : form->error();
        f.signInMessageIsError = !form->error().isEmpty();
    }
    f.signInSubmitOpacity = !form || form->canSubmit() || form->busy() ? 1.0 : 0.6;
    return f;
}

void TourPanelModel::setWakeWord(bool on) {
    if (!still) settings.setWakeWord(on);
}

QFont TourPanelModel::serif(double size) const {
    return TourInk::serif(size);
}

QFont TourPanelModel::sans(double size, int weight) const {
    return TourInk::sans(size, weight);
}

QColor TourPanelModel::white(double opacity) const {
    return TourInk::white(opacity);
}

void TourPanelModel::advance() {
    if (!still) tour.advance();
}
void TourPanelModel::pause() {
    if (!still) tour.pause();
}
void TourPanelModel::allow() {
    if (!still) tour.allow();
}
void TourPanelModel::skipTutorial() {
    if (!still) tour.skipTutorial();
}
void TourPanelModel::finish() {
    if (!still) tour.finish();
}

void TourPanelModel::pageShown() {
    if (still) return;
    if (tour.step() == Step::account) {
        renewForm();
        update();
    }
    typed.restart();
    if (form) {
        focusWork.cancel();
        focusWork = WorkItem::after(this, seconds(focusDelaySeconds), [this] {
            if (form) Q_EMIT focusRequested(QStringLiteral("email"));
        });
    }
}

void TourPanelModel::onStep() {
    Q_EMIT stepLeaving();
    if (tour.step() == Step::account) {
        renewForm();
    } else if (form) {
        focusWork.cancel();
        form->disconnect(this);
        form->deleteLater();
        form = nullptr;
        Q_EMIT signInChanged();
    }
    update();
    typed.restart();
    Q_EMIT stepChanged();
}

void TourPanelModel::renewForm() {
    if (form) {
        form->disconnect(this);
        form->deleteLater();
    }
    form = makeForm(account, nullptr);
    connect(form, &SignInModel::changed, this, &TourPanelModel::update);
    connect(form, &SignInModel::focusRequested, this, &TourPanelModel::focusRequested);
    Q_EMIT signInChanged();
}

void TourPanelModel::update() {
    const Step step = tour.step();
    switch (TourWords::pageFor(step)) {
    case Page::welcome:
        current = TourWords::welcome();
        break;
    case Page::signIn:
        current = TourWords::signIn(!form || form->creating());
        break;
    case Page::permission:
        current = TourWords::permission(grant());
        break;
    case Page::shortcut:
        current = TourWords::shortcut(tour.taps(), settings.trigger());
        break;
    case Page::tryIt:
        current = TourWords::tryIt(practice());
        break;
    case Page::done:
        current = TourWords::done(settings.trigger());
        break;
    }
    typed.setParts(current.line);
    face = work();
    Q_EMIT changed();
}

} // namespace ixo
