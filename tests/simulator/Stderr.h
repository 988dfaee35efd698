// What the library says on standard error while a test runs one piece of it.
#pragma once

#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Runs Action with standard error sent to a file, and returns what it wrote.
template <class Action>
QString CaptureStderr(Action &&Run)
{
    QTemporaryFile File;
    if (!File.open()) return QStringLiteral("<no temporary file>");
    std::fflush(stderr);
    const int Saved = dup(2);
    dup2(File.handle(), 2);
    Run();
    std::fflush(stderr);
    dup2(Saved, 2);
    close(Saved);
    File.seek(0);
    return QString::fromUtf8(File.readAll());
}
