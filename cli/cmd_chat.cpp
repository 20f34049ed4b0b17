// pelko-cli chat: one message to a reader or the group, or listening.
#include <QElapsedTimer>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include "cli/Cli.h"
#include "social/chat/ChatClient.h"
#include "social/chat/MachineIdentity.h"

namespace pelko::cli {
namespace {

using namespace std::chrono_literals;
using chat::ChatClient;

// Prints the lines the client queued: sender and text, group lines marked
// with their group.
void PrintLines(ChatClient& c) {
  // Drains the queue until TakeLine returns nothing. The flush makes lines appear promptly when
  // stdout is a pipe.
  while (auto line = c.TakeLine()) {
    if (chat::IsGroupKind(line->kind)) Out(QStringLiteral("[%1] ").arg(line->kind));
    Out(line->text + QLatin1Char('\n'));
  }
  std::fflush(stdout);
}

// Exactly one of MESSAGE or --listen must be given. listen stays -1 when unset and becomes -2 for
// a bad value or an unknown argument, which forces the usage message.
int RunChat(const QStringList& args) {
  QString server, name, to, message;
  int listen = -1;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == QLatin1String("--server") && hasValue) server = args[++i];
    else if (a == QLatin1String("--name") && hasValue) name = args[++i];
    else if (a == QLatin1String("--to") && hasValue) to = args[++i];
    else if (a == QLatin1String("--listen") && hasValue) {
      bool ok = false;
      listen = args[++i].toInt(&ok);
      if (!ok || listen < 0) listen = -2;
    } else if (!a.startsWith(QLatin1String("--")) && message.isEmpty()) message = a;
    else listen = -2;
  }
  // (listen < 0) == message.isEmpty() rejects both a message with --listen and neither of them.
  if (server.isEmpty() || listen == -2 || (listen < 0) == message.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli chat --server HOST:PORT --name NAME [--to PEER] MESSAGE\n"
                       "       pelko-cli chat --server HOST:PORT --name NAME --listen SECONDS\n"));
    return 2;
  }
  const auto endpoint = chat::ResolveEndpoint(server);
  if (!endpoint) {
    Err(QStringLiteral("pelko-cli chat: cannot resolve %1\n").arg(server));
    return 2;
  }
  if (name.isEmpty()) name = chat::MachineIdentity();
  // FitName changing the name means it does not fit, so the name is refused rather than silently
  // shortened.
  if (chat::FitName(name) != name) {
    Err(QStringLiteral("pelko-cli chat: a name has at most 19 characters\n"));
    return 2;
  }
  ChatClient::Options o;
  o.server = *endpoint;
  o.userName = name;
  ChatClient client(o);
  std::mutex m;
  std::condition_variable cv;
  bool listed = false, finished = false, delivered = false;
  // These callbacks set flags under the mutex and wake the waits below. Only ReaderListChanged
  // matters here; other events are ignored.
  client.SetNotify([&](ChatClient::Event e) {
    if (e != ChatClient::Event::ReaderListChanged) return;
    std::lock_guard lock(m);
    listed = true;
    cv.notify_all();
  });
  client.SetSendResult([&](const QString&, bool ok) {
    std::lock_guard lock(m);
    finished = true;
    delivered = ok;
    cv.notify_all();
  });
  // Start returns an error text on failure and nothing on success.
  if (auto e = client.Start()) {
    Err(QStringLiteral("pelko-cli chat: %1\n").arg(*e));
    return 1;
  }
  if (!client.WaitSignedOn(3s)) {
    Err(QStringLiteral("pelko-cli chat: no answer from the chat server at %1\n").arg(chat::EndpointText(*endpoint)));
    return 1;
  }

  if (listen >= 0) {
    Out(QStringLiteral("listening as %1 on port %2\n").arg(client.userName(), QString::number(client.localPort())));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    // Polls every 50 ms for the given number of seconds. The final PrintLines catches lines queued
    // during the last sleep.
    while (t.elapsed() < qint64(listen) * 1000) {
      PrintLines(client);
      QThread::msleep(50);
    }
    PrintLines(client);
    client.Stop();
    return 0;
  }

  // Asks for the reader list and waits up to 3 s, so Groups() is filled before a group name is
  // looked up. On timeout it goes on with whatever is already known.
  client.RequestReaders();
  {
    std::unique_lock lock(m);
    cv.wait_for(lock, 3s, [&] { return listed; });
  }
  // A group by number or by name; no recipient: everyone.
  int group = 0;
  // No --to means kGroupBase, which is everyone. A number at or above kGroupBase is taken as a
  // group number. Any other value is looked up by group name; if nothing matches, group stays 0
  // and the message goes to the reader named by to.
  if (to.isEmpty()) {
    group = chat::kGroupBase;
  } else if (bool num = false; to.toInt(&num) >= chat::kGroupBase && num) {
    group = to.toInt();
  } else {
    for (const chat::GroupRecord& g : client.Groups())
      if (g.name == to) group = g.number;
  }
  if (group) {
    if (!client.SendChat(group, {}, message)) {
      Err(QStringLiteral("pelko-cli chat: the message cannot be sent (at most 255 characters)\n"));
      return 1;
    }
    // WaitGroupDelivery returns how many readers were reached, or a negative value when the send
    // failed or timed out.
    const int reached = client.WaitGroupDelivery(3s);
    if (reached < 0) {
      Out(QStringLiteral("group %1 send failed.\n").arg(group));
      return 1;
    }
    Out(QStringLiteral("delivered to %1 readers\n").arg(reached));
    return 0;
  }
  if (!client.SendChat(chat::kText, to, message)) {
    Err(QStringLiteral("pelko-cli chat: the message cannot be sent (at most 255 characters)\n"));
    return 1;
  }
  {
    std::unique_lock lock(m);
    // Waits for the send-result callback, which sets finished and records whether the message was
    // delivered.
    cv.wait(lock, [&] { return finished; });
  }
  // Notes on the way (a retry through the server) go to standard error; the
  // last note is the failure itself.
  QString last;
  // Every queued line except the last goes to standard error as soon as a newer one arrives. The
  // last is kept because it reports the outcome.
  while (auto line = client.TakeLine()) {
    if (!last.isEmpty()) Err(last + QLatin1Char('\n'));
    last = line->text;
  }
  // On success the last note is still only a note, so it goes to stderr and stdout says delivered.
  if (delivered) {
    if (!last.isEmpty()) Err(last + QLatin1Char('\n'));
    Out(QStringLiteral("delivered\n"));
    return 0;
  }
  // On failure the last line is the failure itself and is printed on standard output.
  Out(last + QLatin1Char('\n'));
  return 1;
}

const Register reg({"chat", "--server HOST:PORT --name NAME [--to PEER] MESSAGE | --listen SECONDS",
                    "send a chat message and wait for its acknowledgement, or print received lines", RunChat});

}  // namespace
}  // namespace pelko::cli
