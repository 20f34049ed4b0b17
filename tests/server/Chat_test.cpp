// The chat: its datagrams, one client against a scripted server socket, and
// clients end to end against the real pelko-server on loopback.
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "social/chat/ChatClient.h"
#include "social/chat/ChatProtocol.h"
#include "social/chat/MachineIdentity.h"

namespace pelko::chat {
namespace {

using namespace std::chrono_literals;

// Polls done every 10 ms for up to ms milliseconds and checks once more after the loop, so a
// condition that turns true during the last sleep still counts. With the default 5000 that is 500
// polls plus the final one.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (done()) return true;
    QThread::msleep(10);
  }
  return done();
}

// A bare UDP socket on loopback: plays the server or a peer.
class UdpPeer {
 public:
  UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() { close(fd_); }
  // Endpoint carries ip and port in host byte order, which Send converts with htonl and htons.
  Endpoint endpoint() const { return {INADDR_LOOPBACK, port_}; }
  void Send(const Endpoint& to, const QByteArray& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    sendto(fd_, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // The next datagram within `ms`, with its source.
  std::optional<std::pair<QByteArray, Endpoint>> Receive(int ms = 2000) const {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    // 70000 bytes is more than the largest IPv4 UDP payload (65507), so no datagram is cut. The
    // buffer is then shrunk to the received size.
    QByteArray b(70000, '\0');
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(fd_, b.data(), size_t(b.size()), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n < 0) return std::nullopt;
    b.resize(n);
    return std::pair{b, Endpoint{ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}};
  }
  // The next datagram whose header has this kind (others skipped).
  std::optional<Header> ReceiveKind(int32_t kind, int ms = 2000) const {
    // Skips datagrams of other kinds and ones that do not parse as a header, up to 50 of them. It
    // gives up at the first Receive timeout, so the longest wait is 50 × ms.
    for (int i = 0; i < 50; ++i) {
      auto d = Receive(ms);
      if (!d) return std::nullopt;
      if (auto h = ParseHeader(d->first); h && h->kind == kind) return h;
    }
    return std::nullopt;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A 50 ms poll with small ack and find counts keeps the client's retry and lookup steps short
// enough for the tests' waits, such as the first send giving up before the find through the
// server.
ChatClient::Options Fast(const Endpoint& server, const QString& name) {
  ChatClient::Options o;
  o.server = server;
  o.userName = name;
  o.poll = 50ms;
  o.ackPolls = 6;
  o.findPolls = 20;
  return o;
}

// Dereferences EncodeText's optional, so it is only called with texts short enough to encode,
// which are at most 255 characters per the tests below.
QByteArray TextDatagram(const QString& s) { return *EncodeText(s); }

// --- datagrams ---------------------------------------------------------

TEST(ChatDatagrams, PresenceRequestHasEveryFieldAtItsOffset) {
  // All fields are little-endian at fixed offsets in the 556-byte datagram. The kind is 1 at
  // offset 0 and the name is UTF-16LE from offset 4. Everything from byte 108 on must be zero.
  PresenceInfo p{QStringLiteral("红楼梦.plk"), MakeVersionWord(3), 887, 6, 1, 2, 936};
  const QByteArray d = MakePresence(QStringLiteral("读者甲"), p);
  ASSERT_EQ(d.size(), 556);
  EXPECT_EQ(qFromLittleEndian<int32_t>(d.constData()), 1);
  EXPECT_EQ(d.mid(4, 6), QByteArray("\xfb\x8b\x05\x80\x32\x75", 6));  // 读者甲 in UTF-16LE
  // MakeVersionWord(3) is expected to put 3 in the high 16 bits and 137 in the low 16.
  EXPECT_EQ(qFromLittleEndian<uint32_t>(d.constData() + 84), (3u << 16) | 137u);
  EXPECT_EQ(qFromLittleEndian<int32_t>(d.constData() + 88), 887);
  EXPECT_EQ(qFromLittleEndian<int32_t>(d.constData() + 104), 936);
  EXPECT_EQ(d.mid(108), QByteArray(556 - 108, '\0'));
  auto r = ParseRequest(d);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, QStringLiteral("读者甲"));
  EXPECT_EQ(r->presence.book, QStringLiteral("红楼梦.plk"));
  EXPECT_EQ(r->presence.osMinor, 1);

  // A short request is just the 4-byte little-endian kind.
  EXPECT_EQ(MakeShortRequest(8), QByteArray("\x08\0\0\0", 4));
  auto g = ParseRequest(*MakeGroupText(10003, QStringLiteral("a"), QStringLiteral("大家好")));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, 10003);
  EXPECT_EQ(g->text, QStringLiteral("大家好"));
  // Kind 99 and a 256-character text make MakeGroupText return empty, while 10003 is accepted with
  // a short text.
  EXPECT_FALSE(MakeGroupText(99, QStringLiteral("a"), QStringLiteral("x")));
  EXPECT_FALSE(MakeGroupText(10000, QStringLiteral("a"), QString(256, QLatin1Char('x'))));
}

// A header is 52 bytes. A 30-character name is stored cut to 19 characters, and the other fields
// survive the round trip.
TEST(ChatDatagrams, NamesAreCutTo19AndMustBeTerminated) {
  const QString longName(30, QLatin1Char('n'));
  const QByteArray h = EncodeHeader({100, 7, 2283, longName});
  ASSERT_EQ(h.size(), 52);
  auto back = ParseHeader(h);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, QString(19, QLatin1Char('n')));
  EXPECT_EQ(back->value2, 2283);
  QByteArray unterminated = h;
  // Puts 'x' into every even byte from 10 to 48, so no aligned two-byte unit in bytes 10 to 49 is
  // zero and ParseHeader finds no terminator.
  for (int i = 10; i < 50; i += 2) unterminated[i] = 'x';
  EXPECT_FALSE(ParseHeader(unterminated));
  // One byte short or one byte over is refused, so the header must be exactly 52 bytes.
  EXPECT_FALSE(ParseHeader(h.left(51)));
  EXPECT_FALSE(ParseHeader(h + '\0'));
  // A surrogate pair is never split at the cut.
  EXPECT_EQ(FitName(QString(18, QLatin1Char('a')) + QString::fromUtf8("😀")), QString(18, QLatin1Char('a')));
}

// DecodeText accepts only even-length UTF-16LE with a single NUL unit at the very end. 255
// characters pass, but a 516-byte datagram with 257 units before the NUL is refused.
TEST(ChatDatagrams, TextDatagramsAreCheckedAgainstTheirBytes) {
  const struct {
    QByteArray bytes;
    bool ok;
  } cases[] = {
      {QByteArray("h\0i\0\0\0", 6), true},
      {QByteArray("h\0i\0\0", 5), false},        // odd length
      {QByteArray("h\0i\0", 4), false},          // no NUL
      {QByteArray("h\0\0\0i\0\0\0", 8), false},  // a NUL inside
      {QByteArray(2, '\0'), true},
      {TextDatagram(QString(255, QLatin1Char('x'))), true},
      {QByteArray(514, 'x').append(2, '\0'), false},  // longer than any text
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeText(c.bytes).has_value(), c.ok) << c.bytes.toHex().constData();
  // 256 characters cannot be encoded, one more than the limit above.
  EXPECT_FALSE(EncodeText(QString(256, QLatin1Char('x'))));
}

TEST(ChatDatagrams, ReaderListWithCrcIsAcceptedOnlyWhole) {
  ReaderRecord r{QStringLiteral("乙"), 0x7f000001, 4000, QStringLiteral("书.txt"), MakeVersionWord(2), 887, 6, 1, 0,
                 936, 1700000000};
  // Two readers and one group: the header's value1 counts readers, value2 counts groups, and the
  // records take 3 × 120 bytes, 120 for each reader or group.
  const ReaderListAnswer a = MakeReaderList(kReaderListCrc, {r, r}, {{QStringLiteral("群_所有用户"), 10000}});
  auto h = ParseHeader(a.header);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->value1, 2);
  EXPECT_EQ(h->value2, 1);
  ASSERT_EQ(a.records.size(), 3 * 120);
  auto list = ParseReaderList(*h, a.records);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->readers[1].lastLogin, 1700000000);
  EXPECT_EQ(list->readers[0].port, 4000);
  EXPECT_EQ(list->groups[0].number, 10000);

  // One flipped bit in the records fails the CRC, so the whole list is refused rather than partly
  // read.
  QByteArray flipped = a.records;
  flipped[50] = char(flipped[50] ^ 1);  // a reader's book, covered by the CRC
  EXPECT_FALSE(ParseReaderList(*h, flipped));
  // Headers whose counts disagree with the record bytes are refused: two groups with one empty
  // group appended, three readers where two were sent, and a count of 0x7fffffff.
  Header two = *h;
  two.value2 = 2;
  EXPECT_FALSE(ParseReaderList(two, a.records + EncodeGroup({})));
  Header more = *h;
  more.value1 = 3;
  EXPECT_FALSE(ParseReaderList(more, a.records));
  Header huge = *h;
  huge.value1 = 0x7fffffff;
  EXPECT_FALSE(ParseReaderList(huge, a.records));
}

