// The preview machinery on a small view: the picture shows the view 1.1 s after it was loaded
// and a change's wait after the change, on the views' own time; a view may take its own height;
// a picture that cannot be written says so.
#include "qml/preview/PreviewRenderer.h"
#include "assistant/AppState.h"
#include "base/Clock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ixo {
namespace {

// Two black bars on white, 10 points high: the first grows from 0 to 200 points over 2 s from
// the moment the view is loaded, the second over 1 s once the state's task is active.
const QByteArray bars = R"(
import QtQuick
import Ixo
Rectangle {
    id: root
    required property AppState state
    color: "white"
    implicitHeight: 57
    Rectangle {
        height: 10
        color: "black"
        NumberAnimation on width { from: 0; to: 200; duration: 2000 }
    }
    Rectangle {
        y: 20
        height: 10
        color: "black"
        width: root.state.taskActive ? 200 : 0
        Behavior on width { NumberAnimation { duration: 1000 } }
    }
})";

// The length of the black run at the start of row `y`.
int blackRun(const QImage& image, int y) {
    int x = 0;
    while (x < image.width() && qGray(image.pixel(x, y)) < 128)
        ++x;
    return x;
}

struct Rendered {
    bool written = false;
    QImage image;
    double changedAt = -1;
};

class PreviewRendererTest : public ::testing::Test {
protected:
    Rendered render(const QString& file, QSize size, double changeWait, bool withChange = true) {
        AppState state;
        PreviewRenderer::Picture picture;
        picture.file = file;
        picture.size = size;
        picture.qml = bars;
        picture.properties = {{QStringLiteral("state"), QVariant::fromValue(&state)}};
        Rendered rendered;
        const double start = Clock::monotonicSeconds();
        if (withChange) {
            picture.change = [&] {
                rendered.changedAt = Clock::monotonicSeconds() - start;
                state.setTaskActive(true);
            };
        }
        picture.changeWait = changeWait;
        rendered.written = renderer.render(picture);
        rendered.image = QImage(renderer.pathOf(file));
        return rendered;
    }

    QTemporaryDir folder;
    QStringList lines;
    PreviewRenderer renderer{folder.path(), [this](const QString& line) { lines << line; }};
};

TEST_F(PreviewRendererTest, ThePictureShowsTheViewAfterTheSettlingWaitAndTheChangeWait) {
    struct Case {
        const char* name;
        bool change;
        double changeWait;
        int second; // points of the second bar in the picture
    };
    const Case cases[] = {
        {"no change: only the settling wait", false, 0, 0},
        {"a change with no wait shows its first moment", true, 0, 0},
        {"0.16 s after the change", true, 0.16, 32},
        {"half a second after it", true, 0.5, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r =
            render(QStringLiteral("bars.png"), QSize(300, 40), c.changeWait, c.change);
        ASSERT_TRUE(r.written);
        ASSERT_EQ(r.image.size(), QSize(300, 40));
        if (c.change) {
            EXPECT_NEAR(r.changedAt, PreviewRenderer::settleSeconds, 1e-6);
        }
        // 1.1 s (and the change's wait) into its 2 s.
        EXPECT_NEAR(blackRun(r.image, 5), 200 * (1.1 + c.changeWait) / 2, 3);
        EXPECT_NEAR(blackRun(r.image, 25), c.second, 3);
    }
    // Every render wrote the same file: the last picture is the one left.
    EXPECT_NEAR(blackRun(QImage(renderer.pathOf(QStringLiteral("bars.png"))), 25), 100, 3);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(renderer.failures(), 0);
}

TEST_F(PreviewRendererTest, AViewWithoutAHeightTakesItsOwn) {
    const Rendered r = render(QStringLiteral("own.png"), QSize(300, 0), 0, false);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.image.size(), QSize(300, 57));
}

TEST(PreviewRendererFailureTest, APictureThatCannotBeWrittenSaysWhyAndCounts) {
    QTemporaryDir folder;
    QStringList lines;
    // A file where the folder should be.
    QFile blocker(folder.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreviewRenderer blocked(blocker.fileName(), [&](const QString& line) { lines << line; });
    blocked.prepareFolder();
    AppState state;
    PreviewRenderer::Picture picture;
    picture.file = QStringLiteral("bars.png");
    picture.size = QSize(300, 40);
    picture.qml = bars;
    picture.properties = {{QStringLiteral("state"), QVariant::fromValue(&state)}};
    EXPECT_FALSE(blocked.render(picture));
    // A view that does not load is no picture either.
    picture.qml = "import QtQuick\nNoSuchItem {}\n";
    EXPECT_FALSE(blocked.render(picture));
    EXPECT_EQ(blocked.failures(), 2);
    ASSERT_EQ(lines.size(), 2);
    const QString prefix =
        QStringLiteral("Couldn't write ") + blocker.fileName() + QStringLiteral("/bars.png: ");
    EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), prefix.size());
    EXPECT_TRUE(lines[1].contains(QStringLiteral("NoSuchItem"))) << lines[1].toStdString();
}

} // namespace
} // namespace ixo
