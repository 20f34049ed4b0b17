/*
 * Tests HttpGet and the other web helpers against a local FixtureServer, which maps each path to a
 * handler, logs every request it receives and can cut a reply after a chosen byte through
 * dropAfter. Each test registers handlers, calls the client, then checks both the reply fields
 * (ok, body, status, cut, finalAddress, rawHeaders) and what the server saw in its log. Pattern
 * and Broken build the bodies and broken replies the tests share. HttpOptions carries per-call
 * settings: extra headers, a progress callback whose false return stops the transfer, keepAtMost
 * and allowLocalFile.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>

#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Builds a predictable letter body of `size` bytes; the i/251 term shifts the 26-letter cycle
// every 251 bytes, so a resumed range placed at the wrong offset shows up as a mismatch. For
// example, i=0 gives 'a', i=1 gives 'h', and i=251 gives (1757+1)%26=16, which is 'q'.
QByteArray Pattern(int size) {
  QByteArray b(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) b[i] = char('a' + (i * 7 + i / 251) % 26);
  return b;
}

// A 200 answer that announces the whole body but breaks off after `keep` bytes of it.
FixtureServer::Reply Broken(const QByteArray& body, qint64 keep, bool ranges = true) {
  FixtureServer::Reply r = FixtureServer::Answer(200, body, ranges ? "Accept-Ranges: bytes" : "");
  // dropAfter counts from the start of the raw reply: the offset of the blank line plus its 4
  // bytes is where the body begins, so the server sends exactly `keep` body bytes before it stops.
  r.dropAfter = r.bytes.indexOf("\r\n\r\n") + 4 + keep;
  return r;
}

TEST(HttpGet, PlainBodyAddressWithoutScheme) {
  FixtureServer s;
  s.On("/p", [](const auto&) { return FixtureServer::Answer(200, "hello", "Content-Type: text/plain"); });
  // The address has no scheme; the test expects HttpGet to reach the server anyway and to send
  // CurlSession's default User-Agent.
  const HttpReply r = HttpGet(QStringLiteral("127.0.0.1:%1/p").arg(s.Port()));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r.body, QByteArray("hello"));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.rawHeaders.startsWith(QStringLiteral("HTTP/1.1 200 OK\r\n")));
  EXPECT_EQ(s.Log().value(0).Header("User-Agent"), QByteArray(CurlSession::DefaultAgent()));
}

TEST(HttpGet, RedirectsAreFollowedAndCapped) {
  FixtureServer s;
  // "r2" is relative and resolves against /r1, while /r2 redirects with an absolute URL, so both
  // forms are followed and finalAddress must name the last hop.
  s.On("/r1", [](const auto&) { return FixtureServer::Redirect(302, "r2"); });
  s.On("/r2", [&](const auto&) { return FixtureServer::Redirect(301, s.Url("/final").toUtf8()); });
  s.On("/final", [](const auto&) {
    return FixtureServer::Answer(200, "done", "Content-Disposition: attachment; filename=\"book.txt\"");
  });
  // /a and /b redirect to each other forever; /self, /root and /local are the other redirects that
  // must each end in failure.
  s.On("/a", [](const auto&) { return FixtureServer::Redirect(302, "/b"); });
  s.On("/b", [](const auto&) { return FixtureServer::Redirect(302, "/a"); });
  s.On("/self", [](const auto&) { return FixtureServer::Redirect(302, "/self"); });
  s.On("/root", [](const auto&) { return FixtureServer::Redirect(302, "/"); });
  s.On("/local", [](const auto&) { return FixtureServer::Redirect(302, "file:///etc/passwd"); });

  HttpReply r = HttpGet(s.Url("/r1"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r.body, QByteArray("done"));
  EXPECT_EQ(r.finalAddress, s.Url("/final"));
  EXPECT_EQ(r.fileName, QStringLiteral("book.txt"));

  s.ClearLog();
  r = HttpGet(s.Url("/a"));
  EXPECT_FALSE(r.ok());
  // A loop is cut after kMaxRedirects hops: the log holds the first request plus one request per
  // followed redirect.
  EXPECT_EQ(s.Log().size(), kMaxRedirects + 1);
  for (const char* path : {"/self", "/root", "/local"}) EXPECT_FALSE(HttpGet(s.Url(path)).ok()) << path;
}

TEST(HttpGet, ResumesWithRangeAfterDroppedConnections) {
  FixtureServer s;
  const QByteArray body = Pattern(100000);
  std::atomic<int> calls{0};
  s.On("/big", [&](const FixtureServer::Request& r) {
    // The first reply breaks after 40000 body bytes, and the second serves the requested range but
    // breaks 10000 bytes in, so the third request must start at 50000.
    switch (calls++) {
      case 0: return Broken(body, 40000);
      case 1: {  // the piece from 40000 on, broken again
        FixtureServer::Reply a = FixtureServer::RangeAnswer(r, body);
        a.dropAfter = a.bytes.indexOf("\r\n\r\n") + 4 + 10000;
        return a;
      }
      default: return FixtureServer::RangeAnswer(r, body);
    }
  });
  std::vector<std::pair<qint64, qint64>> progress;
  HttpOptions opt;
  opt.extraHeaders = "X-Test: 1";
  opt.progress = [&](qint64 pos, qint64 total) {
    progress.emplace_back(pos, total);
    return true;
  };
  const HttpReply r = HttpGet(s.Url("/big"), opt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r.body, body);
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 3);
  EXPECT_TRUE(log[0].Header("Range").isEmpty());
  // Each resume asks from the first missing byte up to the last byte, which is 99999 for a
  // 100000-byte body.
  EXPECT_EQ(log[1].Header("Range"), QByteArray("bytes=40000-99999"));
  EXPECT_EQ(log[2].Header("Range"), QByteArray("bytes=50000-99999"));
  int ranges = 0;
  // Counts Range headers case-insensitively, so a Range left over from the previous attempt and
  // sent next to the new one would be caught.
  for (const auto& h : log[2].headers) ranges += h.first.compare("Range", Qt::CaseInsensitive) == 0;
  EXPECT_EQ(ranges, 1);
  EXPECT_EQ(log[2].Header("X-Test"), QByteArray("1"));
  ASSERT_GE(progress.size(), 3u);
  // Progress must start with pos -1 and the announced total, then report 0, and end at the full
  // size; the count below allows -1 only once, even though three requests were made.
  EXPECT_EQ(progress[0], std::make_pair(qint64(-1), qint64(100000)));
  EXPECT_EQ(progress[1], std::make_pair(qint64(0), qint64(100000)));
  EXPECT_EQ(progress.back(), std::make_pair(qint64(100000), qint64(100000)));
  EXPECT_EQ(std::count_if(progress.begin(), progress.end(), [](auto p) { return p.first == -1; }), 1);
}

TEST(HttpGet, ShortBodyWithoutRangeSupportIsDiscarded) {
  FixtureServer s;
  const QByteArray body = Pattern(5000);
  s.On("/short", [&](const auto&) { return Broken(body, 1000, false); });
  // Without Accept-Ranges the client cannot resume, so each broken answer is thrown away and the
  // request is repeated from the start.
  EXPECT_FALSE(HttpGet(s.Url("/short")).ok());
  EXPECT_EQ(s.Log().size(), 7);  // the first answer and six retries
}

TEST(HttpGet, GzipChunkedAndTruncatedBodies) {
  FixtureServer s;
  const QByteArray text = Pattern(70000);
  const QByteArray gz = FixtureServer::Gzip(text);
  // /gzchunked uses a lower-case header name, /notgz claims gzip for plain bytes that must come
  // back unchanged, /cut ends in the middle of a chunk, and /close has neither a length nor
  // chunking, so its body ends when the connection closes.
  s.On("/gz", [&](const auto&) { return FixtureServer::Answer(200, gz, "Content-Encoding: gzip"); });
  s.On("/gzchunked", [&](const auto&) { return FixtureServer::Chunked(gz, 1000, "content-encoding: gzip"); });
  s.On("/notgz", [&](const auto&) { return FixtureServer::Answer(200, "plain", "Content-Encoding: gzip"); });
  s.On("/chunked", [&](const auto&) { return FixtureServer::Chunked(text, 4096); });
  s.On("/cut", [&](const auto&) {
    FixtureServer::Reply r = FixtureServer::Chunked(text, 4096);
    r.dropAfter = r.bytes.size() / 2;
    return r;
  });
  s.On("/close", [&](const auto&) { return FixtureServer::Raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + text); });

  EXPECT_EQ(HttpGet(s.Url("/gz")).body.value_or(""), text);
  EXPECT_EQ(HttpGet(s.Url("/gzchunked")).body.value_or(""), text);
  EXPECT_EQ(HttpGet(s.Url("/notgz")).body.value_or(""), QByteArray("plain"));
  int calls = 0;
  HttpOptions opt;
  // The comma expression counts the call and then returns true, so the transfer is never stopped.
  opt.progress = [&](qint64, qint64) { return ++calls, true; };
  EXPECT_EQ(HttpGet(s.Url("/chunked"), opt).body.value_or(""), text);
  // A chunked reply announces no total, and the test expects no progress call at all in that case.
  EXPECT_EQ(calls, 0);
  // Only half of the chunked stream arrives, so the body is incomplete and the reply must not be
  // ok.
  EXPECT_FALSE(HttpGet(s.Url("/cut")).ok());
  EXPECT_EQ(HttpGet(s.Url("/close")).body.value_or(""), text);
}

// The trailer's CRC and size are not needed to take the body: a damaged or
// cut trailer still inflates, incomplete deflate data does not.
TEST(Gunzip, DamagedTrailerStillInflates) {
  const QByteArray text = Pattern(5000);
  const QByteArray gz = FixtureServer::Gzip(text);
  QByteArray badCrc = gz;
  // A gzip stream ends with an 8-byte trailer holding the CRC32 and then the input size. size-8 is
  // the first CRC byte and size-1 the last size byte, so each flip damages only one field.
  badCrc[badCrc.size() - 8] = char(badCrc[badCrc.size() - 8] ^ 0x5A);
  QByteArray badSize = gz;
  badSize[badSize.size() - 1] = char(badSize[badSize.size() - 1] ^ 0x01);
  struct Case {
    const char* name;
    QByteArray body;
    bool inflates;
  } cases[] = {
      {"whole", gz, true},
      {"crc", badCrc, true},
      {"size", badSize, true},
      {"cut trailer", gz.left(gz.size() - 5), true},
      {"no trailer", gz.left(gz.size() - 8), true},
      {"cut data", gz.left(gz.size() / 2), false},
      {"not gzip", "plain text, not compressed at all", false},
  };
  // Only the last two cases fail to inflate: half the stream leaves the deflate data unfinished,
  // and plain text has no gzip header at all.
  for (const Case& c : cases) {
    const auto out = Gunzip(c.body);
    EXPECT_EQ(out.has_value(), c.inflates) << c.name;
    if (c.inflates && out) {
      EXPECT_EQ(*out, text) << c.name;
    }
  }
}

TEST(HttpGet, RefusalsAndStops) {
  FixtureServer s;
  s.On("/auth", [](const auto&) { return FixtureServer::Unauthorized("books"); });
  s.On("/huge", [](const auto&) { return FixtureServer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 943718401\r\n\r\nxx"); });
  s.On("/missing", [](const auto&) { return FixtureServer::Answer(500, "oops"); });
  s.Serve("/file", Pattern(300000));

  HttpReply r = HttpGet(s.Url("/auth"));
  EXPECT_FALSE(r.ok());
  // A 401 counts as a failure, yet rawHeaders still carries the status line.
  EXPECT_TRUE(r.rawHeaders.contains(QStringLiteral("401 Unauthorized")));
  EXPECT_FALSE(HttpGet(s.Url("/huge")).ok());
  EXPECT_FALSE(HttpGet(s.Url("/missing")).ok());

  HttpOptions stop;
  // The callback returns false once pos reaches 100000, and the stopped transfer counts as a
  // failure even though the server had more to send.
  stop.progress = [](qint64 pos, qint64) { return pos < 100000; };
  EXPECT_FALSE(HttpGet(s.Url("/file"), stop).ok());

  // Only what the user typed may name a local file.
  QTemporaryDir dir;
  const QString path = test::WriteFile(dir, QStringLiteral("a.txt"), "local");
  EXPECT_FALSE(HttpGet(QStringLiteral("file://") + path).ok());
  HttpOptions local;
  local.allowLocalFile = true;
  EXPECT_EQ(HttpGet(QStringLiteral("file://") + path, local).body.value_or(""), QByteArray("local"));
  EXPECT_FALSE(HttpGet(QStringLiteral("ftp://127.0.0.1/x")).ok());
  // A CR LF inside the path makes the call fail, so no extra header line goes out.
  EXPECT_FALSE(HttpGet(s.Url("/a\r\nX-Evil: 1")).ok());
}

// A body whose beginning is useful alone stops downloading at the cap: the
// first bytes come back marked cut, whatever the server announced (even past
// the refusal size), chunked or gzip.
TEST(HttpGet, KeepAtMostStopsTheTransferAndKeepsTheBeginning) {
  FixtureServer s;
  // 4 << 20 bytes is 4 MiB, four times the 1 MiB cap in keep, so every source has data past the
  // cap.
  const QByteArray big = Pattern(4 << 20);
  const QByteArray gz = FixtureServer::Gzip(big);
  s.On("/big", [&](const auto&) { return FixtureServer::Answer(200, big); });
  s.On("/chunked", [&](const auto&) { return FixtureServer::Chunked(big, 65536); });
  s.On("/gz", [&](const auto&) { return FixtureServer::Answer(200, gz, "Content-Encoding: gzip"); });
  s.On("/cutgz", [&](const auto&) { return FixtureServer::Answer(200, gz.left(gz.size() / 2), "Content-Encoding: gzip"); });
  s.On("/vast", [&](const auto&) {
    return FixtureServer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 943718401\r\n\r\n" + big);
  });
  s.On("/small", [](const auto&) { return FixtureServer::Answer(200, "small"); });
  constexpr qint64 keep = 1 << 20;
  qint64 seen = 0;
  HttpOptions opt;
  opt.keepAtMost = keep;
  opt.progress = [&](qint64 pos, qint64) {
    seen = std::max(seen, pos);
    return true;
  };
  // /vast announces a length that is still accepted here because keepAtMost is set, and it yields
  // the first MiB like the others.
  for (const char* path : {"/big", "/chunked", "/gz", "/vast"}) {
    const HttpReply r = HttpGet(s.Url(QString::fromLatin1(path)), opt);
    ASSERT_TRUE(r.ok()) << path;
    EXPECT_TRUE(r.cut) << path;
    EXPECT_EQ(r.body->size(), keep) << path;
    EXPECT_TRUE(*r.body == big.left(keep)) << path;
  }
  // seen is the largest pos passed to progress over all four fetches.
  EXPECT_LE(seen, keep);  // nothing past the cap was read
  // A gzip body that breaks off inflates as far as it came.
  const HttpReply r = HttpGet(s.Url("/cutgz"), opt);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.cut);
  // Only a prefix can be checked, because the inflated length depends on where the half stream
  // breaks.
  EXPECT_TRUE(big.startsWith(*r.body));
  const HttpReply whole = HttpGet(s.Url("/small"), opt);
  EXPECT_EQ(whole.body.value_or(""), QByteArray("small"));
  // A body under the cap comes back whole and is not marked cut.
  EXPECT_FALSE(whole.cut);
  // A local file the user named is read only that far too.
  QTemporaryDir dir;
  const QString path = test::WriteFile(dir, QStringLiteral("big.xml"), big);
  opt.allowLocalFile = true;
  const HttpReply local = HttpGet(QStringLiteral("file://") + path, opt);
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local.cut);
  EXPECT_TRUE(*local.body == big.left(keep));
}

TEST(HttpGet, ExtraHeadersCannotBeInjected) {
  FixtureServer s;
  s.On("/page", [](const auto&) {
    // The page bytes are in the charset its meta tag names; FetchPageText must decode them with
    // that charset, which the check on the last two characters confirms.
    return FixtureServer::Answer(200, "<meta content=\"text/html; charset=gbk\">\xc4\xe3\xba\xc3");
  });
  // The referer argument contains CR LF; the log shows those two bytes removed and the rest sent
  // as a single Referer value.
  const QString text = FetchPageText({}, s.Url("/page"), QStringLiteral("http://ref/\r\nX-Evil: 1"));
  EXPECT_EQ(text.right(2), QString::fromUtf8("\xe4\xbd\xa0\xe5\xa5\xbd"));
  const auto log = s.Log();
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].Header("Referer"), QByteArray("http://ref/X-Evil: 1"));
  EXPECT_TRUE(log[0].Header("X-Evil").isEmpty());
}

TEST(HttpGet, CredentialsDoNotFollowRedirectsToOtherHosts) {
  FixtureServer a, b;
  b.On("/x", [](const auto&) { return FixtureServer::Answer(200, "b"); });
  a.On("/go", [&](const auto&) {
    // The redirect sends the request to the second server under the name localhost. The
    // Authorization header from extraHeaders must reach the first server but not the second.
    return FixtureServer::Redirect(302, QStringLiteral("http://localhost:%1/x").arg(b.Port()).toUtf8());
  });
  HttpOptions opt;
  opt.extraHeaders = "Authorization: Basic dTpw";
  ASSERT_TRUE(HttpGet(a.Url("/go"), opt).ok());
  EXPECT_EQ(a.Log().value(0).Header("Authorization"), QByteArray("Basic dTpw"));
  EXPECT_TRUE(b.Log().value(0).Header("Authorization").isEmpty());
}

TEST(HttpHead, ContentLengthOnTheAddressOwnPort) {
  FixtureServer s;
  s.Serve("/f", Pattern(1234));
  QString raw;
  // HeadContentLength sends a HEAD request, returns the announced Content-Length and fills raw
  // with the reply headers; a path with no handler gives -1.
  EXPECT_EQ(HeadContentLength(nullptr, {}, s.Url("/f"), &raw), 1234);
  EXPECT_TRUE(raw.contains(QStringLiteral("Accept-Ranges: bytes")));
  EXPECT_EQ(s.Log().value(0).method, QByteArray("HEAD"));
  EXPECT_EQ(HeadContentLength(nullptr, {}, s.Url("/nothing")), -1);
}

TEST(HttpPictures, DecodeAndFetch) {
  QImage img(300, 260, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  // A red 300x260 PNG encoded in memory serves both as direct DecodePicture input and as the
  // server's body.
  img.save(&buf, "PNG");
  FixtureServer s;
  s.Serve("/p.png", png, "Content-Type: image/png");
  s.On("/cut.png", [&](const auto&) {
    FixtureServer::Reply r = FixtureServer::Answer(200, png, "Content-Type: image/png");
    // The last 10 bytes of the reply are withheld, so the PNG arrives incomplete and
    // FetchImageStream must return nothing.
    r.dropAfter = r.bytes.size() - 10;
    return r;
  });
  EXPECT_EQ(DecodePicture(png).size(), QSize(300, 260));
  EXPECT_TRUE(DecodePicture("GIF8 not really").isNull());
  // The address carries an HTML-escaped ampersand, as copied out of page source, and the picture
  // must still be fetched.
  EXPECT_EQ(FetchPicture(s.Url("/p.png") + QStringLiteral("?a=1&amp;b=2")).size(), QSize(300, 260));
  // Passing exactly the picture's pixel count, 300*260, as the third argument gives a null image.
  EXPECT_TRUE(FetchPictureChecked(s.Url("/p.png"), {}, 300 * 260).isNull());
  QString type;
  EXPECT_TRUE(FetchImageStream(nullptr, s.Url("/p.png"), {}, {}, &type).has_value());
  EXPECT_EQ(type, QStringLiteral("image/png"));
  EXPECT_FALSE(FetchImageStream(nullptr, s.Url("/cut.png"), {}).has_value());
  EXPECT_EQ(FetchPictureRetrying(OpenInternet(), s.Url("/p.png"), {}, 1, 100).size(), QSize(300, 260));
}

TEST(HttpPost, FormAndUploadBytes) {
  FixtureServer s;
  std::atomic<int> uploadStatus{200};
  s.On("/form", [](const auto&) { return FixtureServer::Answer(200, "posted"); });
  s.On("/log/searchfile2.cgi", [&](const auto&) { return FixtureServer::Answer(uploadStatus.load(), "ok"); });
  const QString host = QStringLiteral("127.0.0.1:%1").arg(s.Port());
  QString raw;
  // PostForm takes the host and the path separately; the body is sent as given, already
  // percent-encoded, with the form content type.
  EXPECT_EQ(PostForm(host, QStringLiteral("/form"), QStringLiteral("http://r/"), "a=1&b=%26", {}, &raw).value_or(""),
            QByteArray("posted"));
  auto log = s.Log();
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0].method, QByteArray("POST"));
  EXPECT_EQ(log[0].body, QByteArray("a=1&b=%26"));
  EXPECT_EQ(log[0].Header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));

  QTemporaryDir dir;
  const QByteArray content = Pattern(10000);
  // The file name contains double quotes, and the expected multipart header shows them removed
  // from filename.
  const QString path = test::WriteFile(dir, QString::fromUtf8("my \"book\".plk"), content);
  s.ClearLog();
  qint64 last = -1, total = 0;
  ASSERT_TRUE(UploadFile(host, QString::fromUtf8("\xe4\xb9\xa6 1"), path, QStringLiteral("reader"),
                         [&](qint64 pos, qint64 t) { return last = pos, total = t, true; }));
  log = s.Log();
  ASSERT_EQ(log.size(), 1);
  // The title's UTF-8 bytes are percent-encoded in lower-case hex, and its space becomes '+'.
  EXPECT_EQ(log[0].target, QByteArray("/log/searchfile2.cgi?u=2&dul=%e4%b9%a6+1"));
  EXPECT_EQ(log[0].Header("Content-Type"), "multipart/form-data; boundary=" + UploadBoundary());
  // The exact body: the file part, then the user field, then the closing boundary with two
  // trailing dashes and an extra blank line.
  const QByteArray expected =
      "-----------------------------7d82751e2bc0858\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"my book.plk\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      content +
      "\r\n-----------------------------7d82751e2bc0858\r\n"
      "Content-Disposition: form-data; name=\"user\"\r\n\r\nreader\r\n"
      "-----------------------------7d82751e2bc0858--\r\n\r\n";
  EXPECT_EQ(log[0].body, expected);
  EXPECT_EQ(total, expected.size());
  EXPECT_EQ(last, expected.size());
  // A 500 answer from the upload path makes UploadFile return false.
  uploadStatus = 500;
  EXPECT_FALSE(UploadFile(host, QStringLiteral("x"), path, QStringLiteral("reader")));
}

}  // namespace
}  // namespace pelko