// A negative build number gives the "S" prefix with the minus sign dropped, as in S1.40.5. An
// all-zero word prints S0.00.0.
TEST(ChatDatagrams, VersionTextMarksSpecialBuilds) {
  EXPECT_EQ(VersionText(MakeVersionWord(4), 887), QStringLiteral("1.37.887"));
  EXPECT_EQ(VersionText(MakeVersionWord(1, 140), -5), QStringLiteral("S1.40.5"));
  EXPECT_EQ(VersionText(0, 0), QStringLiteral("S0.00.0"));
}

// The identity is 18 characters, does not contain the machine id's digits, is the same on a second
// call, and is non-empty even when the file does not exist.
TEST(ChatIdentity, IsAHashOfTheMachineIdNeverTheIdItself) {
  QTemporaryDir dir;
  const QString path = dir.filePath("machine-id");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("0123456789abcdef0123456789abcdef\n");
  f.close();
  const QString id = MachineIdentity(path);
  EXPECT_EQ(id.size(), 18);
  EXPECT_FALSE(id.contains(QStringLiteral("0123456789")));
  EXPECT_EQ(id, MachineIdentity(path));
  EXPECT_FALSE(MachineIdentity(dir.filePath("none")).isEmpty());
}

// --- one client against a scripted server --------------------------------

