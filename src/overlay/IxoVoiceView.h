#pragma once

#include "base/Random.h"
#include "overlay/DisplayLink.h"
#include "overlay/Drawing.h"
#include "overlay/Layer.h"
#include "overlay/Rgba.h"

#include <QObject>

#include <array>
#include <memory>
#include <optional>

namespace ixo {

class AppState;

// What the voice indicator shows: who is speaking, or what the program is doing.
enum class VoiceMode {
    hearing,  // wave arcs flowing toward the source in the user's colours, sized by the mic
    speaking, // wave arcs flowing away from the source in the program's colours
    quiet,    // faint, slow arcs in the accent colours
    thinking, // three dots bouncing and pulsing in turn
    wind,     // thin gust lines sweeping from right to left while the agent works
    muted,    // the microphone-off icon, dimmed
    hush,     // nothing
};

// The small indicator in the right ear of the island. Its layers, back to front: `waves` (four
// wave arcs, stepped every frame by the display link while hearing, speaking or quiet), `dots`
// (three dots bouncing on layer animations), `wind` (four gust lines on layer animations) and
// `mic` (the microphone-off icon). The island picks the mode through update(). Main thread
// only.
class IxoVoiceView : public QObject, public Drawing {
    Q_OBJECT
public:
    static constexpr int arcCount = 4;
    static constexpr int dotCount = 3;
    static constexpr int gustCount = 4;

    // One gust line of the wind: its height above the middle, its length, how long one sweep
    // takes and how opaque it gets.
    struct Gust {
        double y;
        double length;
        double duration;
        double peak;
    };
    static const std::array<Gust, gustCount> gusts;

    // The levels come from `state`; the gusts' staggers from `random`.
    explicit IxoVoiceView(AppState& state, Random& random = Random::system(),
                          QObject* parent = nullptr);
    ~IxoVoiceView() override;

    // Shows `mode`. Showing the view again (shown turning true) lets the arcs fade in anew,
    // even when the mode stays the same; an unchanged mode changes nothing else.
    void update(bool shown, VoiceMode mode);
    // One frame at `t` (seconds of Clock::monotonicSeconds()): eases the level, the colours and
    // the fade-in, and redraws the arcs. Does nothing outside hearing, speaking and quiet.
    void advance(double t);

    void setSize(QSizeF size) override;
    void moveToWindow(bool inWindow) override;
    void setScale(qreal devicePixelRatio) override;
    QImage render(double t, qreal devicePixelRatio) const override;

    // Read-only views of the drawing, for whoever inspects it (the tests).
    const Layer& root() const { return *rootLayer; }
    const Layer& waves() const { return *wavesLayer; }
    const Layer& arc(int i) const { return *arcs.at(std::size_t(i)); }
    const Layer& dots() const { return *dotsLayer; }
    const Layer& dot(int i) const { return *dotLayers.at(std::size_t(i)); }
    const Layer& wind() const { return *windLayer; }
    const Layer& gust(int i) const { return *gustLayers.at(std::size_t(i)); }
    const Layer& mic() const { return *micLayer; }

    std::optional<VoiceMode> mode() const { return currentMode; }
    // The eased voice level, 0 to 1.
    double level() const { return easedLevel; }
    // The arcs' fade-in, 0 to 1.
    double presence() const { return fadeIn; }
    // The running phase of the arcs (grows without bound; each arc takes it modulo 1).
    double flow() const { return flowPhase; }
    // The arcs' colours now, light and dark.
    const std::array<Rgba, 2>& tint() const { return tintColors; }
    bool isLinkRunning() const { return link.isRunning(); }

private:
    void layout();
    void updateScale();
    void startLink();
    void stopLink();
    void startDots();
    void startWind();
    // The modes drawn by the arcs, which the display link steps.
    static bool flows(VoiceMode mode);

    AppState& state;
    Random& random;

    std::shared_ptr<Layer> rootLayer;
    std::shared_ptr<Layer> wavesLayer;
    std::array<std::shared_ptr<Layer>, arcCount> arcs;
    std::shared_ptr<Layer> dotsLayer;
    std::array<std::shared_ptr<Layer>, dotCount> dotLayers;
    std::shared_ptr<Layer> windLayer;
    std::array<std::shared_ptr<Layer>, gustCount> gustLayers;
    std::shared_ptr<Layer> micLayer;

    DisplayLink link;
    std::optional<VoiceMode> currentMode;
    std::optional<bool> shown;
    bool inWindow = false;
    QSizeF viewSize;
    qreal scale = 2;

    double easedLevel = 0;
    std::array<Rgba, 2> tintColors;
    double fadeIn = 0;
    double flowPhase = 0;
    std::optional<double> lastTime;
};

} // namespace ixo
