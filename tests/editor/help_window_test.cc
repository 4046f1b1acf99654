// The help as users get it: the 7.chm the build compiles, read by the built-in help window.
// Every page listed in the help project must be in the file, show its title, and have links
// that lead to pages of the file and pictures that load.
#include "qt/help_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include "qt/chm_file.h"
#include "qt/help_viewer.h"

namespace velmora {
namespace {

// The page the window is opened with, and therefore the one that Home must lead back to.
const QString kTopicPage = QStringLiteral("/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm");

// The pages of the help project's [FILES] section.
QStringList ProjectPages() {
  QFile project(QStringLiteral(VELMORA_HELP_PROJECT));
  // An unreadable project gives an empty list. The check for kTopicPage in the data function then
  // fails, so the test cannot pass for want of rows.
  if (!project.open(QIODevice::ReadOnly)) return {};
  QStringList pages;
  bool inFiles = false;
  for (const QByteArray& raw : project.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    // Any line starting with a bracket opens a section, so the header after [FILES] ends the
    // listing. A line "velmora.htm" becomes "/velmora.htm", the form in which ShowPage takes
    // pages.
    if (line.startsWith(QLatin1Char('['))) inFiles = line == QLatin1String("[FILES]");
    else if (inFiles && line.endsWith(QLatin1String(".htm"))) pages << QLatin1Char('/') + line;
  }
  return pages;
}

// Qt keeps a link as the character format of its text, so the fragments of every block are
// searched. A link whose text changes format half-way, say to bold, yields several fragments with
// one target, which is why duplicates are dropped.
QStringList LinksOf(const QTextDocument& document) {
  QStringList links;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // An anchor without a target only names a place to jump to and leads nowhere itself.
      if (format.isAnchor() && !format.anchorHref().isEmpty()) links << format.anchorHref();
    }
  }
  links.removeDuplicates();
  return links;
}

// A picture sits in the text as a character with an image format. The names come back as the page
// wrote them, such as "images/network.png", so a caller must resolve them against the page's
// address.
QStringList ImagesOf(const QTextDocument& document) {
  QStringList images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat()) images << format.toImageFormat().name();
    }
  }
  return images;
}

}  // namespace