class ChatClientAlone : public ::testing::Test {
 protected:
  // Start is expected to return a false value on success. The first datagram the scripted server
  // then sees must be a presence request.
  void SetUp() override {
    client_ = std::make_unique<ChatClient>(Fast(server_.endpoint(), QStringLiteral("me")));
    ASSERT_FALSE(client_->Start());
    me_ = {INADDR_LOOPBACK, client_->localPort()};
    auto presence = server_.Receive();
    ASSERT_TRUE(presence);
    EXPECT_EQ(ParseRequest(presence->first)->kind, kPresence);
  }
  // A reader list from the server naming `name` at `at`.
  void ListReader(const UdpPeer& from, const QString& name, const Endpoint& at) {
    ReaderRecord r;
    r.name = name;
    r.ip = at.ip;
    r.port = at.port;
    const ReaderListAnswer a = MakeReaderList(kReaderListCrc, {r}, {{QStringLiteral("群_所有用户"), 10000}});
    from.Send(me_, a.header);
    from.Send(me_, a.records);
  }
  // server_ is declared before client_, so it is constructed first and its endpoint exists when
  // SetUp builds the client from it.
  UdpPeer server_;
  std::unique_ptr<ChatClient> client_;
  Endpoint me_;
};

TEST_F(ChatClientAlone, ServerDatagramsFromAnotherAddressChangeNothing) {
  UdpPeer spoofer;
  UdpPeer victim;
  ListReader(spoofer, QStringLiteral("x"), victim.endpoint());
  spoofer.Send(me_, EncodeHeader({kOnlineCount, 42, 0, {}}));
  spoofer.Send(me_, EncodeHeader({kBarred, 0, 0, {}}));
  spoofer.Send(me_, EncodeHeader({kGreetRequest, int32_t(INADDR_LOOPBACK), victim.endpoint().port, QStringLiteral("x")}));
  spoofer.Send(me_, EncodeHeader({10000, 4, 0, QStringLiteral("x")}));
  spoofer.Send(me_, TextDatagram(QStringLiteral("h")));
  spoofer.Send(me_, EncodeHeader({kOnlineCount, -1, 0, {}}));
  // A greeting nobody asked for does not move anyone either.
  spoofer.Send(me_, EncodeHeader({kGreeting, 0, 0, QStringLiteral("x")}));
  // The victim socket receives nothing within 300 ms, so the stranger's greet request sent no
  // greeting.
  EXPECT_FALSE(victim.Receive(300));  // no greeting was sent on the spoofer's word
  // State, member level, upload bar, reader list and chat lines all keep their starting values
  // after the stranger's datagrams.
  EXPECT_EQ(client_->state(), 0);
  EXPECT_EQ(client_->memberLevel(), 1);
  EXPECT_FALSE(client_->uploadBarred());
  EXPECT_TRUE(client_->Readers().empty());
  EXPECT_FALSE(client_->TakeLine());

  // The same from the server's address takes effect.
  ListReader(server_, QStringLiteral("x"), victim.endpoint());
  // From the server's address the online count becomes the client's state.
  server_.Send(me_, EncodeHeader({kOnlineCount, 42, 0, {}}));
  ASSERT_TRUE(WaitFor([&] { return client_->state() == 42; }));
  EXPECT_EQ(client_->Reader(QStringLiteral("x"))->Port, victim.endpoint().port);
  // A greet request from the server makes the client send a kGreeting, carrying its own name, to
  // the reader's endpoint.
  server_.Send(me_, EncodeHeader({kGreetRequest, int32_t(INADDR_LOOPBACK), victim.endpoint().port, QStringLiteral("x")}));
  auto greeting = victim.ReceiveKind(kGreeting);
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->name, QStringLiteral("me"));
  // A count of -1 sets the state to -1, and the client's loop ends.
  server_.Send(me_, EncodeHeader({kOnlineCount, -1, 0, {}}));
  EXPECT_TRUE(WaitFor([&] { return client_->state() == -1; }));  // the loop ends
}

