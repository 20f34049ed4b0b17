/*
 * Collects every subcommand into one list and dispatches to it. Each command file defines a static
 * Register object whose constructor appends its Command to a function-local registry before main
 * runs. main forces the offscreen platform unless one is already set, starts the application, then
 * either prints sorted help or finds the command whose name equals the first argument and returns
 * its run result. Unknown commands and a bare invocation exit with 2, and Out and Err write UTF-8
 * bytes straight to stdout and stderr.
 */
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/Cli.h"
#include "platform/DataFolder.h"

namespace pelko::cli {

// A function-local static is built on first use, so Register constructors in other files can run
// during static initialisation in any order and still find a constructed vector.
static std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

Register::Register(const Command& c) { Registry().push_back(c); }

const std::vector<Command>& Commands() { return Registry(); }

void Out(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void Err(const QString& text) {
  const QByteArray b = text.toUtf8();
  std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

static void Help() {
  // Copies the list so the sort does not reorder the registry itself.
  auto cmds = Commands();
  std::sort(cmds.begin(), cmds.end(), [](const Command& a, const Command& b) { return qstrcmp(a.name, b.name) < 0; });
  Out(QStringLiteral("usage: pelko-cli COMMAND [ARGS]\n\ncommands:\n"));
  for (const Command& c : cmds)
    Out(QStringLiteral("  %1 %2\n      %3\n").arg(QString::fromUtf8(c.name), QString::fromUtf8(c.usage),
                                                   QString::fromUtf8(c.summary)));
}

}  // namespace pelko::cli

int main(int argc, char** argv) {
  // Measuring and drawing need fonts but never a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Scripts and servers have no desktop session; the toolkit stays quiet.
  pelko::EnsureRuntimeFolder();
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments().mid(1);
  using namespace pelko::cli;
  if (args.isEmpty() || args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h") ||
      args[0] == QLatin1String("help")) {
    Help();
    // No arguments at all is treated as a usage error (2), while an explicit help request succeeds
    // (0).
    return args.isEmpty() ? 2 : 0;
  }
  // The first command whose name matches exactly wins, and it receives only the arguments after
  // its name.
  for (const Command& c : Commands())
    if (args[0] == QLatin1String(c.name)) return c.run(args.mid(1));
  Err(QStringLiteral("pelko-cli: unknown command '%1' (see pelko-cli --help)\n").arg(args[0]));
  return 2;
}
