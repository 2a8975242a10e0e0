#pragma once

#include "platform/AudioBackend.h"
#include "settings/Chime.h"

#include <QByteArray>
#include <QHash>

#include <cstdint>
#include <memory>
#include <vector>

namespace ixo {

// A chime ready to play: the samples of its WAV file and the volume to play them at.
class ChimeSound {
public:
    // Reads a 16-bit mono PCM WAV file; nothing when the bytes are not one.
    static std::shared_ptr<ChimeSound> fromWav(const QByteArray& wav);

    double duration() const { return double(samples->size()) / rate; }
    int sampleRate() const { return rate; }
    double volume = 1.0;

    void play(AudioBackend& backend);
    void stop();
    bool isPlaying() const;

private:
    ChimeSound(std::shared_ptr<const std::vector<std::int16_t>> samples, int rate)
        : samples(std::move(samples)), rate(rate) {}
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    int rate;
    std::unique_ptr<AudioBackend::Playback> playback;
};

// Plays the listening chime through one sound server. Each chime is synthesised on first use
// and kept for the life of the player. Made by the composition root. Main thread only.
class ChimePlayer {
public:
    // Plays through `backend`; none: chimes are made but never heard.
    explicit ChimePlayer(std::shared_ptr<AudioBackend> backend);
    ~ChimePlayer();

    // The sound of a chime at volume 0.4, cached; nothing when it could not be made (then the
    // next call tries again).
    std::shared_ptr<ChimeSound> sound(Chime chime);
    // The sound of a chime at volume 0.4, made now and kept by nobody; nothing when it could
    // not be made.
    static std::shared_ptr<ChimeSound> make(Chime chime);

    // Stops the chime that is playing, if any, then starts `chime` from its beginning.
    void play(Chime chime);

private:
    std::shared_ptr<AudioBackend> backend;
    QHash<int, std::shared_ptr<ChimeSound>> sounds;
    std::shared_ptr<ChimeSound> playing;
};

} // namespace ixo
