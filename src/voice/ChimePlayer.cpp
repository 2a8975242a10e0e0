#include "voice/ChimePlayer.h"

#include "voice/ChimeSynth.h"

#include <QHash>

namespace ixo {

namespace {

quint32 le32(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const QByteArray& b, int at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

} // namespace

std::shared_ptr<ChimeSound> ChimeSound::fromWav(const QByteArray& wav) {
    // Walks the RIFF chunks rather than trusting a fixed 44-byte layout.
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return nullptr;
    int rate = 0;
    bool format = false;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = le32(wav, int(at + 4));
        const qsizetype body = at + 8;
        if (body + qsizetype(size) > wav.size()) return nullptr;
        if (id == "fmt ") {
            if (size < 16) return nullptr;
            format = le16(wav, int(body)) == 1 && le16(wav, int(body + 2)) == 1 &&
                     le16(wav, int(body + 14)) == 16;
            rate = int(le32(wav, int(body + 4)));
        } else if (id == "data") {
            if (!format || rate <= 0) return nullptr;
            auto samples = std::make_shared<std::vector<std::int16_t>>(size / 2);
            for (quint32 i = 0; i < size / 2; ++i)
                (*samples)[i] = static_cast<std::int16_t>(le16(wav, int(body + 2 * i)));
            return std::shared_ptr<ChimeSound>(new ChimeSound(std::move(samples), rate));
        }
        at = body + size + (size & 1);
    }
    return nullptr;
}

void ChimeSound::play(AudioBackend& backend) {
    stop();
    playback = backend.playSound(samples, rate, volume);
}

void ChimeSound::stop() {
    playback.reset();
}

bool ChimeSound::isPlaying() const {
    return playback && playback->isPlaying();
}

ChimePlayer::ChimePlayer(std::shared_ptr<AudioBackend> backend) : backend(std::move(backend)) {}

ChimePlayer::~ChimePlayer() {
    if (playing) playing->stop();
}

std::shared_ptr<ChimeSound> ChimePlayer::make(Chime chime) {
    auto made = ChimeSound::fromWav(ChimeSynth::wav(chime));
    if (!made) return nullptr;
    made->volume = 0.4;
    return made;
}

std::shared_ptr<ChimeSound> ChimePlayer::sound(Chime chime) {
    if (auto cached = sounds.value(int(Chime::Value(chime)))) return cached;
    auto made = make(chime);
    if (!made) return nullptr;
    sounds.insert(int(Chime::Value(chime)), made);
    return made;
}

void ChimePlayer::play(Chime chime) {
    if (playing) playing->stop();
    playing = sound(chime);
    if (!playing) return;
    if (backend) playing->play(*backend);
}

} // namespace ixo
