#include "platform/WebRtcPeer.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "base/MainThread.h"

// The WebRTC library of GStreamer is marked unstable: its calls may change between releases.
#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace ixo {

namespace {

// Everything the connection is built of; a missing one turns the feature off.
constexpr const char* neededElements[] = {
    "webrtcbin", "appsrc",   "appsink",    "queue",        "audioconvert", "audioresample",
    "opusenc",   "opusdec",  "rtpopuspay", "rtpopusdepay", "capsfilter",   "fakesink",
    "nicesrc",   "nicesink", "dtlsenc",    "dtlsdec",      "srtpenc",      "srtpdec",
    "sctpenc",   "sctpdec",  "rtpbin",
};

struct Availability {
    bool ok = false;
    QString reason;
};

const Availability& availability() {
    static const Availability known = [] {
        Availability a;
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            a.reason = QStringLiteral("GStreamer did not start: %1")
                           .arg(QString::fromUtf8(error ? error->message : "unknown error"));
            g_clear_error(&error);
            return a;
        }
        for (const char* name : neededElements) {
            GstElementFactory* factory = gst_element_factory_find(name);
            if (!factory) {
                a.reason = QStringLiteral("the GStreamer element %1 is not installed")
                               .arg(QString::fromUtf8(name));
                return a;
            }
            gst_object_unref(factory);
        }
        a.ok = true;
        return a;
    }();
    return known;
}

// The microphone side: 24 kHz mono PCM into Opus at 20 ms frames, as RTP payload 111. The
// caps after the payloader say everything the offer needs before any audio has flowed.
constexpr const char* pipelineText =
    "appsrc name=mic format=time is-live=true do-timestamp=true"
    " caps=audio/x-raw,format=S16LE,layout=interleaved,rate=24000,channels=1"
    " ! queue leaky=downstream max-size-time=200000000 max-size-bytes=0 max-size-buffers=0"
    " ! audioconvert ! audioresample ! opusenc audio-type=voice frame-size=20"
    " ! rtpopuspay pt=111"
    " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,"
    "encoding-params=(string)2"
    " ! webrtcbin name=rtc bundle-policy=max-bundle";

// The other side's audio: decoded (concealing lost packets), converted to the program's
// format and taken as it comes (no clock sync: the audio engine paces the playout).
constexpr const char* speakerText =
    "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample"
    " ! audio/x-raw,format=S16LE,layout=interleaved,rate=24000,channels=1"
    " ! appsink name=speaker sync=false";

QString errorText(const GError* error, const char* fallback) {
    return QString::fromUtf8(error && error->message ? error->message : fallback);
}

// Why a promise of webrtcbin holds no usable answer, or an empty text.
QString promiseProblem(GstPromise* promise) {
    const GstPromiseResult result = gst_promise_wait(promise);
    if (result != GST_PROMISE_RESULT_REPLIED) return QStringLiteral("no answer from WebRTC");
    const GstStructure* reply = gst_promise_get_reply(promise);
    if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        QString text = errorText(error, "unknown error");
        g_clear_error(&error);
        return text.isEmpty() ? QStringLiteral("unknown error") : text;
    }
    return {};
}

using Promise = std::shared_ptr<GstPromise>;

Promise holdPromise(GstPromise* promise) {
    return Promise(gst_promise_ref(promise), [](GstPromise* p) { gst_promise_unref(p); });
}

// Parses a session description of the other side. Lenient as GStreamer's parser is, text
// that does not start like one or describes no media is refused here.
GstSDPMessage* parseSdp(const QString& text, QString* problem) {
    const QByteArray bytes = text.toUtf8();
    if (!bytes.startsWith("v=0")) {
        *problem = QStringLiteral("not a session description");
        return nullptr;
    }
    GstSDPMessage* sdp = nullptr;
    gst_sdp_message_new(&sdp);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(bytes.constData()),
                                     guint(bytes.size()), sdp) != GST_SDP_OK ||
        gst_sdp_message_medias_len(sdp) == 0) {
        gst_sdp_message_free(sdp);
        *problem = QStringLiteral("not a session description");
        return nullptr;
    }
    return sdp;
}

