#pragma once

#include "base/WorkItem.h"
#include "tour/Onboarding.h"
#include "tourpanel/TourWords.h"
#include "tourpanel/TypedLine.h"
#include "window/SignInModel.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

namespace ixo {

class IxoAccount;
class Settings;

// The tour panel the island shows while the tour runs: which page is up, its typed line, its
// detail and the state of its controls, all worked out from the tour, the trigger key and the
// wake-phrase setting; the buttons call the tour's operations. The view only lays these out.
//
// A page's own state (the line's typing, the sign-in form) starts afresh each time its step is
// entered and each time the view makes the page anew (pageShown). Main thread only; the tour,
// the settings and the account outlive the model.
class TourPanelModel : public QObject {
    Q_OBJECT
    // "welcome", "signIn", "permission", "shortcut", "tryIt" or "done".
    Q_PROPERTY(QString page READ page NOTIFY stepChanged)
    // The step's stored name: a page is a new view for every step, also between two grants.
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    // "1 / 4" .. "4 / 4" at the counted steps, else empty (no counter).
    Q_PROPERTY(QString counter READ counter NOTIFY stepChanged)
    Q_PROPERTY(ixo::TypedLine* line READ line CONSTANT)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)

    Q_PROPERTY(double width READ width CONSTANT)
    Q_PROPERTY(double corner READ corner CONSTANT)
    Q_PROPERTY(QColor cream READ cream CONSTANT)
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    Q_PROPERTY(QColor mint READ mint CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor you READ you CONSTANT)
    Q_PROPERTY(QColor errorColor READ errorColor CONSTANT)

    // Welcome.
    Q_PROPERTY(QString goTitle READ goTitle CONSTANT)
    Q_PROPERTY(QString notNowTitle READ notNowTitle CONSTANT)

    // A grant: "restarting", "done", "waiting" or "ask", and the texts of those controls.
    Q_PROPERTY(QString grantControls READ grantControls NOTIFY changed)
    Q_PROPERTY(QString grantButton READ grantButton NOTIFY changed)
    Q_PROPERTY(QString restartingText READ restartingText CONSTANT)
    Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
    // The link beside the waiting pill ("Open it again", "Try again"); empty: none.
    Q_PROPERTY(QString openAgainTitle READ openAgainTitle NOTIFY changed)
    // "Not now" beside the button and beside the waiting pill alike: never a page without a way
    // on.
    Q_PROPERTY(bool grantNotNow READ grantNotNow NOTIFY changed)
    // Under a grant's buttons once a press on them came from posted input; empty otherwise.
    Q_PROPERTY(QString grantRefusal READ grantRefusal NOTIFY changed)
    Q_PROPERTY(QString doneTitle READ doneTitle CONSTANT)

    // The shortcut: the key caps, lit one after the other as the user taps.
    Q_PROPERTY(QString keySymbol READ keySymbol NOTIFY changed)
    Q_PROPERTY(QString keyName READ keyName NOTIFY changed)
    Q_PROPERTY(bool firstKeyLit READ firstKeyLit NOTIFY changed)
    Q_PROPERTY(bool secondKeyLit READ secondKeyLit NOTIFY changed)
    // The skip link keeps its place after the double tap, unseen.
    Q_PROPERTY(double skipTutorialOpacity READ skipTutorialOpacity NOTIFY changed)
    Q_PROPERTY(QString skipTutorialTitle READ skipTutorialTitle CONSTANT)

    // Try it: each request as {"phrase": quoted, "done": bool}, in the tour's order.
    Q_PROPERTY(QVariantList errands READ errands NOTIFY changed)
    // What the user said, quoted; empty before they say anything.
    Q_PROPERTY(QString heardText READ heardText NOTIFY changed)
    // "Skip this", "I'm done", or empty once every request is done (no link).
    Q_PROPERTY(QString errandSkipTitle READ errandSkipTitle NOTIFY changed)

    // Done.
    Q_PROPERTY(QString wakeTitle READ wakeTitle CONSTANT)
    Q_PROPERTY(QString wakeSubtitle READ wakeSubtitle CONSTANT)
    Q_PROPERTY(bool wakeWord READ wakeWord WRITE setWakeWord NOTIFY changed)
    Q_PROPERTY(QString startTitle READ startTitle CONSTANT)

