// The next release in the update self-test: a program of the same libraries whose build number
// is one past the copy under test. All it does is prove it was reopened.
#include "selftest/CommandLine.h"
#include "selftest/UpdateSelfTest.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const ixo::CommandLine::Selection selection =
        ixo::CommandLine::select(QCoreApplication::arguments());
    if (selection.mode != ixo::CommandLine::Mode::UpdateSelfTestDone) return 2;
    ixo::UpdateSelfTest::finish(selection.value, IXO_NEXT_BUILD);
    return 0;
}
