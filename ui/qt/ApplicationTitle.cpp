/*
 * Turns the program's file name into its title, decoding the bytes as Qt decodes file names.
 */
#include "ApplicationTitle.h"

#include <QByteArray>
#include <QFile>
#include <string>

#include "ProgramFile.h"
#include "WindowTexts.h"

QString applicationTitle()
{
    const std::string title = kalmoro::applicationTitle(kalmoro::programFile().fileName);
    return QFile::decodeName(QByteArray::fromStdString(title));
}
