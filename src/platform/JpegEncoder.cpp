#include "platform/JpegEncoder.h"

#include <algorithm>

// After every Qt header.
#include <turbojpeg.h>

namespace ixo {

struct JpegEncoder::Codec {
    tjhandle handle = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long capacity = 0;

    ~Codec() {
        if (buffer) tjFree(buffer);
        if (handle) tjDestroy(handle);
    }
};

JpegEncoder::JpegEncoder() : codec(std::make_unique<Codec>()) {}

JpegEncoder::~JpegEncoder() = default;

QByteArrayView JpegEncoder::encode(const std::uint8_t* pixels, int width, int height,
                                   std::ptrdiff_t bytesPerLine, int quality) {
    failure.clear();
    if (!pixels || width <= 0 || height <= 0 || bytesPerLine < std::ptrdiff_t(width) * 4) {
        failure = QStringLiteral("no image to encode");
        return {};
    }
    if (!codec->handle) codec->handle = tjInitCompress();
    if (!codec->handle) {
        failure = QString::fromUtf8(tjGetErrorStr2(nullptr));
        return {};
    }
    // The worst case for this size, so the codec never has to grow the buffer itself.
    const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
    if (needed == static_cast<unsigned long>(-1)) {
        failure = QStringLiteral("the image is too large to encode");
        return {};
    }
    if (needed > codec->capacity) {
        if (codec->buffer) tjFree(codec->buffer);
        codec->buffer = tjAlloc(int(needed));
        codec->capacity = codec->buffer ? needed : 0;
        if (!codec->buffer) {
            failure = QStringLiteral("no memory for the JPEG");
            return {};
        }
    }
    unsigned long size = codec->capacity;
    const int status = tjCompress2(codec->handle, pixels, width, int(bytesPerLine), height,
                                   TJPF_BGRX, &codec->buffer, &size, TJSAMP_420,
                                   std::clamp(quality, 1, 100), TJFLAG_NOREALLOC);
    if (status != 0) {
        failure = QString::fromUtf8(tjGetErrorStr2(codec->handle));
        // A codec that failed half way starts afresh next time.
        tjDestroy(codec->handle);
        codec->handle = nullptr;
        return {};
    }
    return QByteArrayView(reinterpret_cast<const char*>(codec->buffer), qsizetype(size));
}

} // namespace ixo