TEST_F(ChatClientAlone, AcknowledgementCountsOnlyFromTheRecipientsAddress) {
  UdpPeer peer;
  UdpPeer other;
  ListReader(server_, QStringLiteral("peer"), peer.endpoint());
  ASSERT_TRUE(WaitFor([&] { return client_->Reader(QStringLiteral("peer")).has_value(); }));
  // -1 means no result yet. The callback stores 0 or 1.
  std::atomic<int> result{-1};
  client_->SetSendResult([&](const QString&, bool ok) { result = ok; });
  ASSERT_TRUE(client_->SendChat(kText, QStringLiteral("peer"), QStringLiteral("你好")));
  auto header = peer.ReceiveKind(kText);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->name, QStringLiteral("me"));
  // value1 is the text datagram's byte length: two UTF-16 characters plus the NUL give 6 bytes.
  EXPECT_EQ(header->value1, 6);
  auto text = peer.Receive();
  ASSERT_TRUE(text);
  EXPECT_EQ(DecodeText(text->first), QStringLiteral("你好"));
  // An ack with the right name but from another socket must not complete the send.
  other.Send(me_, EncodeHeader({kAck, 0, 0, QStringLiteral("peer")}));  // not the recipient
  // The first attempt times out; the client asks the server to find "peer".
  auto find = server_.Receive(3000);
  while (find && ParseRequest(find->first)->kind != kFindReader) find = server_.Receive(3000);
  ASSERT_TRUE(find);
  EXPECT_EQ(ParseRequest(find->first)->name, QStringLiteral("peer"));
  // When the find goes to the server, the send has not yet reported a result.
  EXPECT_EQ(result.load(), -1);
  auto again = peer.ReceiveKind(kText, 3000);  // the second attempt, same address
  ASSERT_TRUE(again);
  peer.Send(me_, EncodeHeader({kAck, 0, 0, QStringLiteral("peer")}));
  ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), 1);
  // The retry through the server leaves a note line for the user.
  auto note = client_->TakeLine();
  ASSERT_TRUE(note);
  EXPECT_EQ(note->text, QStringLiteral("peer send failed. retry via server."));
  // Later sends reuse nothing of a finished one and are answered alike.
  for (int i = 0; i < 3; ++i) {
    result = -1;
    ASSERT_TRUE(client_->SendChat(kText, QStringLiteral("peer"), QStringLiteral("again")));
    ASSERT_TRUE(peer.ReceiveKind(kText));
    peer.Send(me_, EncodeHeader({kAck, 0, 0, QStringLiteral("peer")}));
    ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 1);
  }
}

