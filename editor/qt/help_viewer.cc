#include "qt/help_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "qt/chm_file.h"
#include "qt/help_window.h"

namespace velmora {
namespace {

QPointer<HelpWindow>& TheHelpWindow() {
  static QPointer<HelpWindow> window;
  return window;
}

bool ShowBuiltIn(const QString& file, const QString& page, QWidget* owner) {
  std::unique_ptr<ChmFile> chm = ChmFile::Open(file);
  // Read, not only looked up, so that a damaged file goes to a viewer instead of an empty window.
  if (!chm || !chm->Read(page)) return false;
  // One help window, as a help engine keeps one: a second Help press shows the topic again in
  // it. It is opened afresh on the file, which may have been replaced in between.
  if (HelpWindow* old = TheHelpWindow()) old->close();
  auto* window = new HelpWindow(std::move(chm), page, owner);
  window->ShowPage(page);
  window->show();
  window->raise();
  window->activateWindow();
  TheHelpWindow() = window;
  return true;
}

}  // namespace

QStringList HelpViewerNames() { return {QStringLiteral("kchmviewer"), QStringLiteral("xchm")}; }

QString FindHelpFile(const QString& topic) {
  const QString name = topic.section(QStringLiteral("::"), 0, 0);
  if (name.isEmpty()) return {};
  // Last, where an installation keeps it: a package may not put a data file beside a program
  // in /usr/bin. Relative to the program, so that an installation under any prefix finds its own.
  const QString installed = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral(VELMORA_INSTALLED_HELP_DIR));
  for (const QString& directory :
       {QCoreApplication::applicationDirPath(), QDir::currentPath(), installed}) {
    const QFileInfo file(QDir(directory), name);
    if (file.isFile()) return file.absoluteFilePath();
  }
  return {};
}

QString TopicPage(const QString& topic) {
  const qsizetype separator = topic.indexOf(QStringLiteral("::"));
  if (separator < 0) return {};
  QString page = topic.mid(separator + 2);
  if (page.isEmpty()) return {};
  if (!page.startsWith(QLatin1Char('/'))) page.prepend(QLatin1Char('/'));
  return page;
}

QStringList HelpViewerArguments(const QString& viewer, const QString& file, const QString& page) {
  // kchmviewer versions that know -showPage open the page; older ones take the last argument,
  // the file, for what to open. xchm takes only the file and shows its default page, which this
  // help file makes the same topic.
  if (viewer == QLatin1String("kchmviewer") && !page.isEmpty()) {
    return {QStringLiteral("-showPage"), page, file};
  }
  return {file};
}

bool OpenHelpTopic(const QString& topic, QWidget* owner) {
  const QString file = FindHelpFile(topic);
  if (file.isEmpty()) return false;
  const QString page = TopicPage(topic);
  if (!page.isEmpty() && ShowBuiltIn(file, page, owner)) return true;
  for (const QString& name : HelpViewerNames()) {
    const QString viewer = QStandardPaths::findExecutable(name);
    if (!viewer.isEmpty() &&
        QProcess::startDetached(viewer, HelpViewerArguments(name, file, page))) {
      return true;
    }
  }
  return false;
}

HelpWindow* OpenHelpWindow() { return TheHelpWindow(); }

}  // namespace velmora