QString sdpText(const GstWebRTCSessionDescription* description) {
    if (!description || !description->sdp) return {};
    gchar* text = gst_sdp_message_as_text(description->sdp);
    QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}

} // namespace

// The audio crosses GStreamer as S16LE and the program as native 16-bit samples.
static_assert(std::endian::native == std::endian::little);

// ---- the playout ring ---------------------------------------------------------------------

struct WebRtcPlayout::Ring {
    explicit Ring(int capacity) : samples(std::size_t(std::max(capacity, 1))) {}
    mutable std::mutex lock;
    std::vector<std::int16_t> samples;
    std::size_t head = 0; // oldest sample
    std::size_t size = 0;
};

WebRtcPlayout::WebRtcPlayout(int capacity) : ring(std::make_unique<Ring>(capacity)) {}
WebRtcPlayout::~WebRtcPlayout() = default;

void WebRtcPlayout::write(const std::int16_t* in, int frames) {
    if (frames <= 0) return;
    std::lock_guard guard(ring->lock);
    const std::size_t capacity = ring->samples.size();
    std::size_t count = std::size_t(frames);
    if (count > capacity) { // only the newest audio fits
        in += count - capacity;
        count = capacity;
    }
    const std::size_t overflow = ring->size + count > capacity ? ring->size + count - capacity : 0;
    ring->head = (ring->head + overflow) % capacity;
    ring->size -= overflow;
    std::size_t tail = (ring->head + ring->size) % capacity;
    const std::size_t first = std::min(count, capacity - tail);
    std::memcpy(ring->samples.data() + tail, in, first * sizeof(std::int16_t));
    std::memcpy(ring->samples.data(), in + first, (count - first) * sizeof(std::int16_t));
    ring->size += count;
}

bool WebRtcPlayout::pull(std::int16_t* out, int frames) {
    if (frames <= 0) return false;
    std::lock_guard guard(ring->lock);
    const std::size_t count = std::size_t(frames);
    if (ring->size < count) return false;
    const std::size_t capacity = ring->samples.size();
    const std::size_t first = std::min(count, capacity - ring->head);
    std::memcpy(out, ring->samples.data() + ring->head, first * sizeof(std::int16_t));
    std::memcpy(out + first, ring->samples.data(), (count - first) * sizeof(std::int16_t));
    ring->head = (ring->head + count) % capacity;
    ring->size -= count;
    return true;
}

int WebRtcPlayout::buffered() const {
    std::lock_guard guard(ring->lock);
    return int(ring->size);
}

void WebRtcPlayout::clear() {
    std::lock_guard guard(ring->lock);
    ring->head = 0;
    ring->size = 0;
}

// ---- the peer -----------------------------------------------------------------------------

struct WebRtcPeer::Core {
    Options options;
    std::weak_ptr<Core> self;
    Handlers handlers;

    GstElement* pipeline = nullptr;
    GstElement* webrtc = nullptr;
    GstWebRTCDataChannel* channel = nullptr;
    // The microphone's entry, also used off the main thread (pushMicrophone): under sourceLock.
    std::mutex sourceLock;
    GstElement* source = nullptr;
    std::shared_ptr<WebRtcPlayout> playout;

    // Signal connections to undo before the pipeline stops.
    std::vector<std::pair<gpointer, gulong>> connections;

    std::atomic<bool> connected{false};
    bool closed = false;
    bool negotiated = false; // an offer or answer was started
    bool failedReported = false;
    State lastState = State::connecting;

    // Waiting for the local candidates: the description goes out once, at "complete" or at the
    // cap, whichever comes first.
    std::function<void(Description)> gathered;
    Clock::TimerId gatheringCap = 0;

    ~Core() { shutdown(); }
    void shutdown();

    // What a signal of the library carries to the main thread: the peer, held weakly, and the
    // playout ring for the speaker's thread. One per connection, freed with it.
    struct Link {
        std::weak_ptr<Core> core;
        std::shared_ptr<WebRtcPlayout> playout;
    };
    Link* link() const { return new Link{self, playout}; }
    static void dropLink(gpointer data, GClosure*) { delete static_cast<Link*>(data); }
    static void dropLinkData(gpointer data) { delete static_cast<Link*>(data); }

