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
// entered and each time the view makes the page anew (pageShown). What the pages read is worked
// out when the tour changes and kept until the next change, so that a copy taken as a step ends
// (frozen()) shows the leaving page exactly as it was. Main thread only; the tour, the settings
// and the account outlive the model.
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
    // Under a grant's buttons once a press on them didn't count, saying why; empty otherwise.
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

    QString page() const { return face.page; }
    QString stepName() const { return face.stepName; }
    QString counter() const { return face.counter; }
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

    QString grantControls() const { return face.grantControls; }
    QString grantButton() const { return face.grantButton; }
    QString restartingText() const { return QStringLiteral("Restarting\u2026"); }
    QString waitingText() const { return QStringLiteral("Waiting for you\u2026"); }
    QString openAgainTitle() const { return face.openAgainTitle; }
    bool grantNotNow() const { return face.grantNotNow; }
    QString grantRefusal() const { return face.grantRefusal; }
    static inline const QString ownHandsOnly =
        QStringLiteral("This button only works with this computer's own mouse or keyboard.");
    // The press was the user's own, but came while Ixo was acting on the desktop.
    static inline const QString busyWhenPressed =
        QStringLiteral("I was busy on your screen just as you pressed it, so it didn't count. "
                       "Please press it again.");
    QString doneTitle() const { return QStringLiteral("Done"); }

    QString keySymbol() const { return face.keySymbol; }
    QString keyName() const { return face.keyName; }
    bool firstKeyLit() const { return face.taps >= 1; }
    bool secondKeyLit() const { return face.taps >= 2; }
    double skipTutorialOpacity() const { return face.taps >= 2 ? 0.0 : 1.0; }
    QString skipTutorialTitle() const { return QStringLiteral("Skip the tutorial"); }

    QVariantList errands() const { return face.errands; }
    QString heardText() const { return face.heardText; }
    QString errandSkipTitle() const { return face.errandSkipTitle; }

    QString wakeTitle() const { return QStringLiteral("Wake me with \u201CHey Ixo\u201D"); }
    QString wakeSubtitle() const {
        return QStringLiteral("Talk from across the room, no keys needed.");
    }
    bool wakeWord() const { return face.wakeWord; }
    void setWakeWord(bool on);
    QString startTitle() const { return QStringLiteral("Start using Ixo"); }

    SignInModel* signIn() const { return form; }
    QString signInMessage() const { return face.signInMessage; }
    bool signInMessageIsError() const { return face.signInMessageIsError; }
    double signInSubmitOpacity() const { return face.signInSubmitOpacity; }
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

    // The panel as it shows now, owned by `owner`, following the tour no more: the page that
    // a new step replaces reads it while it fades out, so it keeps its own line, words and
    // controls instead of showing the new step's state. Its buttons do nothing.
    Q_INVOKABLE ixo::TourPanelModel* frozen(QObject* owner) const;
    bool isFrozen() const { return still; }

Q_SIGNALS:
    void changed();
    // The step is about to change: the words are still the old step's.
    void stepLeaving();
    void stepChanged();
    void signInChanged();
    // The sign-in page puts the keyboard focus in "email" or "password".
    void focusRequested(const QString& field);

private:
    // What the pages read, as of the last change of the tour.
    struct Face {
        QString page;
        QString stepName;
        QString counter;
        QString grantControls;
        QString grantButton;
        QString openAgainTitle;
        bool grantNotNow = false;
        QString grantRefusal;
        QString keySymbol;
        QString keyName;
        int taps = 0;
        QVariantList errands;
        QString heardText;
        QString errandSkipTitle;
        bool wakeWord = false;
        QString signInMessage;
        bool signInMessageIsError = false;
        double signInSubmitOpacity = 1;
    };

    // The frozen copy of `live`.
    TourPanelModel(const TourPanelModel& live, QObject* owner);

    void onStep();
    void update();
    Face work() const;
    void renewForm();
    TourWords::Grant grant() const;
    TourWords::Practice practice() const;

    Onboarding& tour;
    Settings& settings;
    IxoAccount& account;
    TypedLine typed;
    TourWords::Words current;
    Face face;
    // A frozen copy: follows nothing, changes nothing.
    bool still = false;
    // Owned; replaced (and the old one deleted later) each time the account page shows.
    QPointer<SignInModel> form;
    WorkItem focusWork;
};

} // namespace ixo
