/*
 * Drives a folder conversion. BatchInputs picks the files and BatchOutputPath puts each result
 * beside its input. RunBatch calls the job's callbacks in order for each file: progress, then
 * convert, then done. The summary counts each file as converted, existing or failed, and
 * BatchSummaryText formats the found and converted counts into a translated message.
 */
#include "core/formats/BatchConvert.h"

#include <QDir>
#include <QFileInfo>


namespace pelko {

QString BatchExtension(BatchTarget target) {
  switch (target) {
    case BatchTarget::Epub: return QStringLiteral(".epub");
    case BatchTarget::Text: return QStringLiteral(".txt");
    // Book leaves the switch and shares the final ".plk" return, as would any other value.
    case BatchTarget::Book: break;
  }
  return QStringLiteral(".plk");
}

QStringList BatchInputs(const QString& folder, const QString& ext) {
  const QDir dir(folder);
  QStringList out;
  // The leading dot is stripped, so ".TXT" and "txt" both match "notes.txt".
  const QString suffix = ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext;
  for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
    if (fi.suffix().compare(suffix, Qt::CaseInsensitive) == 0) out.append(fi.absoluteFilePath());
  return out;
}

QString BatchOutputPath(const QString& input, BatchTarget target) {
  const QFileInfo fi(input);
  // completeBaseName drops only the last suffix: "a.b.txt" to Epub gives "a.b.epub".
  return fi.dir().filePath(fi.completeBaseName() + BatchExtension(target));
}

BatchSummary RunBatch(const BatchJob& job) {
  BatchSummary s;
  s.found = int(job.inputs.size());
  for (int i = 0; i < job.inputs.size(); ++i) {
    const QString& input = job.inputs[i];
    // The cancelled file is neither converted nor counted, and done is not called for it.
    if (job.progress && !job.progress(i, input)) {
      s.cancelled = true;
      break;
    }
    const QString output = BatchOutputPath(input, job.target);
    QString outcome;
    // A dangling link also counts as existing, so nothing is written through it.
    if (QFileInfo::exists(output) || QFileInfo(output).isSymLink()) {
      ++s.existing;
      outcome = QStringLiteral("exists, skipped: ") + output;
    } else {
      QString error;
      // Without a convert callback every file counts as failed, with "nothing to convert".
      if (job.convert && job.convert(input, output, error)) {
        ++s.converted;
        outcome = output;
      } else {
        ++s.failed;
        outcome = QStringLiteral("failed: ") + (error.isEmpty() ? QStringLiteral("nothing to convert") : error);
      }
    }
    if (job.done) job.done(i, input, outcome);
  }
  return s;
}

QString BatchSummaryText(const BatchSummary& summary, const QString& ext,
                         const std::function<QString(const QString&)>& translate) {
  const QString key = QStringLiteral("发现%d个%s文件，成功转换%d个");
  QString text = translate ? translate(key) : key;
  // Filled in order, as the format's own placeholders are.
  const QString values[] = {QString::number(summary.found), ext, QString::number(summary.converted)};
  int next = 0;
  QString out;
  // The first three %d or %s are replaced in fixed order by found, ext and converted, whichever
  // letter a translation uses; any other % is kept as it is.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) == QLatin1Char('%') && i + 1 < text.size() && next < 3 &&
        (text.at(i + 1) == QLatin1Char('d') || text.at(i + 1) == QLatin1Char('s'))) {
      out += values[next++];
      ++i;
    } else {
      out += text.at(i);
    }
  }
  return out;
}

}  // namespace pelko