TEST_F(ChatClientAlone, IncomingTextIsAcknowledgedAndNeverMovesAKnownReader) {
  UdpPeer known;
  UdpPeer elsewhere;
  ListReader(server_, QStringLiteral("k"), known.endpoint());
  ASSERT_TRUE(WaitFor([&] { return client_->Reader(QStringLiteral("k")).has_value(); }));
  const QByteArray body = TextDatagram(QStringLiteral("hi there"));
  // The header's value1 must equal the body length. The datagram comes from elsewhere, although
  // "k" is known at another address.
  elsewhere.Send(me_, EncodeHeader({kText, int32_t(body.size()), 0, QStringLiteral("k")}));
  elsewhere.Send(me_, body);
  auto ack = elsewhere.ReceiveKind(kAck);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->name, QStringLiteral("me"));
  std::optional<ChatLine> line;
  ASSERT_TRUE(WaitFor([&] { return (line = client_->TakeLine()).has_value(); }));
  EXPECT_EQ(line->text, QStringLiteral("k hi there"));
  // "k" keeps its listed port: incoming text is acked to its sender but does not move a known
  // reader.
  EXPECT_EQ(client_->Reader(QStringLiteral("k"))->Port, known.endpoint().port);
  // An unknown sender joins the list at its address.
  elsewhere.Send(me_, EncodeHeader({kText, int32_t(body.size()), 0, QStringLiteral("new")}));
  elsewhere.Send(me_, body);
  ASSERT_TRUE(elsewhere.ReceiveKind(kAck));
  EXPECT_EQ(client_->Reader(QStringLiteral("new"))->Port, elsewhere.endpoint().port);
  ASSERT_TRUE(WaitFor([&] { return (line = client_->TakeLine()).has_value(); }));
  EXPECT_EQ(line->text, QStringLiteral("new hi there"));
  // Our own name reflected back is dropped.
  elsewhere.Send(me_, EncodeHeader({kText, int32_t(body.size()), 0, QStringLiteral("me")}));
  elsewhere.Send(me_, body);
  // No ack within 300 ms and no line for a datagram carrying our own name.
  EXPECT_FALSE(elsewhere.ReceiveKind(kAck, 300));
  EXPECT_FALSE(client_->TakeLine());
}

