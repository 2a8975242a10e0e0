// Which microphone the wake phrase may open, and who else is recording.
#include "voice/WakeMicrophone.h"

#include "support/FakeAudioBackend.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ixo;

namespace {

AudioInputDevice device(const char* id, const char* bus, const char* formFactor = "") {
    return {QString::fromLatin1(id), QStringLiteral("Device ") + QString::fromLatin1(id),
            QString::fromLatin1(bus), QString::fromLatin1(formFactor)};
}

} // namespace

TEST(WakeMicrophoneTest, NeverOpensABluetoothMicrophoneAndNoneWithTheLidClosed) {
    const auto builtIn = device("alsa_input.pci-0000_00_1f.3.analog-stereo", "pci");
    const auto headset = device("bluez_input.00_1B_66.0", "bluetooth", "headset");
    const auto usb = device("alsa_input.usb-Blue_Yeti-00.analog-stereo", "usb", "microphone");
    const auto webcam = device("alsa_input.usb-Webcam-02.mono-fallback", "usb", "webcam");
    const struct {
        const char* name;
        QList<AudioInputDevice> devices;
        std::optional<QString> defaultInput;
        bool lidClosed;
        std::optional<QString> chosen;
    } cases[] = {
        {"Bluetooth default, lid open: the built-in one",
         {headset, builtIn},
         headset.id,
         false,
         builtIn.id},
        {"Bluetooth default, lid closed: none", {headset, builtIn}, headset.id, true, {}},
        {"USB default is used even with the lid closed", {builtIn, usb}, usb.id, true, usb.id},
        {"no default: the built-in one", {webcam, builtIn}, {}, false, builtIn.id},
        {"only plugged-in devices besides the headset: none",
         {headset, webcam},
         headset.id,
         false,
         {}},
        {"a default that vanished: the built-in one",
         {builtIn},
         QStringLiteral("gone"),
         false,
         builtIn.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAudioBackend backend;
        backend.devices = c.devices;
        backend.defaultInput = c.defaultInput;
        const bool lid = c.lidClosed;
        const auto chosen = WakeMicrophone::listeningDevice(backend, [lid] { return lid; });
        EXPECT_EQ(chosen ? std::optional<QString>(chosen->id) : std::nullopt, c.chosen);
    }
    EXPECT_TRUE(WakeMicrophone::isBluetooth(device("bluez_source.00_1B", "")));
    EXPECT_TRUE(WakeMicrophone::isBuiltIn(device("alsa_input.platform-sof", "", "internal")));
    EXPECT_EQ(WakeMicrophone::name(device("x", "")), QStringLiteral("Device x"));
    EXPECT_EQ(WakeMicrophone::name(AudioInputDevice{QStringLiteral("alsa_input.7"), {}, {}, {}}),
              QStringLiteral("microphone alsa_input.7"));
}

TEST(WakeMicrophoneTest, NamesTheApplicationOfAnExecutable) {
    const QString own = QStringLiteral("/usr/bin/ixo");
    const struct {
        const char* path;
        std::optional<QString> app;
    } cases[] = {
        {"/usr/lib/firefox-esr/firefox-esr", QStringLiteral("firefox-esr")},
        {"/usr/bin/obs", QStringLiteral("obs")},
        {"/opt/Outer/lib/Inner/bin/rec", QStringLiteral("Outer")},
        {"/opt/zoom/zoom", QStringLiteral("zoom")},
        {"/usr/libexec/gsd-media-keys", {}},
        {"/usr/bin/pipewire", {}},
        {"/usr/bin/ixo", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(WakeMicrophone::appAtPath(QString::fromLatin1(c.path), own), c.app);
    }
}

TEST(WakeMicrophoneTest, OnlyOtherProcessesThatRecordCount) {
    // Another process of this user's, alive for the test (the runner's parent may be gone or
    // another user's when the tests run detached).
    QProcess recorder;
    recorder.start(QStringLiteral("cat"), {});
    ASSERT_TRUE(recorder.waitForStarted());
    const qint64 other = recorder.processId();
    test::FakeAudioBackend backend;
    const qint64 own = ::getpid();
    backend.recordings = {
        {own, QStringLiteral("Ixo"), {}, QStringLiteral("mic"), false},
        {0, QStringLiteral("Nameless"), {}, QStringLiteral("mic"), false},
        {4242424, QStringLiteral("Paused"), {}, QStringLiteral("mic"), true},
        {other, QStringLiteral("Recorder"), {}, QStringLiteral("mic"), false},
        {other, QStringLiteral("Recorder again"), {}, QStringLiteral("mic"), false},
    };
    EXPECT_EQ(WakeMicrophone::processesUsingMicrophone(backend), QList<qint64>{other});
    // The recording process is named after its executable, not after its stream.
    const auto app = WakeMicrophone::appUsingMicrophone(backend);
    ASSERT_TRUE(app);
    EXPECT_EQ(app, WakeMicrophone::appRecording(other));
    EXPECT_NE(app, QStringLiteral("Recorder"));
    recorder.closeWriteChannel();
    EXPECT_TRUE(recorder.waitForFinished());
}
