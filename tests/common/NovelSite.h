#pragma once
// A local novel site for download tests: the fixture index (GBK, with
// navigation, a "latest chapters" block, volumes and paging) listing 12
// chapters, or up to 15 once it "grew", and chapter pages rotating over GBK
// declared in the page, GBK named only by the answer, and UTF-8, each with
// its own heading and story.
#include <QFile>
#include <QStringList>

#include <atomic>

#include "base/CodePage.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"

namespace pelko::test {

inline QByteArray WebFixture(const char* name) {
  QFile f(TestData(QStringLiteral("web/fixtures/") + QString::fromLatin1(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline const QStringList& NovelTitles() {
  static const QStringList titles = {
      QStringLiteral("第一章 少年出山"), QStringLiteral("第二章 夜宿荒庙"), QStringLiteral("第三章 夜雨"),
      QStringLiteral("第四章 故人来信"), QStringLiteral("第五章 渡口"),     QStringLiteral("第六章 剑鸣"),
      QStringLiteral("第七章 旧约"),     QStringLiteral("第八章 长街"),     QStringLiteral("第九章 孤灯"),
      QStringLiteral("第十章 归途"),     QStringLiteral("第十一章 雪落"),   QStringLiteral("第十二章 风停"),
      QStringLiteral("第十三章 新月"),   QStringLiteral("第十四章 远行"),   QStringLiteral("第十五章 重逢")};
  return titles;
}

// Chapter n's story line marker: every sentence of chapter n ends with it.
inline QString NovelMarker(int n) { return QStringLiteral("。〔%1〕").arg(n); }

inline QString NovelChapterPath(int n) { return QStringLiteral("/book/31415/%1.html").arg(9260000 + n); }

struct NovelSite {
  FixtureServer server;
  std::atomic<int> chapters{12};
  std::atomic<int> failFrom{1000};    // chapters from this number answer 500
  std::atomic<int> failOnly{0};       // this one chapter answers 500
  std::atomic<int> slowFrom{1000};    // chapters from this number wait delayMs first
  std::atomic<int> delayMs{0};

  NovelSite() {
    server.On(QStringLiteral("/book/31415/"), [this](const FixtureServer::Request&) {
      QString index = DecodeCodePage(WebFixture("novel_index_gbk.html"), 936);
      QString added;
      for (int n = 13; n <= chapters; ++n)
        added += QStringLiteral("<dd><a href=\"%1\">%2</a></dd>").arg(NovelChapterPath(n), NovelTitles()[n - 1]);
      const QString last = QStringLiteral("%1</a></dd>").arg(NovelTitles()[11]);
      const qsizetype at = index.lastIndexOf(last);
      index.insert(at + last.size(), added);
      return FixtureServer::Answer(200, EncodeCodePage(index, 936),
                                   "Content-Type: text/html\r\nDate: Sun, 13 Dec 2026 08:00:00 GMT");
    });
    for (int n = 1; n <= NovelTitles().size(); ++n)
      server.On(NovelChapterPath(n), [this, n](const FixtureServer::Request&) {
        if (n > chapters || n >= failFrom || n == failOnly) return FixtureServer::Answer(500, "busy");
        static const char* kPages[] = {"chapter_gbk_meta.html", "chapter_gbk_header.html", "chapter_utf8.html"};
        const bool utf8 = n % 3 == 2;
        QString page = DecodeCodePage(WebFixture(kPages[n % 3]), utf8 ? 65001 : 936);
        page.replace(QStringLiteral("第三章 夜雨"), NovelTitles()[n - 1]);
        // Every chapter tells its own story (the same text in two chapters
        // would read as a site header).
        page.replace(QStringLiteral("。"), NovelMarker(n));
        const QByteArray type = n % 3 == 1 ? "Content-Type: text/html; charset=GBK" : "Content-Type: text/html";
        FixtureServer::Reply reply = FixtureServer::Answer(200, utf8 ? page.toUtf8() : EncodeCodePage(page, 936), type);
        if (n >= slowFrom) {
          reply.chunkBytes = int(reply.bytes.size());
          reply.delayMs = delayMs;
        }
        return reply;
      });
  }
  QString IndexUrl() const { return server.Url(QStringLiteral("/book/31415/")); }
  // Chapter pages requested so far, by chapter number.
  QList<int> ChapterRequests() const {
    QList<int> numbers;
    for (const auto& r : server.Log())
      if (r.path.endsWith(".html") && r.path.startsWith("/book/31415/92600"))
        numbers.append(r.path.mid(12, 7).toInt() - 9260000);
    return numbers;
  }
};

}  // namespace pelko::test
