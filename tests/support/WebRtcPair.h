#pragma once

#include "support/EventLoop.h"

#include "platform/WebRtcPeer.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace ixo::test {

// One peer of a pair and everything it reported, in order.
struct RecordingPeer {
    std::unique_ptr<WebRtcPeer> peer;
    int opened = 0;
    int closed = 0;
    std::vector<QByteArray> texts;
    std::vector<QByteArray> binaries;
    std::vector<WebRtcPeer::State> states;

    bool connected() const {
        return !states.empty() && states.back() == WebRtcPeer::State::connected;
    }

    // Makes the peer (none when GStreamer is missing) and records what it reports.
    bool make(WebRtcPeer::Options options) {
        peer = WebRtcPeer::make(std::move(options));
        if (!peer) return false;
        peer->setHandlers({
            [this] { ++opened; },
            [this] { ++closed; },
            [this](const QByteArray& bytes, bool binary) {
                (binary ? binaries : texts).push_back(bytes);
            },
            [this](WebRtcPeer::State state) { states.push_back(state); },
        });
        return true;
    }
};

// Two peers in one process on loopback: the program's side offers, the stand-in for the
// backend answers, as they will over the backend's signalling.
struct WebRtcPair {
    RecordingPeer offerer;
    RecordingPeer answerer;
    QString offer;
    QString answer;
    QString error; // the first negotiation step that failed, and why
    bool applied = false;

    bool make(WebRtcPeer::Options offererOptions = loopback(),
              WebRtcPeer::Options answererOptions = loopback()) {
        return offerer.make(std::move(offererOptions)) && answerer.make(std::move(answererOptions));
    }

    static WebRtcPeer::Options loopback() {
        WebRtcPeer::Options options;
        options.loopbackOnly = true;
        return options;
    }

    // Offer, answer and the answer applied; true once both data channels are open and both
    // peers connected, within `timeoutMs` of real time.
    bool negotiate(int timeoutMs = 10000) {
        offerer.peer->createOffer([this](WebRtcPeer::Description description) {
            if (description.sdp.isEmpty()) {
                error = QStringLiteral("offer: ") + description.error;
                return;
            }
            offer = description.sdp;
            answerer.peer->answer(offer, [this](WebRtcPeer::Description reply) {
                if (reply.sdp.isEmpty()) {
                    error = QStringLiteral("answer: ") + reply.error;
                    return;
                }
                answer = reply.sdp;
                offerer.peer->setRemoteAnswer(answer, [this](QString problem) {
                    if (!problem.isEmpty()) error = QStringLiteral("apply: ") + problem;
                    applied = problem.isEmpty();
                });
            });
        });
        return waitUntil(
                   [&] {
                       return !error.isEmpty() || (applied && offerer.opened && answerer.opened &&
                                                   offerer.connected() && answerer.connected());
                   },
                   timeoutMs) &&
               error.isEmpty();
    }
};

} // namespace ixo::test
