// Where a window goes: centred, frame included, over its owner or in the work area, and kept on
// the screen when it does not fit. Real frames of a window manager are measured by the tests
// that drive Velmora on an X server; this checks the arithmetic.
#include "qt/window_centring.h"

#include <QTest>

namespace velmora {

class WindowCentringTest : public QObject {
  Q_OBJECT

 private slots:
  void framePosition_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1024, 600);
    const QRect belowPanel(0, 30, 1024, 570);
    QTest::newRow("no frame") << QSize(200, 100) << QMargins() << screen << screen << QPoint(412, 250);
    // The title bar counts: the whole window is centred, not its client area.
    QTest::newRow("title bar") << QSize(518, 219) << QMargins(1, 20, 1, 1) << screen << screen << QPoint(252, 180);
    QTest::newRow("over an owner") << QSize(287, 166) << QMargins(1, 20, 1, 1)
                                   << QRect(252, 180, 520, 240) << screen << QPoint(367, 206);
    QTest::newRow("odd sizes round down") << QSize(101, 51) << QMargins() << QRect(0, 0, 200, 100)
                                          << screen << QPoint(49, 24);
    QTest::newRow("owner near the right edge stays on screen")
        << QSize(300, 200) << QMargins() << QRect(900, 100, 120, 100) << screen << QPoint(724, 50);
    QTest::newRow("owner above the screen") << QSize(300, 200) << QMargins()
                                            << QRect(100, -300, 300, 100) << screen << QPoint(100, 0);
    QTest::newRow("larger than the screen keeps its title bar")
        << QSize(1200, 700) << QMargins(1, 20, 1, 1) << screen << screen << QPoint(0, 0);
    QTest::newRow("work area below a panel") << QSize(200, 100) << QMargins() << belowPanel
                                             << belowPanel << QPoint(412, 265);
    QTest::newRow("owner under the panel") << QSize(200, 100) << QMargins() << QRect(0, 0, 200, 40)
                                           << belowPanel << QPoint(0, 30);
  }
  void framePosition() {
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, workArea);
    QFETCH(QPoint, expected);
    QCOMPARE(CentredFramePosition(client, frame, area, workArea), expected);
  }
};

}  // namespace velmora

QTEST_MAIN(velmora::WindowCentringTest)
#include "window_centring_test.moc"
