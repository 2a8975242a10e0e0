#pragma once

#include "assistant/Phase.h"
#include "base/Random.h"
#include "base/WorkItem.h"
#include "overlay/BirdPalette.h"
#include "overlay/DisplayLink.h"
#include "overlay/Drawing.h"
#include "overlay/Layer.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace ixo {

class AppState;

// The mascot: a small bird perched in the left ear of the island. Its colours follow its mood,
// it glows softly, leans toward the user while it hears speech, bobs while the program speaks
// and flies with streaks behind it while the agent works; between those it blinks, glances,
// hops and ruffles its wing.
//
// Drawn as a layer tree (y up, points, radians counter-clockwise), back to front:
//   root (masked by `horizon`, which clips above and below the view but not to the sides)
//     flock: the three streaks, halo, perch
//       perch (turns and lifts every frame, about a point near the bottom of the bird)
//         bird (casts the coloured glow): farWing, body, eyelid, wing
//         spark (circles above the head while thinking)
// Long-running motion is animations under fixed keys, so a newer one of a kind replaces the
// older one; the frame step (advance) eases the voice level, the lean and the colours.
// Main thread only.
class IxoBirdView : public QObject, public Drawing {
    Q_OBJECT
public:
    // A wing-beat loop: `beats` beats of `beat` seconds each, then `glide` seconds of gliding.
    struct Flight {
        double beat;
        int beats;
        double glide;

        // One cycle's length.
        double cycle() const { return beats * beat + glide; }
        friend bool operator==(const Flight&, const Flight&) = default;
    };
    // Working while the agent acts, working otherwise, the greeting, the celebration after a
    // task and the hop fidget.
    static constexpr Flight actingFlight{0.34, 6, 0.7};
    static constexpr Flight workingFlight{0.46, 3, 1.3};
    static constexpr Flight greetingFlight{0.34, 2, 0};
    static constexpr Flight celebrationFlight{0.3, 1, 0};
    static constexpr Flight hopFlight{0.3, 1, 0};

    // Points between the bird and the view's right edge.
    static constexpr double inset = 7;
    // Points the flock moves right while flying.
    static constexpr double flightShift = 3;

    explicit IxoBirdView(AppState& state, Random& random = Random::system(),
                         QObject* parent = nullptr);
    ~IxoBirdView() override;

    // What the island shows: whether the bird is shown, its mood, the conversation's phase and
    // whether the microphone is muted.
    void update(bool shown, BirdMood mood, const Phase& phase, bool muted);
    // One frame at `t` (seconds of Clock::monotonicSeconds()); the display link calls it 60
    // times a second, a preview may call it with times of its own.
    void advance(double t);

    // Plays `flight` `repeatCount` times (Animation::forever for a loop) from `begin` on the
    // wings and the bird, under "beat".
    void beat(const Flight& flight, double repeatCount, double begin);
    // Cancels the pending fidget and, while the bird is shown in a window and resting rather
    // than flying, arms the next one after a random delay.
    void scheduleFidget();
    // Plays one idle motion picked at random among those of the mood.
    void performFidget();

    // The bird's height for the view's height: at most 22 points.
    double birdHeight() const;

    // Drawing
    void setSize(QSizeF size) override;
    void moveToWindow(bool inWindow) override;
    void setScale(qreal devicePixelRatio) override;
    QImage render(double t, qreal devicePixelRatio) const override;

    // Read-only views of the state, for the island's previews and the tests.
    const Layer& rootLayer() const { return *root; }
    const Layer& flock() const { return *flockLayer; }
    const Layer& halo() const { return *haloLayer; }
    const Layer& perch() const { return *perchLayer; }
    const Layer& bird() const { return *birdLayer; }
    const Layer& body() const { return *bodyLayer; }
    const Layer& wing() const { return *wingLayer; }
    const Layer& farWing() const { return *farWingLayer; }
    const Layer& eyelid() const { return *eyelidLayer; }
    const Layer& spark() const { return *sparkLayer; }
    const Layer& horizon() const { return *horizonLayer; }
    const Layer& streak(int i) const { return *streakLayers.at(std::size_t(i)); }
    std::optional<BirdMood> mood() const { return currentMood; }
    std::optional<Flight> flight() const { return currentFlight; }
    double level() const { return voiceLevel; }
    double lean() const { return leanAngle; }
    double haloBase() const { return haloRest; }
    const BirdColors& painted() const { return paintedColors; }
    QRectF orbitRing() const { return ring; }
    double contentsScale() const { return layerScale; }
    bool isLinkRunning() const { return link.isRunning(); }
    bool isFidgetPending() const { return fidget.isPending(); }

private:
    void layout();
    void paint(const BirdColors& c);
    void updateScale(qreal factor);
    void startLink();
    void stopLink();

    // The moods, flights and fidgets (BirdMotion.cpp).
    void enter(BirdMood mood, std::optional<BirdMood> old);
    void orbit(QRectF ring);
    void greet();
    void takeOff();
    void land();
    void celebrate();

    AppState& state;
    Random& random;

    std::shared_ptr<Layer> root = Layer::make();
    std::shared_ptr<Layer> flockLayer = Layer::make();
    std::shared_ptr<Layer> haloLayer = Layer::make();
    std::shared_ptr<Layer> perchLayer = Layer::make();
    std::shared_ptr<Layer> birdLayer = Layer::make();
    std::shared_ptr<Layer> bodyLayer = Layer::make();
    std::shared_ptr<Layer> wingLayer = Layer::make();
    std::shared_ptr<Layer> farWingLayer = Layer::make();
    std::shared_ptr<Layer> eyelidLayer = Layer::make();
    std::shared_ptr<Layer> sparkLayer = Layer::make();
    std::vector<std::shared_ptr<Layer>> streakLayers;
    std::shared_ptr<Layer> horizonLayer = Layer::make();

    DisplayLink link;
    WorkItem fidget;
    std::optional<bool> shownState;
    std::optional<BirdMood> currentMood;
    std::optional<Flight> currentFlight;
    std::optional<bool> mutedState;
    double haloRest = 0.5;
    BirdColors paintedColors;
    double voiceLevel = 0;
    double leanAngle = 0;
    std::optional<double> lastTime;
    // Points per outline unit.
    double scale = 0;
    QRectF ring;

    QSizeF size;
    bool inWindow = false;
    double layerScale = 2;
};

} // namespace ixo
