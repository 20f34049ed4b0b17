/*
 * Drives the HTTP layer across threads: ParallelGet splitting a body into Range requests, a
 * session closed from another thread cutting a fetch short, and DownloadWithProgress working with
 * a modal progress UI and stored logins. FixtureServer serves fixed or slowly chunked bodies and
 * logs each request, and Ranges reads that log back. FakeDownloadUi replaces the progress bar:
 * RunModal blocks its caller until Finish arrives from the download side, or refuses at once when
 * cancelOnShow is set. Each test then checks the body, the logged ranges, progress, timing or the
 * remembered credentials.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/common/FixtureServer.h"
#include "web/DownloadWithProgress.h"
#include "web/HttpClient.h"

namespace pelko {
namespace {

using test::FixtureServer;

// A repeatable body whose letters change with position, so a reassembled download can be compared
// byte for byte with what was served.
QByteArray Pattern(int size) {
  QByteArray b(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) b[i] = char('A' + (i * 13 + i / 97) % 26);
  return b;
}

// A GET without a Range header adds an empty entry, and sorting compares bytes, so
// "bytes=112500-…" sorts before "bytes=37500-…" because '1' comes before '3'.
QList<QByteArray> Ranges(const FixtureServer& s) {
  QList<QByteArray> out;
  for (const auto& r : s.Log())
    if (r.method == "GET") out += r.Header("Range");
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ConcurrentHttp, ParallelGetSplitsIntoRangePieces) {
  FixtureServer s;
  const QByteArray small = Pattern(60000), large = Pattern(150000), tiny = Pattern(1000);
  s.Serve("/60k", small);
  s.Serve("/150k", large);
  s.Serve("/tiny", tiny);
  std::atomic<qint64> lastProgress{0};
  HttpOptions opt;
  // The comma operator stores the position and then returns true, so the download continues; the
  // last stored position must equal the full 60000.
  opt.progress = [&](qint64 pos, qint64) { return lastProgress.store(pos), true; };
  EXPECT_EQ(ParallelGet(s.Url("/60k"), opt).body.value_or(""), small);
  // 60000 bytes are fetched as two 30000-byte pieces, 150000 as four of 37500 (listed in byte
  // order), and 1000 bytes as one plain GET without a range.
  EXPECT_EQ(Ranges(s), (QList<QByteArray>{"bytes=0-29999", "bytes=30000-59999"}));
  EXPECT_EQ(lastProgress.load(), 60000);
  s.ClearLog();
  EXPECT_EQ(ParallelGet(s.Url("/150k")).body.value_or(""), large);
  EXPECT_EQ(Ranges(s), (QList<QByteArray>{"bytes=0-37499", "bytes=112500-149999", "bytes=37500-74999",
                                          "bytes=75000-112499"}));
  s.ClearLog();
  EXPECT_EQ(ParallelGet(s.Url("/tiny")).body.value_or(""), tiny);
  EXPECT_EQ(Ranges(s), (QList<QByteArray>{""}));
}

TEST(ConcurrentHttp, ClosingTheSessionAbortsAPendingFetch) {
  FixtureServer s;
  s.On("/slow", [](const auto&) {
    FixtureServer::Reply r = FixtureServer::Answer(200, Pattern(100000));
    r.chunkBytes = 1000;
    r.delayMs = 50;
    return r;
  });
  InternetHandle session = OpenInternet();
  std::atomic<bool> started{false};
  HttpOptions opt;
  opt.handle = session;
  // started turns true only once a byte has arrived, so the closer never closes the session before
  // the transfer is under way.
  opt.progress = [&](qint64 pos, qint64) { return started.store(pos > 0), true; };
  std::thread closer([&] {
    while (!started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Closing happens on another thread while HttpGet is still reading; 100 chunks of 1000 bytes
    // at 50 ms each would take about five seconds, so the four-second bound shows the fetch was
    // cut short.
    session->Close();
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpGet(s.Url("/slow"), opt).ok());
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
  // Reusing the closed handle must fail again rather than reopen the session.
  EXPECT_FALSE(HttpGet(s.Url("/slow"), opt).ok());  // a closed session stays closed
}

// Answers like the modal bar: waits for Finish, or cancels on request.
class FakeDownloadUi : public DownloadUi {
 public:
  bool cancelOnShow = false;
  std::optional<Login> login;
  int asked = 0;
  int shown = 0;

  // Counts each showing; with cancelOnShow it marks itself cancelled and returns false without
  // waiting, otherwise it blocks until Finish.
  bool RunModal(const QString&, const QString&) override {
    ++shown;
    std::unique_lock<std::mutex> lock(m_);
    if (cancelOnShow) {
      cancelled_ = true;
      return false;
    }
    // The predicate covers a Finish that came before the wait and spurious wakeups; finished_ is
    // reset afterwards so a later RunModal waits again.
    cv_.wait(lock, [&] { return finished_; });
    finished_ = false;
    return true;
  }
  void SetPercent(int p) override { percent_.store(p); }
  void Finish() override {
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
    cv_.notify_all();
  }
  bool Cancelled() const override {
    std::lock_guard<std::mutex> lock(m_);
    return cancelled_;
  }
  std::optional<Login> AskLogin(const QString&) override {
    ++asked;
    return login;
  }
  int Percent() const { return percent_.load(); }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool finished_ = false;
  bool cancelled_ = false;
  // Stays -1 until SetPercent is first called.
  std::atomic<int> percent_{-1};
};

TEST(ConcurrentHttp, DownloadAsksForLoginOnUnauthorizedAndRemembersIt) {
  FixtureServer s;
  // The handler accepts only Basic with the encoded "reader:secret" pair and answers Unauthorized
  // for realm "library" otherwise, so the first request always draws one login prompt.
  const QByteArray good = "Basic " + QByteArray("reader:secret").toBase64();
  s.On("/feed", [&](const FixtureServer::Request& r) {
    if (r.Header("Authorization") != good) return FixtureServer::Unauthorized("library");
    return FixtureServer::Answer(200, Pattern(70000));
  });
  CredentialList creds;
  FakeDownloadUi ui;
  ui.login = DownloadUi::Login{QStringLiteral("reader"), QStringLiteral("secret")};
  DownloadResult r = DownloadWithProgress(ui, creds, QStringLiteral("c"), QStringLiteral("p"), s.Url("/feed"));
  ASSERT_TRUE(r.body.has_value());
  EXPECT_EQ(r.body->size(), 70000);
  EXPECT_EQ(ui.asked, 1);
  EXPECT_EQ(ui.Percent(), 100);
  // The credential is stored under KeyFor(url) as the encoded pair alone, without the "Basic "
  // prefix.
  EXPECT_EQ(creds.Value(CredentialList::KeyFor(s.Url("/feed"))), QString::fromLatin1(QByteArray("reader:secret").toBase64()));

  // The remembered answer goes out at once; a refused login ends the loop.
  FakeDownloadUi again;
  EXPECT_TRUE(DownloadWithProgress(again, creds, {}, {}, s.Url("/feed")).body.has_value());
  EXPECT_EQ(again.asked, 0);
  CredentialList none;
  FakeDownloadUi refuse;
  // refuse has no login, so AskLogin returns an empty optional: the test expects one question, no
  // body and the 401 status line in the raw headers.
  r = DownloadWithProgress(refuse, none, {}, {}, s.Url("/feed"));
  EXPECT_FALSE(r.body.has_value());
  EXPECT_EQ(refuse.asked, 1);
  EXPECT_TRUE(r.rawHeaders.contains(QStringLiteral("401 Unauthorized")));
}

TEST(ConcurrentHttp, CancelledDownloadReturnsNothing) {
  FixtureServer s;
  s.On("/slow", [](const auto&) {
    FixtureServer::Reply r = FixtureServer::Answer(200, Pattern(50000));
    r.chunkBytes = 500;
    r.delayMs = 50;
    return r;
  });
  CredentialList creds;
  FakeDownloadUi ui;
  // RunModal refuses at once, and 50000 bytes in 500-byte chunks every 50 ms would take about five
  // seconds, so returning within four shows the download was dropped.
  ui.cancelOnShow = true;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(DownloadWithProgress(ui, creds, {}, {}, s.Url("/slow")).body.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

}  // namespace
}  // namespace pelko