    // Runs `fn` on the main thread with the peer, unless it was closed or is gone by then.
    static void post(const std::weak_ptr<Core>& weak, std::function<void(Core&)> fn) {
        runOnMain([weak, fn = std::move(fn)] {
            std::shared_ptr<Core> core = weak.lock();
            if (core && !core->closed) fn(*core);
        });
    }

    void connect(gpointer instance, const char* signal, GCallback callback) {
        const gulong id =
            g_signal_connect_data(instance, signal, callback, link(), dropLink, GConnectFlags(0));
        connections.emplace_back(instance, id);
    }

    // webrtcbin's action signals take a promise; its answer comes back on the main thread.
    GstPromise* promiseTo(std::function<void(Core&, GstPromise*)> fn) {
        struct Waiting {
            std::weak_ptr<Core> core;
            std::function<void(Core&, GstPromise*)> fn;
        };
        return gst_promise_new_with_change_func(
            [](GstPromise* promise, gpointer data) {
                auto* waiting = static_cast<Waiting*>(data);
                Promise held = holdPromise(promise);
                auto fn = waiting->fn;
                post(waiting->core, [held, fn](Core& core) { fn(core, held.get()); });
            },
            new Waiting{self, std::move(fn)},
            [](gpointer data) { delete static_cast<Waiting*>(data); });
    }

    void build();
    void configureLoopback();
    void whenGathered(std::function<void(Description)> done);
    // Asks the library for the local "offer" or "answer", sets it as the local description
    // and hands it on once gathered.
    void describeLocally(const char* kind, std::function<void(Description)> done);
    void finishGathering();
    void reportState();
    void fail(const QString& why);

    template <typename... Args>
    void notify(std::function<void(Args...)> Handlers::*which, Args... args) {
        auto handler = handlers.*which; // a handler may replace the handlers or close the peer
        if (handler) handler(args...);
    }

    // Signals of the library, on its threads.
    static void onStateNotify(GObject*, GParamSpec*, gpointer data);
    static void onGatheringNotify(GObject*, GParamSpec*, gpointer data);
    static void onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data);
    static void onChannelOpen(GstWebRTCDataChannel*, gpointer data);
    static void onChannelClose(GstWebRTCDataChannel*, gpointer data);
    static void onChannelError(GstWebRTCDataChannel*, GError* error, gpointer data);
    static void onChannelText(GstWebRTCDataChannel*, const gchar* text, gpointer data);
    static void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data);
    static GstFlowReturn onSpeakerSample(GstAppSink* sink, gpointer data);
};

void WebRtcPeer::Core::build() {
    GError* error = nullptr;
    pipeline = gst_parse_launch(pipelineText, &error);
    if (!pipeline || error) {
        Log::error(QStringLiteral("WebRTC pipeline could not be built: %1")
                       .arg(errorText(error, "unknown error")));
        g_clear_error(&error);
        if (pipeline) gst_object_unref(pipeline);
        pipeline = nullptr;
        return;
    }
    gst_object_ref_sink(pipeline);
    webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "rtc");
    source = gst_bin_get_by_name(GST_BIN(pipeline), "mic");
    // About a second of microphone audio may wait; past that the oldest goes.
    g_object_set(source, "max-bytes", guint64(sampleRate * 2), "block", FALSE, nullptr);
    gst_app_src_set_leaky_type(GST_APP_SRC(source), GST_APP_LEAKY_TYPE_DOWNSTREAM);

    if (options.loopbackOnly) configureLoopback();

    // No main loop runs for this pipeline: messages are looked at where they are posted and
    // dropped, so none pile up on the bus.
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, link(), dropLinkData);
    gst_object_unref(bus);

    connect(webrtc, "notify::connection-state", G_CALLBACK(onStateNotify));
    connect(webrtc, "notify::ice-gathering-state", G_CALLBACK(onGatheringNotify));
    connect(webrtc, "pad-added", G_CALLBACK(onPadAdded));

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        Log::error(QStringLiteral("WebRTC pipeline did not start"));
        shutdown();
        return;
    }

    // Negotiated out of band with the same id on both sides; made before any offer.
    GstStructure* init =
        gst_structure_new("init", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT,
                          options.channelId, "ordered", G_TYPE_BOOLEAN, TRUE, nullptr);
    const QByteArray label = options.channelLabel.toUtf8();
    g_signal_emit_by_name(webrtc, "create-data-channel", label.constData(), init, &channel);
    gst_structure_free(init);
    if (!channel) {
        Log::error(QStringLiteral("WebRTC data channel could not be made"));
        shutdown();
        return;
    }
    connect(channel, "on-open", G_CALLBACK(onChannelOpen));
    connect(channel, "on-close", G_CALLBACK(onChannelClose));
    connect(channel, "on-error", G_CALLBACK(onChannelError));
    connect(channel, "on-message-string", G_CALLBACK(onChannelText));
    connect(channel, "on-message-data", G_CALLBACK(onChannelData));
}

