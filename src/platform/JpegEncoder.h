#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ixo {

// JPEG with 4:2:0 chroma from 32-bit pixels (blue, green, red, one unused byte: the layout of
// ScreenGrabber::Pixels and QImage::Format_RGB32 on a little-endian machine).
//
// Keeps its codec and one output buffer from one image to the next; the buffer grows when a
// larger image needs more and is never given back before the encoder goes. One thread at a
// time.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // The JPEG of `width` × `height` pixels at `quality` (1 to 100), in the encoder's own
    // buffer: valid until the next encode() or the encoder's end. Empty when it fails;
    // error() then says why.
    QByteArrayView encode(const std::uint8_t* pixels, int width, int height,
                          std::ptrdiff_t bytesPerLine, int quality);
    const QString& error() const { return failure; }

private:
    struct Codec;
    std::unique_ptr<Codec> codec;
    QString failure;
};

} // namespace ixo
