// Chat datagrams as both sides receive them.  The input is a sequence of
// datagrams, each a flags byte (bit 0: from the server's address, bit 1:
// to the presence server), a 16-bit little-endian length and the bytes.
#include <QtEndian>

#include "fuzz/FuzzUtil.h"
#include "server/PresenceServer.h"
#include "social/chat/ChatClient.h"
#include "social/chat/ChatProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelko::chat;
  pelko::fuzz::Init();
  const Endpoint server{0x7f000001u, 2283};
  const Endpoint peer{0x7f000001u, 4000};
  ChatClient::Options o;
  o.server = server;
  o.userName = QStringLiteral("me");
  ChatClient client(o);  // never started: nothing is sent
  pelko::server::PresenceServer presence([](const QString& n) -> std::optional<int> {
    if (n.startsWith(QLatin1Char('0'))) return 0;
    return std::nullopt;
  });
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t flags = data[at];
    const size_t len = std::min<size_t>(qFromLittleEndian<uint16_t>(data + at + 1), size - at - 3);
    const QByteArrayView d(reinterpret_cast<const char*>(data + at + 3), qsizetype(len));
    at += 3 + len;
    if (flags & 2) {
      presence.Handle(d, 0x7f000001u, uint16_t(4000 + (flags >> 2)));
      continue;
    }
    client.Receive(d, flags & 1 ? server : peer);
    if (auto h = ParseHeader(d)) ParseReaderList(*h, d);
    if (auto t = DecodeText(d); t && t->size() > kMaxTextChars) __builtin_trap();
  }
  while (client.TakeLine()) {
  }
  for (const auto& [name, b] : client.Readers())
    if (name.isEmpty() || name.size() >= kNameUnits) __builtin_trap();
  return 0;
}
