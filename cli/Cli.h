#pragma once
#include <QStringList>

#include <cstdio>

namespace pelko::cli {

// One subcommand; each cmd_*.cpp registers its own with a static Register.
struct Command {
  const char* name;
  const char* usage;    // arguments, e.g. "FILE..."
  const char* summary;  // one line for --help
  int (*run)(const QStringList& args);
};

struct Register {
  explicit Register(const Command& c);
};

const std::vector<Command>& Commands();

// Output helpers: UTF-8 on stdout/stderr.
void Out(const QString& text);
void Err(const QString& text);

}  // namespace pelko::cli
