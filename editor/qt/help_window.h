// The built-in help window: one page of a compiled help file at a time in a text browser, with
// the file's links, pictures and style sheets served from the file itself, and Back, Forward and
// Home. Pages are addressed as "chm:/page.htm". Links that leave the file are not followed.
#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <memory>

#include "qt/chm_file.h"

class QAction;

namespace velmora {

class HelpBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  // REQUIRES: file outlives the browser.
  HelpBrowser(const ChmFile& file, QWidget* parent);

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  const ChmFile& file_;
};

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // home is the file's page that Home returns to, "/page.htm". The window is placed beside
  // owner and goes when owner does.
  HelpWindow(std::unique_ptr<ChmFile> file, const QString& home, QWidget* owner);

  // Shows page ("/page.htm"); false when the file has no such page.
  bool ShowPage(const QString& page);

  HelpBrowser* browser() const { return browser_; }
  QAction* backAction() const { return back_; }
  QAction* forwardAction() const { return forward_; }
  QAction* homeAction() const { return home_; }

  static QUrl PageUrl(const QString& page);

 private:
  std::unique_ptr<ChmFile> file_;
  QString homePage_;
  HelpBrowser* browser_;
  QAction* back_;
  QAction* forward_;
  QAction* home_;
};

}  // namespace velmora
