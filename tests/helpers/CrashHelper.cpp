// Installs the crash handler with its records in the folder named by the first argument,
// then dies of the fault the second names: "segv" (a write through a null pointer) or "abort".
// Built twice, the second time with IXO_CRASH_HELPER_OTHER_BUILD: the same functions at other
// addresses, under another build id.
#include "platform/CrashHandler.h"

#include <QString>

#include <cstdlib>
#include <cstring>

namespace {

#ifdef IXO_CRASH_HELPER_OTHER_BUILD
// Another build of the same code: this function ahead of the others moves them all.
[[gnu::noinline, gnu::used]] int spread(int n) {
    volatile int sum = 0;
    for (int i = 0; i < n; ++i)
        sum = sum + i * (i % 7 == 0 ? 3 : 5) + (i % 11 == 0 ? sum / 3 : sum % 13);
    return sum;
}
#endif

// Not inlined, so the fault has a frame of its own; unchecked, so sanitizers let it crash.
[[gnu::noinline, gnu::no_sanitize("null")]] void writeThrough(volatile int* pointer) {
    *pointer = 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    ixo::CrashHandler::install(QString::fromLocal8Bit(argv[1]),
                               {QStringLiteral("9.8.7"), 42, QStringLiteral("Test OS 1")});
    if (std::strcmp(argv[2], "abort") == 0) {
        ixo::CrashHandler::noteFatal(
            QStringLiteral("src/helpers/CrashHelper.cpp:27: Fatal error: helper gave up"));
        std::abort();
    }
    volatile int* nothing = nullptr;
    writeThrough(nothing);
    return 0;
}