TEST_F(ChatClientAlone, TooLongOrMismatchedTextIsNeverShownCut) {
  UdpPeer peer;
  // 600 bytes of text plus the NUL exceed the text limit. The client shows a line with the
  // sender's name but none of the text, sends no ack, and adds no reader.
  const QByteArray big = QByteArray(600, 'a') + QByteArray(2, '\0');
  peer.Send(me_, EncodeHeader({kText, int32_t(big.size()), 0, QStringLiteral("p")}));
  peer.Send(me_, big);
  ASSERT_TRUE(WaitFor([&] { return client_->Readers().empty() && client_->state() == 0; }));
  std::optional<ChatLine> lost;
  ASSERT_TRUE(WaitFor([&] { return (lost = client_->TakeLine()).has_value(); }));
  EXPECT_TRUE(lost->text.startsWith(QStringLiteral("p ")));
  EXPECT_FALSE(lost->text.contains(QStringLiteral("aaaa")));
  EXPECT_FALSE(peer.ReceiveKind(kAck, 300));
  // A length that does not match the text datagram: dropped, unanswered.
  const QByteArray body = TextDatagram(QStringLiteral("abc"));
  // The header claims two bytes more than the body holds, so the text is dropped without an ack or
  // a line.
  peer.Send(me_, EncodeHeader({kText, int32_t(body.size()) + 2, 0, QStringLiteral("p")}));
  peer.Send(me_, body);
  EXPECT_FALSE(peer.ReceiveKind(kAck, 300));
  EXPECT_FALSE(client_->TakeLine());
}

TEST_F(ChatClientAlone, MalformedDatagramsNeitherCrashNorStopTheLoop) {
  UdpPeer peer;
  auto* rng = QRandomGenerator::global();
  const QByteArray valid = EncodeHeader({kText, 4, 0, QStringLiteral("p")});
  // 400 random datagrams of 0 to 3999 bytes, sent alternately from peer and server. Every third
  // one is a prefix of a valid header followed by 20 random bytes.
  for (int i = 0; i < 400; ++i) {
    QByteArray d(int(rng->bounded(0, 4000)), '\0');
    for (char& c : d) c = char(rng->bounded(256));
    if (i % 3 == 0) d = valid.left(int(rng->bounded(53))) + d.left(20);  // near-headers
    (i % 2 ? peer : server_).Send(me_, d);
    // Streamed lists from the server with absurd counts.
    if (i % 50 == 0) {
      // Every 50th round the server announces a stream whose count is 0x7fffffff.
      server_.Send(me_, EncodeHeader({kReaderListStream, 0, 0, {}}));
      server_.Send(me_, QByteArray("\xff\xff\xff\x7f", 4));
    }
  }
  const QByteArray body = TextDatagram(QStringLiteral("ok"));
  // The 200 ms pause lets the client work through the backlog before the real text is sent.
  QThread::msleep(200);
  peer.Send(me_, EncodeHeader({kText, int32_t(body.size()), 0, QStringLiteral("p")}));
  peer.Send(me_, body);
  ASSERT_TRUE(peer.ReceiveKind(kAck, 3000));
  // A streamed list still works after all that.
  server_.Send(me_, EncodeHeader({kReaderListStream, 0, 0, {}}));
  const QByteArray one("\x01\0\0\0", 4);
  server_.Send(me_, one);
  ReaderRecord r;
  r.name = QStringLiteral("s");
  server_.Send(me_, EncodeReader(r, false));
  server_.Send(me_, one);
  server_.Send(me_, EncodeGroup({QStringLiteral("g"), 10001}));
  EXPECT_TRUE(WaitFor([&] { return client_->Reader(QStringLiteral("s")) && client_->Groups().size() == 1; }));
  // Stop returns after the loop has ended, and the state reads -1.
  client_->Stop();  // joins the loop: returns, never hangs
  EXPECT_EQ(client_->state(), -1);
}

// --- end to end against pelko-server -----------------------------------

