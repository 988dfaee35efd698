// Reading a capture back in the tests, with the probe's own reader.
#pragma once

#include "simulator/probe/Measure.h"

#include <QFile>
#include <QTest>

// The capture at Path, read as the probe reads it; fails the test when it does not parse.
inline bremmel::probe::Capture ReadCapture(const QString &Path)
{
    QFile File(Path);
    bremmel::probe::Capture Over;
    if (!File.open(QIODevice::ReadOnly)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot read %1").arg(Path)), __FILE__, __LINE__);
        return Over;
    }
    const QByteArray Text = File.readAll();
    const std::string Fault = bremmel::probe::ReadVcd(std::string_view(Text.constData(), Text.size()), Over);
    if (!Fault.empty()) QTest::qFail(Fault.c_str(), __FILE__, __LINE__);
    return Over;
}

// The level of a signal at a time of the capture.
inline bool LevelAt(const bremmel::probe::Signal &Wave, std::uint64_t Time)
{
    bool Level = Wave.Initial;
    for (std::uint64_t Flip : Wave.Flips) {
        if (Flip > Time) break;
        Level = !Level;
    }
    return Level;
}
