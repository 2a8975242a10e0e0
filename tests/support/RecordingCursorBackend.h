#pragma once

#include "platform/CursorBackend.h"

#include <mutex>

namespace ixo::test {

// A cursor that is never really hidden: counts every call it gets (from any thread) and
// answers as the test sets it.
class RecordingCursorBackend : public CursorBackend {
public:
    struct Calls {
        int access = 0;
        int hide = 0;
        int show = 0;
        int isVisible = 0;
    };

    explicit RecordingCursorBackend(CursorAccess answer = {CursorAccess::Answer::Allowed, {}, 0})
        : accessAnswer(std::move(answer)) {}

    Calls calls() const {
        std::lock_guard lock(mutex);
        return made;
    }
    // What isVisible() answers from now on.
    void setVisible(std::optional<bool> answer) {
        std::lock_guard lock(mutex);
        visible = answer;
    }
    // What hide() answers from now on.
    void setHideAnswer(bool answer) {
        std::lock_guard lock(mutex);
        hideAnswer = answer;
    }

    CursorAccess access() override {
        std::lock_guard lock(mutex);
        ++made.access;
        return accessAnswer;
    }
    bool hide() override {
        std::lock_guard lock(mutex);
        ++made.hide;
        return hideAnswer;
    }
    void show() override {
        std::lock_guard lock(mutex);
        ++made.show;
    }
    std::optional<bool> isVisible() override {
        std::lock_guard lock(mutex);
        ++made.isVisible;
        return visible;
    }

private:
    mutable std::mutex mutex;
    const CursorAccess accessAnswer;
    Calls made;
    std::optional<bool> visible;
    bool hideAnswer = true;
};

} // namespace ixo::test