class ChatServer : public ::testing::Test {
 protected:
  // Adds two members through the server binary, one at level 3 and one at level 0, with the
  // password passed in the environment. It then starts the server with port 0 for both listeners,
  // reads stdout until the "chat on" line is complete, and resolves the address printed after it.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    data_ = dir_->path();
    ASSERT_EQ(RunServer({"--add-member", "会员丙", "--level", "3"}, "pw"), 0);
    ASSERT_EQ(RunServer({"--add-member", "barred", "--level", "0"}, "pw"), 0);
    server_ = new QProcess;
    server_->start(PELKO_SERVER_EXE, {"--data", data_, "--listen", "127.0.0.1:0", "--chat-port", "0"});
    ASSERT_TRUE(server_->waitForStarted());
    QByteArray out;
    while (!out.contains("chat on") && server_->waitForReadyRead(20000)) out += server_->readAllStandardOutput();
    while (!out.endsWith('\n') && server_->waitForReadyRead(2000)) out += server_->readAllStandardOutput();
    const qsizetype at = out.indexOf("chat on ");
    ASSERT_GE(at, 0) << out.constData();
    // at + 8 skips the 8 characters of "chat on ".
    address_ = QString::fromLatin1(out.mid(at + 8).trimmed());
    endpoint_ = *ResolveEndpoint(address_);
  }
  static void TearDownTestSuite() {
    server_->terminate();
    server_->waitForFinished(5000);
    delete server_;
    delete dir_;
  }
  // Returns the exit code, or -1 when the process did not exit normally.
  static int RunServer(const QStringList& args, const QString& password) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELKO_MEMBER_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(PELKO_SERVER_EXE, QStringList{"--data", data_} + args);
    p.waitForFinished(60000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // A started client, signed on.
  static std::unique_ptr<ChatClient> SignOn(const QString& name, int claimedLevel = 1) {
    auto o = Fast(endpoint_, name);
    o.memberLevel = claimedLevel;
    auto c = std::make_unique<ChatClient>(o);
    EXPECT_FALSE(c->Start());
    EXPECT_TRUE(c->WaitSignedOn(3s));
    return c;
  }
  // Asks for the reader list and waits up to 3 s for name to appear in it.
  static bool Lists(ChatClient& c, const QString& name) {
    c.RequestReaders();
    return WaitFor([&] { return c.Reader(name).has_value(); }, 3000);
  }

  // The static members let every test in the suite share one server process and data folder.
  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline QString data_;
  static inline QString address_;
  static inline Endpoint endpoint_;
};

TEST_F(ChatServer, TwoCommandLineClientsExchangeOneToOneAndGroupMessages) {
  QProcess listener;
  listener.start(PELKO_CLI_EXE, {"chat", "--server", address_, "--name", "听者", "--listen", "6"});
  ASSERT_TRUE(listener.waitForStarted());
  QByteArray heard;
  while (!heard.contains("listening") && listener.waitForReadyRead(10000)) heard += listener.readAllStandardOutput();
  // The listener must print its ready line before any message is sent, or the early messages could
  // arrive before it listens.
  ASSERT_TRUE(heard.contains("listening as 听者"));
  auto send = [&](QStringList args) {
    QProcess p;
    p.start(PELKO_CLI_EXE, QStringList{"chat", "--server", address_, "--name", "说者"} + args);
    p.waitForFinished(30000);
    return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
  };
  // A one-to-one send prints "delivered", a group send without --to prints "delivered to ...", and
  // an unknown name exits with 1 and a failure line.
  auto [code, out] = send({"--to", "听者", "你好，听者"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, QStringLiteral("delivered\n"));
  auto [gcode, gout] = send({"大家好"});
  EXPECT_EQ(gcode, 0);
  EXPECT_TRUE(gout.startsWith(QStringLiteral("delivered to "))) << gout.toStdString();
  auto [ncode, nout] = send({"--to", "无此人", "x"});
  EXPECT_EQ(ncode, 1);
  EXPECT_EQ(nout, QStringLiteral("无此人 send failed.\n"));
  listener.waitForFinished(15000);
  heard += listener.readAllStandardOutput();
  const QString lines = QString::fromUtf8(heard);
  // The listener prints one-to-one messages as the name and text, and group messages with the
  // group number in brackets.
  EXPECT_TRUE(lines.contains(QStringLiteral("\n说者 你好，听者\n"))) << lines.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("\n[10000] 说者 大家好\n"))) << lines.toStdString();
}

