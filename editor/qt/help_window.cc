#include "qt/help_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace velmora {
namespace {

const QString kScheme = QStringLiteral("chm");

}  // namespace

HelpBrowser::HelpBrowser(const ChmFile& file, QWidget* parent)
    : QTextBrowser(parent), file_(file) {
  setOpenExternalLinks(false);
  setOpenLinks(true);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  // Relative links resolve against the page's own chm: address; anything else is outside the
  // file and is not fetched.
  if (name.scheme() != kScheme) return {};
  const std::optional<QByteArray> bytes = file_.Read(name.path());
  if (!bytes) return {};
  if (type == QTextDocument::StyleSheetResource) return QString::fromUtf8(*bytes);
  return *bytes;
}

QUrl HelpWindow::PageUrl(const QString& page) {
  QUrl url;
  url.setScheme(kScheme);
  url.setPath(page.startsWith(QLatin1Char('/')) ? page : QLatin1Char('/') + page);
  return url;
}

HelpWindow::HelpWindow(std::unique_ptr<ChmFile> file, const QString& home, QWidget* owner)
    // A window of its own rather than the owner's child, so that the dialogs the owner runs while
    // it is open leave it usable, as a help engine's window is: one reads the help while filling
    // in the dialog it explains. It still goes with its owner.
    : QWidget(nullptr, Qt::Window),
      file_(std::move(file)),
      homePage_(home),
      browser_(new HelpBrowser(*file_, this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Deleted at once rather than later: the owner goes when the program ends, after its last
  // event loop.
  if (owner != nullptr) connect(owner, &QObject::destroyed, this, [this] { delete this; });
  const QString title = file_->Title();
  setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
  auto* tools = new QToolBar(this);
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  back_ = tools->addAction(QStringLiteral("Back"), browser_, &QTextBrowser::backward);
  forward_ = tools->addAction(QStringLiteral("Forward"), browser_, &QTextBrowser::forward);
  home_ = tools->addAction(QStringLiteral("Home"), this, [this] { ShowPage(homePage_); });
  back_->setShortcut(QKeySequence::Back);
  forward_->setShortcut(QKeySequence::Forward);
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tools);
  layout->addWidget(browser_);
  resize(520, 420);
  // Beside its owner where the screen has room, so that the dialog it explains stays in view.
  if (owner != nullptr) {
    const QRect ownerFrame = owner->window()->frameGeometry();
    const QScreen* screen = owner->window()->screen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
    constexpr int kGap = 8;
    QPoint at(ownerFrame.right() + 1 + kGap, ownerFrame.top());
    if (!area.isEmpty() && at.x() + width() > area.right() + 1) {
      const int left = ownerFrame.left() - kGap - width();
      at.setX(left >= area.left() ? left : std::max(area.left(), area.right() + 1 - width()));
    }
    move(at);
  }
}

bool HelpWindow::ShowPage(const QString& page) {
  const QUrl url = PageUrl(page);
  if (!file_->Contains(url.path())) return false;
  browser_->setSource(url, QTextDocument::HtmlResource);
  return true;
}

}  // namespace velmora
