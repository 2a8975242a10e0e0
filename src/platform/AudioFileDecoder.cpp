#include "platform/AudioFileDecoder.h"

#include "base/Log.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace ixo::AudioFileDecoder {

namespace {

struct PipelineDeleter {
    void operator()(GstElement* pipeline) const {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};
using Pipeline = std::unique_ptr<GstElement, PipelineDeleter>;

struct BusDeleter {
    void operator()(GstBus* bus) const { gst_object_unref(bus); }
};

struct SampleDeleter {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using Sample = std::unique_ptr<GstSample, SampleDeleter>;

// decodebin's pads come once it knows the file: the first audio one feeds the converter.
void linkAudio(GstElement*, GstPad* pad, gpointer converter) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const bool audio =
        caps && gst_caps_get_size(caps) > 0 &&
        g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
    if (caps) gst_caps_unref(caps);
    if (!audio) return;
    GstPad* sink = gst_element_get_static_pad(static_cast<GstElement*>(converter), "sink");
    if (sink && !gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
    if (sink) gst_object_unref(sink);
}

// The error the pipeline posted, if any, in the library's words.
std::optional<QString> postedError(GstBus* bus) {
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!message) return std::nullopt;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = QString::fromUtf8(error ? error->message : "unknown error");
    if (debug) text += QStringLiteral(" (") + QString::fromUtf8(debug) + QLatin1Char(')');
    g_clear_error(&error);
    g_free(debug);
    gst_message_unref(message);
    return text;
}

Decoded failed(const QString& sentence, const QString& path, const QString& why = {}) {
    // The library's words may carry the file's path: they stay between the privacy marks.
    Log::info(QStringLiteral("Audio file not decoded: "), Log::Private(QFileInfo(path).fileName()),
              QStringLiteral(": ") + sentence + QStringLiteral(" "), Log::Private(why));
    Decoded d;
    d.error = sentence;
    return d;
}

} // namespace

Decoded decode(const QString& path, int rate, double timeoutSeconds) {
    if (rate <= 0 || rate > 384000) return failed(QStringLiteral("no such rate"), path);
    if (!QFileInfo(path).isFile()) return failed(QStringLiteral("no such file"), path);
    GError* initError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &initError)) {
        const QString why = QString::fromUtf8(initError ? initError->message : "unknown error");
        g_clear_error(&initError);
        return failed(QStringLiteral("the audio decoders did not start"), path, why);
    }

    Pipeline pipeline(gst_pipeline_new("ixo-audio-file"));
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!pipeline || !source || !decoder || !convert || !resample || !filter || !sink) {
        for (GstElement* e : {source, decoder, convert, resample, filter, sink})
            if (e) gst_object_unref(e);
        return failed(QStringLiteral("the audio decoders are not installed"), path);
    }
    gst_bin_add_many(GST_BIN(pipeline.get()), source, decoder, convert, resample, filter, sink,
                     nullptr);
    const QByteArray location = QFile::encodeName(path);
    g_object_set(source, "location", location.constData(), nullptr);
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate", G_TYPE_INT,
                            rate, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Pulled as fast as the file decodes, not in real time.
    g_object_set(sink, "sync", FALSE, nullptr);
    if (!gst_element_link(source, decoder) ||
        !gst_element_link_many(convert, resample, filter, sink, nullptr))
        return failed(QStringLiteral("the audio decoders did not fit together"), path);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(linkAudio), convert);

    std::unique_ptr<GstBus, BusDeleter> bus(gst_element_get_bus(pipeline.get()));
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        const QString why = postedError(bus.get()).value_or(QString());
        return failed(QStringLiteral("not audio this computer can decode"), path, why);
    }

    Decoded out;
    const std::size_t most = std::size_t(longestSeconds * rate);
    const GstClockTime step = 100 * GST_MSECOND;
    double waited = 0;
    for (;;) {
        if (const auto error = postedError(bus.get()))
            return failed(QStringLiteral("not audio this computer can decode"), path, *error);
        Sample sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), step));
        if (!sample) {
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            waited += 0.1;
            if (waited >= timeoutSeconds)
                return failed(QStringLiteral("the file did not decode in time"), path);
            continue;
        }
        waited = 0;
        int channels = 0;
        if (GstCaps* got = gst_sample_get_caps(sample.get()); got && gst_caps_get_size(got) > 0)
            gst_structure_get_int(gst_caps_get_structure(got, 0), "channels", &channels);
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (channels < 1 || !buffer) continue;
        out.channels = channels;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) continue;
        const std::size_t frames = map.size / (sizeof(float) * std::size_t(channels));
        for (std::size_t f = 0; f < frames && out.samples.size() < most; ++f) {
            float value = 0;
            std::memcpy(&value, map.data + f * sizeof(float) * std::size_t(channels),
                        sizeof(float));
            out.samples.push_back(std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f);
        }
        gst_buffer_unmap(buffer, &map);
        if (out.samples.size() >= most)
            return failed(QStringLiteral("the file is longer than 30 minutes"), path);
    }
    if (const auto error = postedError(bus.get()))
        return failed(QStringLiteral("not audio this computer can decode"), path, *error);
    return out;
}

} // namespace ixo::AudioFileDecoder