void WebRtcPeer::Core::configureLoopback() {
    GObject* ice = nullptr;
    g_object_get(webrtc, "ice-agent", &ice, nullptr);
    if (!ice) return;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
    NiceAgent* agent = nullptr;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
        g_object_get(ice, "agent", &agent, nullptr);
    if (agent) {
        g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
        NiceAddress address;
        nice_address_init(&address);
        nice_address_set_from_string(&address, "127.0.0.1");
        nice_agent_add_local_address(agent, &address);
        g_object_unref(agent);
    } else {
        Log::error(QStringLiteral("WebRTC ICE agent could not be kept on loopback"));
    }
    g_object_unref(ice);
}

void WebRtcPeer::Core::shutdown() {
    if (closed && !pipeline) return;
    closed = true;
    connected = false;
    gathered = nullptr;
    if (gatheringCap) Clock::instance().cancel(gatheringCap);
    gatheringCap = 0;
    for (const auto& [instance, id] : connections)
        g_signal_handler_disconnect(instance, id);
    connections.clear();
    {
        std::lock_guard guard(sourceLock);
        if (source) gst_object_unref(source);
        source = nullptr;
    }
    if (pipeline) {
        // Joins the streaming threads: no callback of this pipeline runs after it.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    if (channel) g_object_unref(channel);
    channel = nullptr;
    if (webrtc) gst_object_unref(webrtc);
    webrtc = nullptr;
    if (pipeline) gst_object_unref(pipeline);
    pipeline = nullptr;
    if (playout) playout->clear();
}

void WebRtcPeer::Core::whenGathered(std::function<void(Description)> done) {
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    gathered = std::move(done);
    if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
        finishGathering();
        return;
    }
    std::weak_ptr<Core> weak = self;
    gatheringCap = Clock::instance().schedule(seconds(gatheringCapSeconds), [weak] {
        if (auto core = weak.lock(); core && !core->closed) {
            core->gatheringCap = 0;
            core->finishGathering();
        }
    });
}

void WebRtcPeer::Core::finishGathering() {
    if (!gathered) return;
    auto done = std::move(gathered);
    gathered = nullptr;
    if (gatheringCap) Clock::instance().cancel(gatheringCap);
    gatheringCap = 0;
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(webrtc, "local-description", &local, nullptr);
    Description description;
    description.sdp = sdpText(local);
    if (local) gst_webrtc_session_description_free(local);
    if (description.sdp.isEmpty()) description.error = QStringLiteral("no local description");
    done(description);
}

void WebRtcPeer::Core::reportState() {
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    State next;
    switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
        next = State::connected;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
        next = State::disconnected;
        break;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
        next = State::failed;
        break;
    default:
        return; // new, connecting, closed: nothing to tell
    }
    connected = next == State::connected;
    if (next == lastState || failedReported) return;
    lastState = next;
    if (next == State::failed) failedReported = true;
    notify(&Handlers::stateChanged, next);
}