    // The sign-in form while the account step shows, else none; and what the page makes of it.
    Q_PROPERTY(ixo::SignInModel* signIn READ signIn NOTIFY signInChanged)
    // The error when there is one, else the notice; empty: no message line.
    Q_PROPERTY(QString signInMessage READ signInMessage NOTIFY changed)
    Q_PROPERTY(bool signInMessageIsError READ signInMessageIsError NOTIFY changed)
    // The main button: full strength when it can send or while it sends, dimmed otherwise.
    Q_PROPERTY(double signInSubmitOpacity READ signInSubmitOpacity NOTIFY changed)
    Q_PROPERTY(QString emailPlaceholder READ emailPlaceholder CONSTANT)
    Q_PROPERTY(QString forgotTitle READ forgotTitle CONSTANT)

public:
    static constexpr double panelWidth = 456;
    static constexpr double panelCorner = 32;

    TourPanelModel(Onboarding& tour, Settings& settings, IxoAccount& account,
                   QObject* parent = nullptr);
    ~TourPanelModel() override;

    QString page() const;
    QString stepName() const { return Onboarding::rawValue(tour.step()); }
    QString counter() const { return TourWords::counter(tour.step()); }
    TypedLine* line() { return &typed; }
    const TourWords::Words& words() const { return current; }
    QString detail() const { return current.detail; }

    double width() const { return panelWidth; }
    double corner() const { return panelCorner; }
    QColor cream() const;
    QColor ink() const;
    QColor mint() const;
    QColor green() const;
    QColor you() const;
    QColor errorColor() const;

    QString goTitle() const { return QStringLiteral("Let's go"); }
    QString notNowTitle() const { return QStringLiteral("Not now"); }

    QString grantControls() const;
    QString grantButton() const;
    QString restartingText() const { return QStringLiteral("Restarting\u2026"); }
    QString waitingText() const { return QStringLiteral("Waiting for you\u2026"); }
    QString openAgainTitle() const;
    bool grantNotNow() const;
    QString grantRefusal() const;
    static inline const QString ownHandsOnly =
        QStringLiteral("This button only works with this computer's own mouse or keyboard.");
    QString doneTitle() const { return QStringLiteral("Done"); }

    QString keySymbol() const;
    QString keyName() const;
    bool firstKeyLit() const { return tour.taps() >= 1; }
    bool secondKeyLit() const { return tour.taps() >= 2; }
    double skipTutorialOpacity() const { return tour.taps() >= 2 ? 0.0 : 1.0; }
    QString skipTutorialTitle() const { return QStringLiteral("Skip the tutorial"); }

    QVariantList errands() const;
    QString heardText() const;
    QString errandSkipTitle() const;

    QString wakeTitle() const { return QStringLiteral("Wake me with \u201CHey Ixo\u201D"); }
    QString wakeSubtitle() const {
        return QStringLiteral("Talk from across the room, no keys needed.");
    }
    bool wakeWord() const;
    void setWakeWord(bool on);
    QString startTitle() const { return QStringLiteral("Start using Ixo"); }

    SignInModel* signIn() const { return form; }
    QString signInMessage() const;
    bool signInMessageIsError() const;
    double signInSubmitOpacity() const;
    QString emailPlaceholder() const { return QStringLiteral("Email"); }
    QString forgotTitle() const { return QStringLiteral("Forgot your password?"); }
    // The tour's words for the shared sign-in form.
    static SignInModel* makeForm(IxoAccount& account, QObject* parent);
    // The form takes the keyboard this long after its page shows.
    static constexpr double focusDelaySeconds = 0.35;

    // Still pictures: lines show whole at once instead of typing.
    Q_INVOKABLE void setTyping(bool typing) { typed.setTyping(typing); }

    // The two type families at the design's sizes (drawn as pixels).
    Q_INVOKABLE QFont serif(double size) const;
    Q_INVOKABLE QFont sans(double size, int weight = QFont::Normal) const;
    // White at an opacity.
    Q_INVOKABLE QColor white(double opacity) const;

    // The pages' buttons.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void allow();
    Q_INVOKABLE void skipTutorial();
    Q_INVOKABLE void finish();
    // The view made the page anew: its line types again and a form starts empty.
    Q_INVOKABLE void pageShown();

Q_SIGNALS:
    void changed();
    // The step is about to change: the words are still the old step's.
    void stepLeaving();
    void stepChanged();
    void signInChanged();
    // The sign-in page puts the keyboard focus in "email" or "password".
    void focusRequested(const QString& field);

private:
    void onStep();
    void update();
    void renewForm();
    TourWords::Grant grant() const;
    TourWords::Practice practice() const;

    Onboarding& tour;
    Settings& settings;
    IxoAccount& account;
    TypedLine typed;
    TourWords::Words current;
    // Owned; replaced (and the old one deleted later) each time the account page shows.
    QPointer<SignInModel> form;
    WorkItem focusWork;
};

} // namespace ixo
