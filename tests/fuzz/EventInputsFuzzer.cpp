// libFuzzer's entry to the checks of EventInputs (a clang build with -DIXO_FUZZ=ON):
//   build/tests/ixo_fuzz_events <new-corpus-folder> tests/data/fuzz
// Any problem aborts, so libFuzzer keeps the input that shows it.
#include "fuzz/EventInputs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList problems = ixo::fuzz::problemsWith(
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "%s\n", problems.join(QStringLiteral("; ")).toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
