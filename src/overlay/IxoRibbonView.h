#pragma once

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

// Whose voice the speech ribbon follows.
enum class RibbonVoice { you, ixo };

// A thin glowing line that undulates with a voice: the user's in light blue, its waves
// travelling one way, or the program's in warm yellow, travelling the other way. Its ends fade
// out through a gradient mask. The display link runs for as long as the view is in a window,
// in either voice. Main thread only.
class IxoRibbonView : public QObject, public Drawing {
    Q_OBJECT
public:
    // The distance between the points of the line, in points.
    static constexpr double step = 1.5;

    explicit IxoRibbonView(AppState& state, QObject* parent = nullptr);
    ~IxoRibbonView() override;

    // Follows `voice` from the next frame on: its level, its direction and (eased) its colours.
    void setVoice(RibbonVoice voice);
    RibbonVoice voice() const { return currentVoice; }

    // One frame at `t` (seconds of Clock::monotonicSeconds()).
    void advance(double t);

    void setSize(QSizeF size) override;
    void moveToWindow(bool inWindow) override;
    void setScale(qreal devicePixelRatio) override;
    QImage render(double t, qreal devicePixelRatio) const override;

    // Read-only views of the drawing, for whoever inspects it (the tests).
    const Layer& root() const { return *rootLayer; }
    const Layer& line() const { return *lineLayer; }
    const Layer& taper() const { return *taperLayer; }

    // The eased voice level, 0 to 1.
    double level() const { return easedLevel; }
    // The running phase of the waves (grows without bound).
    double travel() const { return travelPhase; }
    // The height of the waves in the last frame, in points.
    double amplitude() const { return lastAmplitude; }
    // The line's colours now, light and dark.
    const std::array<Rgba, 2>& tint() const { return tintColors; }
    bool isLinkRunning() const { return link.isRunning(); }

private:
    void layout();

    AppState& state;
    std::shared_ptr<Layer> rootLayer;
    std::shared_ptr<Layer> lineLayer;
    std::shared_ptr<Layer> taperLayer;
    DisplayLink link;
    RibbonVoice currentVoice = RibbonVoice::you;
    QSizeF viewSize;
    qreal scale = 2;

    double easedLevel = 0;
    double travelPhase = 0;
    double lastAmplitude = 0;
    std::array<Rgba, 2> tintColors;
    std::optional<double> lastTime;
};

} // namespace ixo
