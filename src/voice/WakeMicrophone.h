#pragma once

#include "platform/AudioBackend.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace ixo {

// Answers three questions for the wake phrase: which microphone it may listen on without
// disturbing the user, what a device is called, and which other application is recording
// right now (the listener pauses while one is). The rule that matters: never open a
// Bluetooth microphone, since that switches a headset into its low-quality call profile;
// use the built-in microphone instead, and none at all with the lid closed.
//
// Every read that fails gives the plain default (nothing, empty, false); nothing is
// thrown or logged. The functions that take a backend block briefly (they ask the sound
// server): call them off the main thread.
namespace WakeMicrophone {

// Whether the laptop's lid is closed, as UPower reports it on the system bus; false
// without a lid or without UPower.
bool lidClosed();

// The default input unless it is a Bluetooth device; otherwise, with the lid open, the
// first built-in capture device; otherwise nothing.
std::optional<AudioInputDevice>
listeningDevice(AudioBackend& backend, const std::function<bool()>& lidIsClosed = lidClosed);

bool isBluetooth(const AudioInputDevice& device);
// A microphone of the machine itself, not one plugged in or paired.
bool isBuiltIn(const AudioInputDevice& device);

// The display name, or "microphone " and its id when it has none.
QString name(const AudioInputDevice& device);

// Process ids of other programs that are recording from a microphone now (not paused,
// not a monitor of an output, never this process).
QList<qint64> processesUsingMicrophone(AudioBackend& backend);

// The application a process belongs to, from its executable (/proc/<pid>/exe).
std::optional<QString> appRecording(qint64 pid);
// The application an executable belongs to: its file name, or the folder under /opt that
// holds it; nothing for system services, sound servers and this program itself.
std::optional<QString> appAtPath(const QString& path, const QString& ownExecutable = {});

// The name of the first application found recording, or nothing.
std::optional<QString> appUsingMicrophone(AudioBackend& backend);

} // namespace WakeMicrophone
} // namespace ixo
