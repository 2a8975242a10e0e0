#pragma once

#include <cstdlib>
#include <memory>

namespace ixo {

// Frees what xcb hands over (replies, errors, events): the caller owns them, malloc'd.
struct XcbFreed {
    void operator()(void* p) const { std::free(p); }
};

// An xcb reply, freed when it goes out of scope.
template <typename T> using XcbReply = std::unique_ptr<T, XcbFreed>;

} // namespace ixo
