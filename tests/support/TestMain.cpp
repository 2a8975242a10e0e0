// Entry point of the unit-test binary: a Qt application on the offscreen platform, so
// tests can use the event loop, widgets and images without a display.
#include "base/AppPaths.h"
#include "base/Log.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStyleHints>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test case begins in a support folder of its own, empty, which goes when it ends: the
// log and the files it writes there never reach the next case, whatever the order, nor a folder
// a case before it pointed the log at and then deleted, nor the user's own support folder.
class SupportFolderPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        folder = std::make_unique<QTemporaryDir>();
        ixo::AppPaths::overrideSupport(folder->path());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        // Lines the case logged are written before their folder goes.
        ixo::Log::flush();
        folder.reset();
    }

    std::unique_ptr<QTemporaryDir> folder;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    // The tests' own fonts, as CTest sets them, for a run of the binary by hand too: pictures of
    // views are drawn with these fonts and no others.
    if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) qputenv("FONTCONFIG_FILE", IXO_TEST_FONTS);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Every Qt Quick window of the tests draws with the software renderer, the one their
    // pictures are made with: chosen before the first window, whichever test makes it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // A text field's cursor stays lit instead of blinking on a timer of its own, so pictures
    // of a focused field are the same on every run.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SupportFolderPerTest);
    return RUN_ALL_TESTS();
}