// Qt Test calls init and cleanup around every data row, so each row gets its own window and no
// history carries over.
class HelpWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    auto file = ChmFile::Open(QStringLiteral(VELMORA_HELP_FILE));
    QVERIFY2(file, "the built help file does not open");
    window_ = new HelpWindow(std::move(file), kTopicPage, nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
  }
  void cleanup() { delete window_; }

  void fileCarriesTheProjectTitle() { QCOMPARE(window_->windowTitle(), QStringLiteral("Velmora Help")); }

  void everyPageShowsWithWorkingLinksAndPictures_data() {
    QTest::addColumn<QString>("page");
    const QStringList pages = ProjectPages();
    QVERIFY(pages.contains(kTopicPage));
    for (const QString& page : pages) QTest::newRow(qPrintable(page)) << page;
  }
  void everyPageShowsWithWorkingLinksAndPictures() {
    QFETCH(QString, page);
    QVERIFY(window_->ShowPage(page));
    HelpBrowser* browser = window_->browser();
    QVERIFY(!browser->documentTitle().isEmpty());
    QVERIFY2(!browser->toPlainText().contains(QLatin1Char('<')), "markup shown as text");
    for (const QString& link : LinksOf(*browser->document())) {
      // Relative links count from the page on show. The path leaves out any "#" part, so a link
      // within a page is looked up as the page itself.
      const QUrl target = browser->source().resolved(QUrl(link));
      // A web link keeps its own scheme when resolved and fails here, so the pages may link only
      // within the help file.
      QCOMPARE(target.scheme(), QStringLiteral("chm"));
      auto file = ChmFile::Open(QStringLiteral(VELMORA_HELP_FILE));
      QVERIFY2(file->Contains(target.path()), qPrintable(page + " links to missing " + link));
    }
    for (const QString& image : ImagesOf(*browser->document())) {
      const QVariant loaded = browser->document()->resource(
          QTextDocument::ImageResource, browser->source().resolved(QUrl(image)));
      // The resource may arrive as a decoded image or as raw bytes, and either is accepted. Bytes
      // are not decoded here; topicPageShowsItsPicture does that for one picture.
      QVERIFY2(!qvariant_cast<QImage>(loaded).isNull() || !loaded.toByteArray().isEmpty(),
               qPrintable(page + " shows no picture for " + image));
    }
  }

  void topicPageShowsItsPicture() {
    QVERIFY(window_->ShowPage(kTopicPage));
    const QStringList images = ImagesOf(*window_->browser()->document());
    // Comparing the whole list also fixes the number of pictures at one.
    QCOMPARE(images, QStringList{QStringLiteral("images/network.png")});
    QImage picture;
    const std::optional<QByteArray> bytes =
        ChmFile::Open(QStringLiteral(VELMORA_HELP_FILE))->Read(QStringLiteral("/images/network.png"));
    QVERIFY(bytes && picture.loadFromData(*bytes));
    QVERIFY(picture.width() > 100);
  }

  // A click on a link goes to its page; Back and Forward retrace the steps, Home returns.
  void linksAreFollowedAndRetraced() {
    QVERIFY(window_->ShowPage(kTopicPage));
    HelpBrowser* browser = window_->browser();
    // Back has to start out disabled, or finding it enabled after the click would prove nothing.
    QVERIFY(!window_->backAction()->isEnabled());
    const QTextCursor link = browser->document()->find(QStringLiteral("Using the table editor"));
    QVERIFY(!link.isNull());
    QTextCursor inside(browser->document());
    // Two characters in, the position lies within the link text and not on its edge.
    inside.setPosition(link.selectionStart() + 2);
    browser->ensureCursorVisible();
    browser->setTextCursor(inside);
    // ensureCursorVisible follows the browser's own cursor, so it has to run after setTextCursor.
    // The rectangle taken next is in viewport coordinates and would miss the link if scrolling
    // came later.
    browser->ensureCursorVisible();
    const QPoint at = browser->cursorRect(inside).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(browser->source().path(), QStringLiteral("/velmora.htm"));
    QCOMPARE(browser->documentTitle(), QStringLiteral("Using the table editor"));
    QVERIFY(window_->backAction()->isEnabled());
    window_->backAction()->trigger();
    QCOMPARE(browser->source().path(), kTopicPage);
    QVERIFY(window_->forwardAction()->isEnabled());
    window_->forwardAction()->trigger();
    QCOMPARE(browser->source().path(), QStringLiteral("/velmora.htm"));
    window_->homeAction()->trigger();
    QCOMPARE(browser->source().path(), kTopicPage);
  }

  void pagesOutsideTheFileAreRefused() {
    QVERIFY(!window_->ShowPage(QStringLiteral("/no_such_page.htm")));
    HelpBrowser* browser = window_->browser();
    // Asked directly, because this is the call through which a page's own references are loaded.
    // An invalid variant means that nothing was delivered.
    QVERIFY(!browser->loadResource(QTextDocument::HtmlResource,
                                   QUrl(QStringLiteral("file:///etc/passwd"))).isValid());
    QVERIFY(!browser->loadResource(QTextDocument::HtmlResource,
                                   QUrl(QStringLiteral("http://127.0.0.1/page.htm"))).isValid());
  }

  // The first bytes of the real file: nothing, only its signature, its header without the rest.
  void damagedFilesAreNotShown_data() {
    QTest::addColumn<int>("keep");
    QTest::newRow("empty") << 0;
    QTest::newRow("only the signature") << 4;
    QTest::newRow("header only") << 200;
  }
  void damagedFilesAreNotShown() {
    QFETCH(int, keep);
    QFile real(QStringLiteral(VELMORA_HELP_FILE));
    QVERIFY(real.open(QIODevice::ReadOnly));
    // The process id in the name keeps test programs running at the same time from overwriting
    // each other's file.
    const QString path = QDir::tempPath() +
                         QStringLiteral("/velmora-damaged-%1.chm").arg(QCoreApplication::applicationPid());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(real.read(keep));
    // Closing flushes the buffered bytes, so ChmFile finds them on disk.
    file.close();
    auto chm = ChmFile::Open(path);
    // The refusal may come from Open or only from Read; a file that opens but yields no page
    // passes too.
    const bool shown = chm && chm->Read(kTopicPage).has_value();
    // Removed before the check, since a failing QVERIFY leaves the function at once.
    QFile::remove(path);
    QVERIFY(!shown);
  }

  // The page is what follows "::", given a leading slash if it lacks one. Without a separator, or
  // with nothing after it, the result is empty.
  void topicNamesTheirPage_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("page");
    QTest::newRow("file and page") << "7.chm::/Obmen_dannwmi_s_kontrollerami_Allen_Bradley.htm" << kTopicPage;
    QTest::newRow("page without slash") << "7.chm::velmora.htm" << "/velmora.htm";
    QTest::newRow("file only") << "7.chm" << "";
    QTest::newRow("empty page") << "7.chm::" << "";
  }
  void topicNamesTheirPage() {
    QFETCH(QString, topic);
    QFETCH(QString, page);
    QCOMPARE(TopicPage(topic), page);
  }

  // An installed Velmora finds the help its package put in share/velmora/ beside its bin/; a file
  // beside the program or in the working directory still comes first.
  void installedHelpIsLookedForLast() {
    const QDir program(QCoreApplication::applicationDirPath());
    // A file here would be found ahead of the installed one and spoil the first lookup.
    QVERIFY2(!program.exists(QStringLiteral("7.chm")), "a help file beside the test program");
    const QString installedDir = program.filePath(QStringLiteral(VELMORA_INSTALLED_HELP_DIR));
    QVERIFY(QDir().mkpath(installedDir));
    const QString installed = QFileInfo(QDir(installedDir), QStringLiteral("7.chm")).absoluteFilePath();
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    // One byte will do, as the lookup is expected to return a path without reading the file as
    // help.
    auto touch = [](const QString& path) {
      QFile file(path);
      return file.open(QIODevice::WriteOnly) && file.write("x", 1) == 1;
    };
    QVERIFY(touch(installed));
    // Only the installed file exists at this point. The second lookup has both to choose from and
    // must prefer the working directory.
    const QString found = FindHelpFile(QStringLiteral("7.chm::/velmora.htm"));
    QVERIFY(touch(QDir(work.path()).filePath(QStringLiteral("7.chm"))));
    const QString foundWithWorking = FindHelpFile(QStringLiteral("7.chm::/velmora.htm"));
    // The file and the working directory outlive this test, so both are put right before the
    // comparisons, which return on failure.
    QFile::remove(installed);
    QDir::setCurrent(previous);
    QCOMPARE(found, installed);
    // Canonical paths make the two equal even when the temporary directory is reached through a
    // symbolic link. They are empty for missing files, so the directory must still exist here.
    QCOMPARE(QFileInfo(foundWithWorking).canonicalFilePath(),
             QFileInfo(QDir(work.path()), QStringLiteral("7.chm")).canonicalFilePath());
  }

 private:
  HelpWindow* window_ = nullptr;
};

}  // namespace velmora

QTEST_MAIN(velmora::HelpWindowTest)
#include "help_window_test.moc"
