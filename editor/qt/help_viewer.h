// Opens a help topic named "<file>::/<page>". There is no system help engine to ask, so the file
// is looked for beside the program and then in the working directory, and handed to a CHM viewer
// found on PATH.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// The viewers tried, in order.
QStringList HelpViewerNames();

// The help file for topic, empty when it is in neither place.
QString FindHelpFile(const QString& topic);

// True when a viewer was started on the topic's file.
bool OpenHelpTopic(const QString& topic);

}  // namespace velmora