void WebRtcPeer::Core::fail(const QString& why) {
    Log::error(QStringLiteral("WebRTC: %1").arg(why));
    connected = false;
    if (failedReported) return;
    failedReported = true;
    lastState = State::failed;
    notify(&Handlers::stateChanged, State::failed);
}

void WebRtcPeer::Core::onStateNotify(GObject*, GParamSpec*, gpointer data) {
    post(static_cast<Link*>(data)->core, [](Core& core) { core.reportState(); });
}

void WebRtcPeer::Core::onGatheringNotify(GObject* object, GParamSpec*, gpointer data) {
    post(static_cast<Link*>(data)->core, [](Core& core) {
        GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
        g_object_get(core.webrtc, "ice-gathering-state", &state, nullptr);
        if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) core.finishGathering();
    });
}

void WebRtcPeer::Core::onPadAdded(GstElement* webrtc, GstPad* pad, gpointer data) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    auto* link = static_cast<Link*>(data);
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(webrtc));
    if (!pipeline) return;
    // The pad comes before its media (its caps may say nothing yet): only the audio m-line
    // makes pads, so only a pad that says it is something else goes to nowhere.
    GstCaps* caps = gst_pad_query_caps(pad, nullptr);
    bool audio = true;
    if (caps && gst_caps_get_size(caps) == 1) {
        const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        audio = !media || std::strcmp(media, "audio") == 0;
    }
    if (caps) gst_caps_unref(caps);

    GstElement* bin = nullptr;
    if (audio) {
        GError* error = nullptr;
        bin = gst_parse_bin_from_description(speakerText, TRUE, &error);
        g_clear_error(&error);
        if (bin) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "speaker");
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = onSpeakerSample;
            gst_app_sink_set_callbacks(
                GST_APP_SINK(sink), &callbacks, new std::shared_ptr<WebRtcPlayout>(link->playout),
                [](gpointer p) { delete static_cast<std::shared_ptr<WebRtcPlayout>*>(p); });
            gst_object_unref(sink);
        }
    }
    if (!bin) bin = gst_element_factory_make("fakesink", nullptr); // media we do not play
    gst_bin_add(GST_BIN(pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    if (sinkPad) {
        if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
            post(link->core, [](Core& core) {
                core.fail(QStringLiteral("the received audio could not be played"));
            });
        gst_object_unref(sinkPad);
    }
    gst_object_unref(pipeline);
}

GstFlowReturn WebRtcPeer::Core::onSpeakerSample(GstAppSink* sink, gpointer data) {
    auto& playout = *static_cast<std::shared_ptr<WebRtcPlayout>*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    if (GstBuffer* buffer = gst_sample_get_buffer(sample)) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            playout->write(reinterpret_cast<const std::int16_t*>(map.data), int(map.size / 2));
            gst_buffer_unmap(buffer, &map);
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void WebRtcPeer::Core::onChannelOpen(GstWebRTCDataChannel*, gpointer data) {
    post(static_cast<Link*>(data)->core, [](Core& core) { core.notify(&Handlers::channelOpened); });
}

void WebRtcPeer::Core::onChannelClose(GstWebRTCDataChannel*, gpointer data) {
    post(static_cast<Link*>(data)->core, [](Core& core) { core.notify(&Handlers::channelClosed); });
}

void WebRtcPeer::Core::onChannelError(GstWebRTCDataChannel*, GError* error, gpointer data) {
    const QString text = errorText(error, "unknown error");
    post(static_cast<Link*>(data)->core,
         [text](Core&) { Log::error(QStringLiteral("WebRTC data channel: %1").arg(text)); });
}

void WebRtcPeer::Core::onChannelText(GstWebRTCDataChannel*, const gchar* text, gpointer data) {
    QByteArray bytes(text ? text : "");
    post(static_cast<Link*>(data)->core, [bytes](Core& core) {
        core.notify<const QByteArray&, bool>(&Handlers::message, bytes, false);
    });
}

void WebRtcPeer::Core::onChannelData(GstWebRTCDataChannel*, GBytes* data, gpointer user) {
    gsize size = 0;
    const auto* raw = data ? static_cast<const char*>(g_bytes_get_data(data, &size)) : nullptr;
    QByteArray bytes(raw, qsizetype(size));
    post(static_cast<Link*>(user)->core, [bytes](Core& core) {
        core.notify<const QByteArray&, bool>(&Handlers::message, bytes, true);
    });
}

GstBusSyncReply WebRtcPeer::Core::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString text = QStringLiteral("%1: %2").arg(
            QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
            errorText(error, "unknown error"));
        g_clear_error(&error);
        post(static_cast<Link*>(data)->core, [text](Core& core) { core.fail(text); });
    }
    gst_message_unref(message); // a dropped message is the handler's to release
    return GST_BUS_DROP;
}

