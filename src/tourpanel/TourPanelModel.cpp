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
    connect(&settings, &Settings::wakeWordChanged, this, &TourPanelModel::changed);
    if (tour.step() == Step::account) renewForm();
    update();
}

TourPanelModel::~TourPanelModel() {
    delete form.data();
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

QString TourPanelModel::signInMessage() const {
    if (!form) return {};
    return form->error().isEmpty() ? form->notice() : form->error();
}

bool TourPanelModel::signInMessageIsError() const {
    return form && !form->error().isEmpty();
}

double TourPanelModel::signInSubmitOpacity() const {
    return !form || form->canSubmit() || form->busy() ? 1.0 : 0.6;
}

QString TourPanelModel::page() const {
    switch (TourWords::pageFor(tour.step())) {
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

QString TourPanelModel::grantControls() const {
    if (TourWords::pageFor(tour.step()) != Page::permission) return {};
    switch (TourWords::permissionControls(grant())) {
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

QString TourPanelModel::grantButton() const {
    return TourWords::permissionButton(grant());
}

QString TourPanelModel::openAgainTitle() const {
    if (TourWords::pageFor(tour.step()) != Page::permission) return {};
    return TourWords::againTitle(grant());
}

QString TourPanelModel::grantRefusal() const {
    // Said only under the buttons it speaks of: once the grant came, they are gone.
    const QString controls = grantControls();
    const bool asking = controls == QLatin1String("ask") || controls == QLatin1String("waiting");
    return tour.pressRefused() && asking ? ownHandsOnly : QString();
}

bool TourPanelModel::grantNotNow() const {
    const QString controls = grantControls();
    return controls == QLatin1String("ask") || controls == QLatin1String("waiting");
}

QString TourPanelModel::keySymbol() const {
    return TourWords::keySymbol(settings.trigger());
}

QString TourPanelModel::keyName() const {
    return TourWords::keyName(settings.trigger());
}

QVariantList TourPanelModel::errands() const {
    QVariantList rows;
    for (const Onboarding::Errand& errand : tour.errands())
        rows.append(QVariantMap{{QStringLiteral("phrase"), TourWords::quoted(errand.phrase)},
                                {QStringLiteral("done"), tour.completed().contains(errand.id)}});
    return rows;
}

QString TourPanelModel::heardText() const {
    return tour.heard().isEmpty() ? QString() : TourWords::quoted(tour.heard());
}

QString TourPanelModel::errandSkipTitle() const {
    return TourWords::skipTitle(practice());
}

bool TourPanelModel::wakeWord() const {
    return settings.wakeWord();
}

void TourPanelModel::setWakeWord(bool on) {
    settings.setWakeWord(on);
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
    tour.advance();
}
void TourPanelModel::pause() {
    tour.pause();
}
void TourPanelModel::allow() {
    tour.allow();
}
void TourPanelModel::skipTutorial() {
    tour.skipTutorial();
}
void TourPanelModel::finish() {
    tour.finish();
}

void TourPanelModel::pageShown() {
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
    Q_EMIT changed();
}

} // namespace ixo
