// The pagination peer: Qt's own text layout breaking every paragraph of a
// UTF-8 text into lines of a given width with a given font, the work
// `pelko-cli paginate` does with the same font and width.
//   peer_qtextlayout FILE WIDTH FAMILY POINTSIZE
// Prints the number of lines.
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: peer_qtextlayout FILE WIDTH FAMILY POINTSIZE\n");
    return 2;
  }
  QFile f(QString::fromLocal8Bit(argv[1]));
  if (!f.open(QIODevice::ReadOnly)) return 1;
  const qreal width = QByteArray(argv[2]).toDouble();
  const QFont font(QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]).toInt());
  const QString text = QString::fromUtf8(f.readAll());
  qint64 lines = 0;
  for (QStringView paragraph : QStringView(text).split(u'\n')) {
    if (paragraph.endsWith(u'\r')) paragraph.chop(1);
    QTextLayout layout(paragraph.toString(), font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
  }
  std::printf("lines=%lld\n", static_cast<long long>(lines));
  return 0;
}