// ---- the public side ----------------------------------------------------------------------

WebRtcPeer::WebRtcPeer(std::shared_ptr<Core> core) : core(std::move(core)) {}

WebRtcPeer::~WebRtcPeer() {
    close();
}

QString WebRtcPeer::unavailableReason() {
    return availability().reason;
}

std::unique_ptr<WebRtcPeer> WebRtcPeer::make(Options options) {
    if (!availability().ok) return nullptr;
    auto core = std::make_shared<Core>();
    core->self = core;
    core->options = std::move(options);
    core->playout = std::make_shared<WebRtcPlayout>(sampleRate);
    core->build();
    if (!core->pipeline || !core->channel) return nullptr;
    return std::unique_ptr<WebRtcPeer>(new WebRtcPeer(std::move(core)));
}

void WebRtcPeer::warmUp() {
    // The DTLS elements make the process's certificate when the first of them is created; it
    // is shared by every connection after.
    struct Warmer {
        std::thread thread;
        ~Warmer() {
            if (thread.joinable()) thread.join();
        }
    };
    static Warmer warmer;
    static std::once_flag once;
    std::call_once(once, [] {
        warmer.thread = std::thread([] {
            if (!availability().ok) return;
            if (GstElement* dtls = gst_element_factory_make("dtlsdec", nullptr))
                gst_object_unref(gst_object_ref_sink(dtls));
        });
    });
}

void WebRtcPeer::setHandlers(Handlers handlers) {
    core->handlers = std::move(handlers);
}

