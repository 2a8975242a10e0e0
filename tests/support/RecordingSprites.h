#pragma once

#include "platform/OverlaySprites.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ixo::test {

// Sprites that are never drawn: each call is recorded, from whichever thread makes it, and
// state() answers from what was recorded. A mover's places take effect at its flush(), as the
// requests of a real connection reach the server. The pointer is where the test puts it.
class RecordingSprites final : public OverlaySprites {
public:
    struct Call {
        enum class Kind { create, destroy, paint, place };
        Kind kind = Kind::create;
        Id sprite = 0;
        // create: the size; place: where and whether shown; paint: the opacity and picture.
        QSizeF size;
        QPointF at;
        bool shown = false;
        double opacity = 0;
        QImage image;
        // place: through a mover (else the main thread's place()).
        bool byMover = false;
        std::thread::id thread;
    };

    // One sprite as recorded: its size, what it shows and where, and its last picture.
    struct Sprite {
        QSizeF size;
        QPointF at;
        bool shown = false;
        bool alive = true;
        double opacity = 0;
        QImage image;
        int paints = 0;
        int places = 0;
    };

    bool compositing() const override { return composited; }

    Id create(QSizeF size) override {
        std::lock_guard lock(mutex);
        if (refuseCreate) return 0;
        const Id id = ++lastId;
        Sprite made;
        made.size = size;
        sprites[id] = made;
        Call call = record(Call::Kind::create, id);
        call.size = size;
        log.push_back(call);
        return id;
    }
    void destroy(Id sprite) override {
        std::lock_guard lock(mutex);
        const auto found = sprites.find(sprite);
        if (found == sprites.end() || !found->second.alive) return;
        found->second.alive = false;
        found->second.shown = false;
        log.push_back(record(Call::Kind::destroy, sprite));
    }
    void paint(Id sprite, const QImage& image, double opacity) override {
        std::lock_guard lock(mutex);
        const auto found = sprites.find(sprite);
        if (found == sprites.end() || !found->second.alive) return;
        found->second.image = image;
        found->second.opacity = opacity;
        ++found->second.paints;
        Call call = record(Call::Kind::paint, sprite);
        call.opacity = opacity;
        call.image = image;
        log.push_back(call);
    }
    void place(Id sprite, QPointF at, bool shown) override {
        std::lock_guard lock(mutex);
        apply(sprite, at, shown, false);
    }
    std::optional<State> state(Id sprite) override {
        std::lock_guard lock(mutex);
        const auto found = sprites.find(sprite);
        if (found == sprites.end() || !found->second.alive) return std::nullopt;
        return State{found->second.shown, QRectF(found->second.at, found->second.size)};
    }
    std::unique_ptr<Mover> mover() override {
        std::lock_guard lock(mutex);
        ++moversMade;
        if (refuseMover) return nullptr;
        return std::make_unique<RecordingMover>(*this);
    }

    // ---- The test's side ----

    // Where the pointer is from now on; none: the desktop cannot say.
    void setPointer(std::optional<QPointF> at) {
        std::lock_guard lock(mutex);
        pointerAt = at;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex);
        return log;
    }
    void clearCalls() {
        std::lock_guard lock(mutex);
        log.clear();
    }
    // The sprite as recorded; none for an id never made.
    std::optional<Sprite> sprite(Id id) const {
        std::lock_guard lock(mutex);
        const auto found = sprites.find(id);
        if (found == sprites.end()) return std::nullopt;
        return found->second;
    }
    // The sprites made and not destroyed, in the order made.
    std::vector<Id> alive() const {
        std::lock_guard lock(mutex);
        std::vector<Id> ids;
        for (const auto& [id, sprite] : sprites)
            if (sprite.alive) ids.push_back(id);
        return ids;
    }
    int pointerReads() const {
        std::lock_guard lock(mutex);
        return reads;
    }
    int movers() const {
        std::lock_guard lock(mutex);
        return moversMade;
    }

    bool composited = true;
    // create() answers 0, mover() null.
    bool refuseCreate = false;
    bool refuseMover = false;

private:
    class RecordingMover final : public Mover {
    public:
        explicit RecordingMover(RecordingSprites& owner) : owner(owner) {}
        std::optional<QPointF> pointer() override {
            std::lock_guard lock(owner.mutex);
            ++owner.reads;
            return owner.pointerAt;
        }
        void place(Id sprite, QPointF at, bool shown) override {
            pending.push_back({sprite, at, shown});
        }
        void flush() override {
            std::lock_guard lock(owner.mutex);
            for (const Request& request : pending)
                owner.apply(request.sprite, request.at, request.shown, true);
            pending.clear();
        }

    private:
        struct Request {
            Id sprite;
            QPointF at;
            bool shown;
        };
        RecordingSprites& owner;
        std::vector<Request> pending;
    };

    Call record(Call::Kind kind, Id sprite) const {
        Call call;
        call.kind = kind;
        call.sprite = sprite;
        call.thread = std::this_thread::get_id();
        return call;
    }
    // Under the mutex.
    void apply(Id sprite, QPointF at, bool shown, bool byMover) {
        const auto found = sprites.find(sprite);
        if (found == sprites.end() || !found->second.alive) return;
        found->second.at = at;
        found->second.shown = shown;
        ++found->second.places;
        Call call = record(Call::Kind::place, sprite);
        call.at = at;
        call.shown = shown;
        call.byMover = byMover;
        log.push_back(call);
    }

    mutable std::mutex mutex;
    Id lastId = 0;
    std::map<Id, Sprite> sprites;
    std::vector<Call> log;
    std::optional<QPointF> pointerAt;
    int reads = 0;
    int moversMade = 0;
};

} // namespace ixo::test
