#pragma once
#include <QString>
#include <QStringList>

#include <functional>

namespace pelko {

// What a folder of books is converted to.
enum class BatchTarget { Epub, Book, Text };

// ".epub", ".plk" or ".txt".
QString BatchExtension(BatchTarget target);

// The files of `folder` whose extension is `ext` (without the dot, any
// case), sorted by name.
QStringList BatchInputs(const QString& folder, const QString& ext);

// The output beside the input: the same base name with the target's
// extension.
QString BatchOutputPath(const QString& input, BatchTarget target);

struct BatchSummary {
  int found = 0;
  int converted = 0;
  int existing = 0;  // skipped: the output file was already there
  int failed = 0;    // would not open, or had nothing to write
  bool cancelled = false;
};

struct BatchJob {
  QStringList inputs;
  BatchTarget target = BatchTarget::Book;
  // Opens one input and writes the output; false (with a reason) when the
  // input has nothing to convert or the output could not be written.
  std::function<bool(const QString& input, const QString& output, QString& error)> convert;
  // Before each file: its index and name.  False stops the batch (the file
  // is not converted); the summary still counts what was done.
  std::function<bool(int index, const QString& input)> progress;
  // After each file, whatever happened to it.
  std::function<void(int index, const QString& input, const QString& outcome)> done;
};

// Converts each input in order.  An output that already exists is never
// replaced: that input is skipped and counted.
BatchSummary RunBatch(const BatchJob& job);

// "发现%d个%s文件，成功转换%d个" filled in, through `translate` (identity when
// unset).
QString BatchSummaryText(const BatchSummary& summary, const QString& ext,
                         const std::function<QString(const QString&)>& translate = {});

}  // namespace pelko
