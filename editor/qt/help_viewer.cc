#include "help_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace velmora {

QStringList HelpViewerNames() { return {QStringLiteral("xchm"), QStringLiteral("kchmviewer")}; }

QString FindHelpFile(const QString& topic) {
  const QString name = topic.section(QStringLiteral("::"), 0, 0);
  if (name.isEmpty()) return {};
  for (const QString& directory : {QCoreApplication::applicationDirPath(), QDir::currentPath()}) {
    const QFileInfo file(QDir(directory), name);
    if (file.isFile()) return file.absoluteFilePath();
  }
  return {};
}

bool OpenHelpTopic(const QString& topic) {
  const QString file = FindHelpFile(topic);
  if (file.isEmpty()) return false;
  for (const QString& name : HelpViewerNames()) {
    const QString viewer = QStandardPaths::findExecutable(name);
    if (!viewer.isEmpty() && QProcess::startDetached(viewer, {file})) return true;
  }
  return false;
}

}  // namespace velmora