TEST_F(ChatServer, AReaderWhoMovedIsFoundAgainThroughTheServer) {
  auto a = SignOn(QStringLiteral("甲"));
  auto b = SignOn(QStringLiteral("乙"));
  ASSERT_TRUE(Lists(*a, QStringLiteral("乙")));
  const uint16_t oldPort = a->Reader(QStringLiteral("乙"))->Port;
  // Starting b again gives it a new socket and port while a still holds the old one. The send must
  // therefore fail there, be found through the server, and leave a holding b's new port.
  ASSERT_FALSE(b->Start());  // a new socket, a new port; the server hears the presence
  ASSERT_TRUE(b->WaitSignedOn(3s));
  ASSERT_NE(b->localPort(), oldPort);
  std::atomic<int> result{-1};
  a->SetSendResult([&](const QString&, bool ok) { result = ok; });
  ASSERT_TRUE(a->SendChat(kText, QStringLiteral("乙"), QStringLiteral("还在吗")));
  ASSERT_TRUE(WaitFor([&] { return result.load() != -1; }, 10000));
  EXPECT_EQ(result.load(), 1);
  EXPECT_EQ(a->Reader(QStringLiteral("乙"))->Port, b->localPort());
  std::optional<ChatLine> got;
  ASSERT_TRUE(WaitFor([&] { return (got = b->TakeLine()).has_value(); }));
  EXPECT_EQ(got->text, QStringLiteral("甲 还在吗"));
}

TEST_F(ChatServer, LevelsComeFromTheMembersNotFromTheClient) {
  // Each client claims a level: 1 for the level-3 member, 5 for the unregistered guest and 4 for
  // the level-0 member. The levels seen must come from the members file: 3, 1 and 0, with uploads
  // barred only for the last.
  auto member = SignOn(QStringLiteral("会员丙"), 1);
  auto guest = SignOn(QStringLiteral("游客"), 5);
  auto barred = SignOn(QStringLiteral("barred"), 4);
  ASSERT_TRUE(Lists(*member, QStringLiteral("游客")));
  ASSERT_TRUE(Lists(*member, QStringLiteral("会员丙")));
  EXPECT_EQ(member->Reader(QStringLiteral("会员丙"))->level(), 3);
  EXPECT_EQ(member->Reader(QStringLiteral("游客"))->level(), 1);
  EXPECT_TRUE(WaitFor([&] { return barred->uploadBarred(); }));
  EXPECT_EQ(barred->memberLevel(), 0);
  EXPECT_FALSE(member->uploadBarred());
}

TEST_F(ChatServer, SpoofedAndMalformedRequestsChangeNothing) {
  auto a = SignOn(QStringLiteral("守"));
  UdpPeer stranger;
  // A sign-off for someone else, from an address that is not theirs.
  stranger.Send(endpoint_, MakeSignOff(QStringLiteral("守")));
  // Garbage of every size, requests with unterminated names, unknown kinds.
  auto* rng = QRandomGenerator::global();
  for (int i = 0; i < 300; ++i) {
    QByteArray d(int(rng->bounded(0, 700)), '\0');
    for (char& c : d) c = char(rng->bounded(256));
    // Every fourth datagram is sized to a presence request's 556 bytes. The next one is a presence
    // with 40 name bytes overwritten with 'x', so its name has no terminator.
    if (i % 4 == 0) d.resize(556);
    if (i % 4 == 1) d = MakePresence(QStringLiteral("x"), {}).replace(4, 40, QByteArray(40, 'x'));
    stranger.Send(endpoint_, d);
  }
  // Requests from a stranger who never announced itself get no answer.
  stranger.Send(endpoint_, MakeShortRequest(kReaderListCrc));
  // A stranger that never sent a presence gets no reply within 300 ms to a reader-list request.
  EXPECT_FALSE(stranger.Receive(300));
  // "守" is still listed, so the sign-off sent from another address did not remove it.
  ASSERT_TRUE(Lists(*a, QStringLiteral("守")));
  // The server still answers a presence.
  stranger.Send(endpoint_, MakePresence(QStringLiteral("新人"), {}));
  auto count = stranger.ReceiveKind(kOnlineCount);
  ASSERT_TRUE(count);
  // The online count includes at least "守" and the newcomer.
  EXPECT_GE(count->value1, 2);
}

}  // namespace
}  // namespace pelko::chat