void WebRtcPeer::Core::describeLocally(const char* kind, std::function<void(Description)> done) {
    const QByteArray name(kind);
    GstPromise* created = promiseTo([done = std::move(done), name](Core& core,
                                                                   GstPromise* p) mutable {
        const QString problem = promiseProblem(p);
        GstWebRTCSessionDescription* description = nullptr;
        if (problem.isEmpty())
            gst_structure_get(gst_promise_get_reply(p), name.constData(),
                              GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
        if (!description) {
            done({QString(),
                  problem.isEmpty() ? QStringLiteral("no ") + QString::fromLatin1(name) : problem});
            return;
        }
        GstPromise* set =
            core.promiseTo([done = std::move(done)](Core& core, GstPromise* p) mutable {
                const QString problem = promiseProblem(p);
                if (!problem.isEmpty()) {
                    done({QString(), problem});
                    return;
                }
                core.whenGathered(std::move(done));
            });
        g_signal_emit_by_name(core.webrtc, "set-local-description", description, set);
        gst_promise_unref(set);
        gst_webrtc_session_description_free(description);
    });
    g_signal_emit_by_name(webrtc, ("create-" + name).constData(), nullptr, created);
    gst_promise_unref(created);
}

void WebRtcPeer::createOffer(std::function<void(Description)> done) {
    auto refuse = [&](const QString& why) {
        runOnMain([done = std::move(done), why] { done({QString(), why}); });
    };
    if (core->closed) return refuse(QStringLiteral("the connection is closed"));
    if (core->negotiated) return refuse(QStringLiteral("an offer was already made"));
    core->negotiated = true;
    core->describeLocally("offer", std::move(done));
}

void WebRtcPeer::setRemoteAnswer(const QString& sdp, std::function<void(QString error)> done) {
    auto refuse = [&](const QString& why) {
        runOnMain([done = std::move(done), why] { done(why); });
    };
    if (core->closed) return refuse(QStringLiteral("the connection is closed"));
    QString problem;
    GstSDPMessage* message = parseSdp(sdp, &problem);
    if (!message) return refuse(problem);
    GstWebRTCSessionDescription* answer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise* promise = core->promiseTo(
        [done = std::move(done)](Core&, GstPromise* p) { done(promiseProblem(p)); });
    g_signal_emit_by_name(core->webrtc, "set-remote-description", answer, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(answer);
}

void WebRtcPeer::answer(const QString& offerSdp, std::function<void(Description)> done) {
    auto refuse = [&](const QString& why) {
        runOnMain([done = std::move(done), why] { done({QString(), why}); });
    };
    if (core->closed) return refuse(QStringLiteral("the connection is closed"));
    if (core->negotiated) return refuse(QStringLiteral("an answer was already made"));
    QString problem;
    GstSDPMessage* message = parseSdp(offerSdp, &problem);
    if (!message) return refuse(problem);
    core->negotiated = true;
    GstWebRTCSessionDescription* offer =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise* promise =
        core->promiseTo([done = std::move(done)](Core& core, GstPromise* p) mutable {
            const QString problem = promiseProblem(p);
            if (!problem.isEmpty()) {
                done({QString(), problem});
                return;
            }
            core.describeLocally("answer", std::move(done));
        });
    g_signal_emit_by_name(core->webrtc, "set-remote-description", offer, promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);
}

bool WebRtcPeer::channelOpen() const {
    if (core->closed || !core->channel) return false;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(core->channel, "ready-state", &state, nullptr);
    return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

QString WebRtcPeer::channelLabel() const {
    if (!core->channel) return {};
    gchar* label = nullptr;
    g_object_get(core->channel, "label", &label, nullptr);
    QString text = QString::fromUtf8(label);
    g_free(label);
    return text;
}

int WebRtcPeer::channelId() const {
    if (!core->channel) return -1;
    gint id = -1;
    g_object_get(core->channel, "id", &id, nullptr);
    return id;
}

bool WebRtcPeer::sendText(const QByteArray& utf8) {
    if (utf8.size() > maxMessageBytes || utf8.contains('\0') || !channelOpen()) return false;
    GError* error = nullptr;
    const bool sent =
        gst_webrtc_data_channel_send_string_full(core->channel, utf8.constData(), &error);
    if (!sent)
        Log::error(QStringLiteral("WebRTC data channel refused a message of %1 bytes: %2")
                       .arg(utf8.size())
                       .arg(errorText(error, "unknown error")));
    g_clear_error(&error);
    return sent;
}

void WebRtcPeer::pushMicrophone(const QByteArray& pcm) {
    if (!core->connected) return;
    const qsizetype size = pcm.size() & ~qsizetype(1);
    if (size <= 0) return;
    std::lock_guard guard(core->sourceLock);
    if (!core->source) return;
    GstBuffer* buffer = gst_buffer_new_memdup(pcm.constData(), gsize(size));
    gst_app_src_push_buffer(GST_APP_SRC(core->source), buffer);
}

bool WebRtcPeer::pullPlayout(std::int16_t* out, int frames) {
    return core->playout->pull(out, frames);
}

std::shared_ptr<WebRtcPlayout> WebRtcPeer::playout() const {
    return core->playout;
}

namespace {

// A whole number of a statistics entry, whichever integer type this version of the library
// gives it.
std::optional<std::int64_t> integerField(const GstStructure* entry, const char* name) {
    const GValue* value = gst_structure_get_value(entry, name);
    if (!value) return std::nullopt;
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_INT:
        return g_value_get_int(value);
    case G_TYPE_UINT:
        return g_value_get_uint(value);
    case G_TYPE_INT64:
        return g_value_get_int64(value);
    case G_TYPE_UINT64:
        return std::int64_t(std::min<guint64>(g_value_get_uint64(value), INT64_MAX));
    default:
        return std::nullopt;
    }
}

std::optional<double> secondsField(const GstStructure* entry, const char* name) {
    double value = 0;
    if (!gst_structure_get_double(entry, name, &value) || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

struct StatsReading {
    WebRtcStats stats;
    std::optional<double> pairRoundTripMs;
    std::int64_t concealed = 0, samples = 0;
};

void readEntry(const GstStructure* entry, StatsReading& reading) {
    GstWebRTCStatsType type;
    if (!gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return;
    WebRtcStats& stats = reading.stats;
    switch (type) {
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP:
        if (auto rtt = secondsField(entry, "round-trip-time")) stats.roundTripMs = *rtt * 1000;
        break;
    case GST_WEBRTC_STATS_CANDIDATE_PAIR:
        if (auto rtt = secondsField(entry, "current-round-trip-time"))
            reading.pairRoundTripMs = *rtt * 1000;
        break;
    case GST_WEBRTC_STATS_INBOUND_RTP: {
        const gchar* kind = gst_structure_get_string(entry, "kind");
        if (kind && std::strcmp(kind, "audio") != 0) break;
        if (auto received = integerField(entry, "packets-received"))
            stats.packetsReceived =
                stats.packetsReceived.value_or(0) + std::max<std::int64_t>(*received, 0);
        // Older versions keep the loss only in the RTP source's own statistics; a lossless
        // link reads -1 there.
        std::optional<std::int64_t> lost = integerField(entry, "packets-lost");
        const GstStructure* source = nullptr;
        if (!lost &&
            gst_structure_get(entry, "gst-rtpsource-stats", GST_TYPE_STRUCTURE, &source, nullptr) &&
            source) {
            lost = integerField(source, "packets-lost");
        }
        if (source) gst_structure_free(const_cast<GstStructure*>(source));
        if (lost)
            stats.packetsLost = stats.packetsLost.value_or(0) + std::max<std::int64_t>(*lost, 0);
        if (auto jitter = secondsField(entry, "jitter")) stats.jitterMs = *jitter * 1000;
        const std::optional<double> delay = secondsField(entry, "jitter-buffer-delay");
        const std::optional<std::int64_t> emitted =
            integerField(entry, "jitter-buffer-emitted-count");
        if (delay && emitted && *emitted > 0)
            stats.jitterBufferMs = *delay / double(*emitted) * 1000;
        const auto concealed = integerField(entry, "concealed-samples");
        const auto samples = integerField(entry, "total-samples-received");
        if (concealed && samples && *concealed >= 0 && *samples > 0) {
            reading.concealed += *concealed;
            reading.samples += *samples;
        }
        break;
    }
    default:
        break;
    }
}

WebRtcStats readStats(const GstStructure* report) {
    StatsReading reading;
    gst_structure_foreach(
        report,
        [](GQuark, const GValue* value, gpointer data) -> gboolean {
            if (GST_VALUE_HOLDS_STRUCTURE(value))
                readEntry(gst_value_get_structure(value), *static_cast<StatsReading*>(data));
            return TRUE;
        },
        &reading);
    WebRtcStats stats = reading.stats;
    if (!stats.roundTripMs) stats.roundTripMs = reading.pairRoundTripMs;
    if (reading.samples > 0)
        stats.concealedFraction =
            std::min(1.0, double(reading.concealed) / double(reading.samples));
    return stats;
}

} // namespace

void WebRtcPeer::stats(std::function<void(WebRtcStats)> done) {
    if (core->closed) {
        runOnMain([done = std::move(done)] { done({}); });
        return;
    }
    GstPromise* promise = core->promiseTo([done = std::move(done)](Core&, GstPromise* p) {
        WebRtcStats stats;
        if (promiseProblem(p).isEmpty()) {
            if (const GstStructure* report = gst_promise_get_reply(p)) stats = readStats(report);
        }
        done(stats);
    });
    g_signal_emit_by_name(core->webrtc, "get-stats", nullptr, promise);
    gst_promise_unref(promise);
}

void WebRtcPeer::close() {
    core->shutdown();
}

} // namespace ixo
