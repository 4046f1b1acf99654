// Opens a help topic named "<file>::/<page>". There is no system help engine to ask, so the file
// is looked for beside the program, then in the working directory, then where an installation
// puts it (share/velmora/ beside the program's bin/). The topic is shown in the
// built-in help window; a file that window cannot read goes to a CHM viewer found on PATH.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora {

class HelpWindow;

// The viewers tried, in order, when the built-in window cannot read the file.
QStringList HelpViewerNames();

// The help file for topic, empty when it is in none of those places.
QString FindHelpFile(const QString& topic);

// The page part of topic, "/page.htm"; empty when topic names none.
QString TopicPage(const QString& topic);

// The arguments that make viewer open page of file.
QStringList HelpViewerArguments(const QString& viewer, const QString& file, const QString& page);

// True when a help window came up on the topic: the built-in one, owned by owner, or a viewer.
bool OpenHelpTopic(const QString& topic, QWidget* owner);

// The built-in help window now open, null when none is.
HelpWindow* OpenHelpWindow();

}  // namespace velmora
